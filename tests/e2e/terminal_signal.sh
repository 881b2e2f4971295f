#!/bin/bash
# SIGTERM and SIGHUP end talvorn in good order: the exit macro still goes out,
# the terminal is given back, the exit status is 0. A signal that arrives
# while a modal window waits ends the program as well.
BUILD=$(cd "${1:?usage: terminal_signal.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_signal.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_signal

run_until_signal() {
    local sig=$1 modal=$2
    rm -f "$E2E_TMP/line.out.ready"
    : >"$E2E_TMP/line.out"
    term_start
    term_peer
    term_ready
    term_peer_ready
    e2e_type "before $sig"
    e2e_send Enter
    term_heard "before $sig"$'\r'
    if [ -n "$modal" ]; then
        e2e_send M-x
        e2e_wait_text "Wish to EXIT?  (Y,n)"
    fi
    kill "-$sig" "$(term_pid)" || e2e_fail "no talvorn to signal"
    e2e_wait_exit 10
    [ "$E2E_STATUS" = 0 ] || e2e_fail "SIG$sig${modal:+ during $modal}: exit status $E2E_STATUS"
    e2e_tty_restored || e2e_fail "SIG$sig: the tty modes were not given back"
    [ "$(e2e_pane '#{alternate_on} #{cursor_flag} #{keypad_cursor_flag}')" = "0 1 0" ] ||
        e2e_fail "SIG$sig: alternate screen, hidden cursor or keypad mode left behind"
    wait "$PEER_PID" 2>/dev/null
    PEER_PID=
    _term_has $'bye\r' || e2e_fail "SIG$sig${modal:+ during $modal}: the exit macro did not go out"
}

run_until_signal TERM ""
run_until_signal HUP ""
run_until_signal TERM "the exit question"

e2e_pass "signals end the program in good order, also from a modal window"
