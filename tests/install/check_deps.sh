#!/bin/bash
# tools/check-deps.sh names the package of each missing tool or runtime file
# and fails: run on this machine (where make test found all), then on a PATH
# of this machine's commands with some left out or replaced by stand-ins
# that point at files that are not there.
#   check_deps.sh SOURCE_DIR
set -uo pipefail
SRC=${1:?usage: check_deps.sh SOURCE_DIR}
CHECK=$SRC/tools/check-deps.sh
fail() { echo "FAIL: $*" >&2; exit 1; }
T=$(mktemp -d "${TMPDIR:-/tmp}/talvorn-check-deps.XXXXXX") || exit 1
trap 'rm -rf "$T"' EXIT

out=$(bash "$CHECK" test 2>&1) || fail "on this machine: $out"
[ -z "$out" ] || fail "on this machine it printed: $out"

# clang++ answering like clang 14 with its runtimes in an empty folder; g++
# whose libtsan.so points at a libtsan.so.2 that is not there.
mkdir -p "$T/stand-ins" "$T/rt" "$T/gcc"
real_gxx=$(command -v g++) || fail "g++ is missing"
ln -s libtsan.so.2 "$T/gcc/libtsan.so"
cat >"$T/stand-ins/clang++" <<EOF
#!/bin/sh
case \$1 in
-print-runtime-dir) echo "$T/rt" ;;
-dumpmachine) echo x86_64-pc-linux-gnu ;;
-dumpversion) echo 14.0.6 ;;
esac
EOF
cat >"$T/stand-ins/g++" <<EOF
#!/bin/sh
[ "\$1" = -print-file-name=libtsan.so ] && { echo "$T/gcc/libtsan.so"; exit 0; }
exec "$real_gxx" "\$@"
EOF
chmod +x "$T/stand-ins/clang++" "$T/stand-ins/g++"

# A PATH of this machine's commands, the stand-ins in place of theirs, less
# those named.
path_without() {
  local bin=$T/path-$RANDOM d f
  mkdir -p "$bin"
  IFS=: read -ra dirs <<<"$PATH"
  for d in "${dirs[@]}"; do
    for f in "$d"/*; do
      [ -x "$f" ] && [ ! -e "$bin/${f##*/}" ] && ln -s "$f" "$bin/${f##*/}"
    done
  done
  for f in "$T"/stand-ins/*; do ln -sf "$f" "$bin/${f##*/}"; done
  for f in "$@"; do rm -f "$bin/$f"; done
  echo "$bin"
}

rt="Debian package libclang-rt-14-dev"
# Commands left out | the lines expected
cases=(
  "tmux|missing: command tmux (Debian package tmux)
missing: clang's asan runtime $T/rt/libclang_rt.asan-x86_64.a ($rt)
missing: clang's asan_cxx runtime $T/rt/libclang_rt.asan_cxx-x86_64.a ($rt)
missing: clang's ubsan_standalone runtime $T/rt/libclang_rt.ubsan_standalone-x86_64.a ($rt)
missing: clang's ubsan_standalone_cxx runtime $T/rt/libclang_rt.ubsan_standalone_cxx-x86_64.a ($rt)
missing: clang's fuzzer runtime $T/rt/libclang_rt.fuzzer-x86_64.a ($rt)
missing: g++'s tsan runtime libtsan.so.2 (Debian package libtsan2)
check-deps: 7 missing for make test; install them with: tools/install-deps.sh tmux libclang-rt-14-dev libtsan2"
  "clang++ pkg-config|missing: command pkg-config (Debian package pkg-config)
missing: pkg-config module tinfo (Debian package libncurses-dev)
missing: command clang++ (Debian package clang)
missing: clang's sanitizer runtime (Debian package libclang-rt-dev)
missing: g++'s tsan runtime libtsan.so.2 (Debian package libtsan2)
check-deps: 5 missing for make test; install them with: tools/install-deps.sh pkg-config libncurses-dev clang libclang-rt-dev libtsan2"
)
for c in "${cases[@]}"; do
  gone=${c%%|*} want=${c#*|}
  # shellcheck disable=SC2086  # the names, one word each
  bin=$(path_without $gone)
  got=$(PATH=$bin bash "$CHECK" test 2>&1)
  rc=$?
  [ $rc = 1 ] || fail "without $gone: exit status $rc, not 1: $got"
  [ "$got" = "$want" ] || fail "without $gone it printed:
$got
and not:
$want"
done
echo "PASS: check-deps names the package of each missing tool and runtime"
