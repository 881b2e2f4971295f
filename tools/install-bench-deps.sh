#!/usr/bin/env bash
# Installs what `make bench` needs beyond the build: the terminal programs it
# measures against, and the tools it measures with.
exec "$(dirname "$0")/install-deps.sh" picocom minicom tio screen tmux lrzsz socat valgrind python3 ser2net
