#!/usr/bin/env bash
# Installs what `make bench` needs beyond the build: the terminal programs it
# measures against, and the tools it measures with. Skips those present; uses
# sudo when not root.
set -euo pipefail
pkgs=(picocom minicom tio screen tmux lrzsz socat valgrind python3)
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
