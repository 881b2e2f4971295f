#!/bin/bash
# A USB adapter pulled out while talvorn runs: the comm-port error window
# shows the loss once, nothing spins meanwhile, and when the adapter is back
# behind the same path the line works again without a restart.
BUILD=$(cd "${1:?usage: terminal_unplug.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_unplug.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_unplug

DEV=$E2E_TMP/ttyUSB0
python3 "$SRC/tests/e2e/terminal_unplug.py" "$DEV" "$E2E_TMP/line.out" "$E2E_TMP/cmds" \
    2>>"$E2E_TMP/peer.err" &
PEER_PID=$!
_plugged() { [ "$(grep -c plugged "$E2E_TMP/line.out.plugged" 2>/dev/null)" -ge "$1" ]; }
_e2e_until 10 _plugged 1 || e2e_fail "the adapter never appeared ($(cat "$E2E_TMP/peer.err"))"

cmd=$(printf '%q ' "$TV")
e2e_start -e "TALVORN_COM1=$DEV" -e TALVORN_SOUND=off -e "TALVORN_PRN=$E2E_TMP/prn" \
    -- bash -c "exec $cmd 2>$(printf %q "$E2E_TMP/stderr")"
term_ready
e2e_type "before"
e2e_send Enter
term_heard $'before\r'

term_say unplug
e2e_wait_text "in opening / reseting or stopping" 10
e2e_wait_text "Error # -12"
pid=$(term_pid)
t0=$(term_cpu_ticks "$pid")
sleep 3
t1=$(term_cpu_ticks "$pid")
[ $((t1 - t0)) -le 10 ] || e2e_fail "waiting for the adapter took $((t1 - t0)) ticks of CPU in 3 s"
e2e_send Escape
e2e_wait_gone "in opening / reseting or stopping"

term_say plug
_e2e_until 10 _plugged 2 || e2e_fail "the adapter was not plugged in again"
# The kit looks for the device about once a second: typing works once it is back.
_back() {
    term_say 'ADAPTER IS BACK\r\n'
    sleep 0.5
    e2e_capture | grep -qF "│ADAPTER IS BACK"
}
_e2e_until 10 _back || e2e_fail "text from the adapter never showed after it came back"
e2e_type "after"
e2e_send Enter
term_heard $'after\r'
e2e_capture | grep -qF "in opening / reseting" && e2e_fail "the loss was reported twice"

e2e_send M-x
e2e_wait_text "Wish to EXIT?  (Y,n)"
e2e_send y
e2e_wait_exit 15
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS"
e2e_pass "adapter pulled: reported once, no spinning, back without a restart"
