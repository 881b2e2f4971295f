#!/bin/bash
# A flood through the receive path costs no system call and no terminal
# write per byte (counted, not timed).
BUILD=$(cd "${1:?usage: receive_cost.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: receive_cost.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
exec python3 "$SRC/tests/e2e/receive_cost.py" "$BUILD/talvorn" "$SRC"
