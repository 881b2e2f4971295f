#!/bin/sh
# Before make exists: installs make when it is missing (a minimal Debian
# has neither make nor a compiler), then the rest through
# tools/install-deps.sh. Plain sh, as nothing else can be assumed.
set -e
cd "$(dirname "$0")/.."
if ! command -v apt-get >/dev/null 2>&1; then
    echo "bootstrap: apt-get is missing: this needs Debian or a derivative; install cmake, ninja, a C++20 compiler, ncurses, GoogleTest, tmux and lrzsz by hand, then run make" >&2
    exit 1
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "bootstrap: not root and sudo is missing: run this as root, or install sudo (apt-get install sudo as root)" >&2
        exit 1
    fi
    sudo=sudo
fi
if ! command -v make >/dev/null 2>&1 ; then
    echo "bootstrap: installing make"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends make
fi
exec bash tools/install-deps.sh
