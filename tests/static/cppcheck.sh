#!/usr/bin/env bash
# cppcheck over the program's own code (src/, utils/, tools/), each file as
# the build compiles it (its compile_commands.json). Any finding fails;
# the few false positives are suppressed where they are, each with its
# reason, or in cppcheck.supp. No result cache (--cppcheck-build-dir): the
# whole run takes seconds, and with a cache a stale suppression is reported
# on its first run only.
#   tests/static/cppcheck.sh CPPCHECK BUILD SOURCE
set -euo pipefail
cppcheck=$1
build=$(cd "$2" && pwd) src=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# warning, style, performance and portability are the checks that find
# faults; information reports suppressions that no longer match anything.
# --library=posix tells it how the system calls behave (descriptors, errno).
exec "$cppcheck" --project="$build/compile_commands.json" \
  --file-filter="$src/src/*" --file-filter="$src/utils/*" --file-filter="$src/tools/*" \
  --enable=warning,style,performance,portability,information --library=posix \
  --inline-suppr --suppressions-list="$here/cppcheck.supp" -j 4 --error-exitcode=1 --quiet
