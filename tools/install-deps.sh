#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, or
# the packages named as arguments, skipping those already present. Uses sudo
# when not root.
set -euo pipefail
# file and dpkg-dev let CPack find the package's dependencies; groff-base
# checks the manual pages; procps gives the tests pgrep; ser2net and strace
# serve the network-port tests; clang builds the fuzz targets, with the
# sanitizer and fuzzer runtimes of libclang-rt-dev, which clang only
# recommends (tools/check-deps.sh names whatever is still missing); cppcheck
# is the static analysis; tzdata gives the stamp tests their zones; git
# lets the commit-subject test read the history; socat is the bench smoke
# test's relay and joins its XMODEM lines.
pkgs=(build-essential make cmake ninja-build pkg-config libncurses-dev
      libgtest-dev libgmock-dev tmux lrzsz python3 ncurses-term
      clang-format clang libclang-rt-dev cppcheck file dpkg-dev groff-base
      procps ser2net strace tzdata git socat)
[ $# -gt 0 ] && pkgs=("$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: not root and sudo is missing: run it as root, or install sudo" >&2; exit 1; }
  sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
