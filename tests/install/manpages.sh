#!/bin/bash
# The manual pages format without a warning from groff (bad requests,
# unknown fonts, lines too long to break).
#   manpages.sh SOURCE_DIR
set -uo pipefail
SRC=${1:?usage: manpages.sh SOURCE_DIR}
command -v groff >/dev/null || { echo "FAIL: groff is missing (make deps installs groff-base)" >&2; exit 1; }
status=0
for page in "$SRC"/man/*.1; do
    warn=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warn" ] || { echo "FAIL: $page: $warn" >&2; status=1; }
done
[ $status = 0 ] && echo "PASS: manual pages format cleanly"
exit $status
