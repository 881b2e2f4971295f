#!/usr/bin/env bash
# Checks that every program and runtime file a target stands on is here,
# before it builds: one line on standard error for each missing one, naming
# the Debian package that brings it, and exit status 1. tools/install-deps.sh
# installs the packages; this catches what it cannot see, such as a file that
# only a recommended package brings, or a package removed since.
#   tools/check-deps.sh [test|deb]      (default test)
set -uo pipefail
what=${1:-test}

# KIND NAME PACKAGE: cmd is a command on PATH, file a path (a glob matching at
# least one file), pc a pkg-config module, terminfo an entry of that name.
need_test=(
  "cmd cmake cmake"
  "cmd ctest cmake"
  "cmd ninja ninja-build"
  "cmd make make"
  "cmd g++ g++"
  "cmd pkg-config pkg-config"
  "pc tinfo libncurses-dev"
  # talvorn is linked static: the archives of the C library and of terminfo.
  "file /usr/lib/*/libc.a libc6-dev"
  "file /usr/lib/*/libtinfo.a libncurses-dev"
  "file /usr/include/gtest/gtest.h libgtest-dev"
  "file /usr/lib/*/libgtest.a libgtest-dev"
  # GoogleTest's CMake package refuses to load without GoogleMock's archive.
  "file /usr/lib/*/libgmock.a libgmock-dev"
  "cmd clang++ clang"
  "cmd clang-format clang-format"
  "cmd cppcheck cppcheck"
  "cmd git git"
  "cmd gzip gzip"
  "cmd tmux tmux"
  "file /usr/bin/python3 python3"
  "file /usr/bin/sx lrzsz"
  "file /usr/bin/rx lrzsz"
  "file /usr/sbin/ser2net ser2net"
  "file /usr/bin/strace strace"
  "cmd socat socat"
  "cmd groff groff-base"
  "cmd pgrep procps"
  "cmd ps procps"
  "cmd setsid util-linux"
  "cmd flock util-linux"
  "cmd script bsdutils"
  "file /usr/lib/locale/C.utf8 libc-bin"
  # The zones the stamp tests read.
  "file /usr/share/zoneinfo/Europe/Berlin tzdata"
  "file /usr/share/zoneinfo/America/New_York tzdata"
  # The terminals the tests run the programs under.
  "terminfo dumb ncurses-base"
  "terminfo linux ncurses-base"
  "terminfo screen ncurses-base"
  "terminfo tmux-256color ncurses-base"
  "terminfo vt100 ncurses-base"
  "terminfo xterm ncurses-base"
  "terminfo xterm-256color ncurses-base"
)
need_deb=(
  "cmd cpack cmake"
  "cmd dpkg-shlibdeps dpkg-dev"
  "cmd file file"
)

missing=0
pkgs=()

lack() {
  echo "missing: $1 (Debian package $2)" >&2
  missing=$((missing + 1))
  [[ " ${pkgs[*]} " == *" $2 "* ]] || pkgs+=("$2")
}

has_file() {
  local f
  for f in $1; do [ -e "$f" ] && return 0; done
  return 1
}

has_terminfo() {
  local d
  for d in "${TERMINFO:-}" "${HOME:-}/.terminfo" /etc/terminfo /lib/terminfo /usr/share/terminfo; do
    [ -n "$d" ] && [ -e "$d/${1:0:1}/$1" ] && return 0
  done
  return 1
}

check() {
  local kind name pkg
  read -r kind name pkg <<<"$1"
  case $kind in
  cmd) command -v "$name" >/dev/null || lack "command $name" "$pkg" ;;
  file) has_file "$name" || lack "$name" "$pkg" ;;
  pc) command -v pkg-config >/dev/null && pkg-config --exists "$name" ||
        lack "pkg-config module $name" "$pkg" ;;
  terminfo) has_terminfo "$name" || lack "terminfo entry $name" "$pkg" ;;
  esac
}

# The sanitizer and fuzzer runtimes clang links into the fuzz targets: in
# Debian a package of their own, which clang only recommends.
check_clang_runtime() {
  command -v clang++ >/dev/null || { lack "clang's sanitizer runtime" libclang-rt-dev; return; }
  local dir arch major lib
  dir=$(clang++ -print-runtime-dir)
  arch=$(clang++ -dumpmachine | cut -d- -f1)
  major=$(clang++ -dumpversion | cut -d. -f1)
  for lib in asan asan_cxx ubsan_standalone ubsan_standalone_cxx fuzzer; do
    [ -e "$dir/libclang_rt.$lib-$arch.a" ] ||
      lack "clang's $lib runtime $dir/libclang_rt.$lib-$arch.a" "libclang-rt-$major-dev"
  done
}

# g++'s sanitizer runtimes for the ASan/UBSan and TSan builds. Each link
# libNAME.so points at libNAME.so.N, which Debian's package libNAMEN brings.
check_gcc_runtime() {
  command -v g++ >/dev/null || return
  local lib link target
  for lib in asan ubsan tsan; do
    link=$(g++ -print-file-name="lib$lib.so")
    [ -e "$link" ] && continue
    if [ -L "$link" ]; then
      target=$(readlink "$link")
      lack "g++'s $lib runtime ${target##*/}" "lib$lib${target##*.so.}"
    else
      lack "g++'s $lib runtime lib$lib.so" "libgcc-$(g++ -dumpversion | cut -d. -f1)-dev"
    fi
  done
}

case $what in
test)
  for n in "${need_test[@]}"; do check "$n"; done
  check_clang_runtime
  check_gcc_runtime
  ;;
deb)
  for n in "${need_deb[@]}"; do check "$n"; done
  ;;
*)
  echo "usage: tools/check-deps.sh [test|deb]" >&2
  exit 2
  ;;
esac

[ $missing -eq 0 ] && exit 0
echo "check-deps: $missing missing for make $what; install them with: tools/install-deps.sh ${pkgs[*]}" >&2
exit 1
