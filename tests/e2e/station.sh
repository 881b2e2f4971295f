#!/bin/bash
# talvorn against the simulated remote station, wired as `make run` wires
# them (TALVORN_COM1=pty:PATH, the station on PATH): the banner shows in the
# receive window, typed commands are answered, a flood arrives whole, and
# bye ends the station.
BUILD=$(cd "${1:?usage: station.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: station.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/lib.sh"
e2e_init station
e2e_need python3

TV=$BUILD/talvorn
[ -x "$TV" ] || e2e_fail "$TV is missing: build the talvorn target"
cp "$SRC/talvorn.ini" "$E2E_TMP/talvorn.ini"
LINK=$E2E_TMP/com1
STATION_PID=
trap '[ -n "$STATION_PID" ] && kill "$STATION_PID" 2>/dev/null; _e2e_cleanup' EXIT

e2e_start -e "TALVORN_COM1=pty:$LINK" -e TALVORN_SOUND=off -e "TALVORN_PRN=$E2E_TMP/prn" -- "$TV"
python3 "$SRC/tools/station/station.py" --device "$LINK" --once --dir "$E2E_TMP" \
    2>"$E2E_TMP/station.log" &
STATION_PID=$!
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

e2e_type "bye"
e2e_send Enter
e2e_wait_text "│GOODBYE"
_station_gone() { ! kill -0 "$STATION_PID" 2>/dev/null; }
_e2e_until 10 _station_gone || e2e_fail "the station did not end after bye ($(cat "$E2E_TMP/station.log"))"
STATION_PID=

e2e_send M-x
e2e_wait_text "Wish to EXIT?  (Y,n)"
e2e_send y
e2e_wait_exit 15
[ "$E2E_STATUS" = 0 ] || e2e_fail "talvorn ended with status $E2E_STATUS"
[ ! -e "$LINK" ] || e2e_fail "talvorn left its link $LINK behind"
e2e_pass "talvorn and the simulated station: banner, help, echo, flood, bye"
