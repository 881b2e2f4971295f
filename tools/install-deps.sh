#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# skipping those already present. Uses sudo when not root.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config libncurses-dev
      libgtest-dev libgmock-dev tmux lrzsz python3 ncurses-term
      clang-format clang)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
