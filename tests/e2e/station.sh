#!/bin/bash
# talvorn against the simulated remote station as `make run` starts them
# (tools/run-demo.sh: TALVORN_COM1=pty:PATH, the station on PATH): the
# banner shows in the receive window, typed commands are answered, a flood
# arrives whole, a bye ends the session and the station greets the next one
# on the same line, and the station is gone when the demo ends.
BUILD=$(cd "${1:?usage: station.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: station.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/lib.sh"
e2e_init station
e2e_need python3

[ -x "$BUILD/talvorn" ] || e2e_fail "$BUILD/talvorn is missing: build the talvorn target"
# The demo keeps its files under its build directory: a scratch one here,
# so that the user's build/demo is left alone.
mkdir -p "$E2E_TMP/build" && ln -s "$BUILD/talvorn" "$E2E_TMP/build/talvorn" || exit 1
DEMO=$E2E_TMP/build/demo
LINK=$DEMO/com1

e2e_start -e TALVORN_SOUND=off -- "$SRC/tools/run-demo.sh" "$E2E_TMP/build"
e2e_skip_about
e2e_wait_text "Lev# 1" 15

e2e_wait_text "│TALVORN TEST STATION" 15
e2e_wait_text "│Type help for the commands."

e2e_type "help"
e2e_send Enter
e2e_wait_text "│  flood N     N numbered lines, as fast as the line takes them"
e2e_wait_text "│Any other line is echoed back."

e2e_type "good morning"
e2e_send Enter
e2e_wait_text "│ECHO: good morning"

e2e_type "flood 300"
e2e_send Enter
e2e_wait_text "│FLOOD END 300" 20
e2e_wait_text "│FLOOD 00300 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG"

# The banner again below the goodbye: a new session on the same line.
_new_session() { e2e_capture | awk '/GOODBYE/ { bye = 1 } bye && /│TALVORN TEST STATION/ { ok = 1 } END { exit !ok }'; }
e2e_type "bye"
e2e_send Enter
e2e_wait_text "│GOODBYE"
_e2e_until 10 _new_session || e2e_fail "no new session after bye ($(cat "$DEMO/station.log"))"
e2e_type "still there"
e2e_send Enter
e2e_wait_text "│ECHO: still there"

e2e_send M-x
e2e_wait_text "Wish to EXIT?  (Y,n)"
e2e_send y
e2e_wait_exit 15
[ "$E2E_STATUS" = 0 ] || e2e_fail "the demo ended with status $E2E_STATUS"
[ ! -e "$LINK" ] || e2e_fail "talvorn left its link $LINK behind"
_station_gone() { ! pgrep -f "station.py --device $LINK" >/dev/null; }
_e2e_until 10 _station_gone || e2e_fail "the station outlived the demo"
e2e_pass "the demo: banner, help, echo, flood, a new session after bye, the station ended with it"
