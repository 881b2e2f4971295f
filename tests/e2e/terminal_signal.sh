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

# A signal in the middle of a flood from the line: the same good order, and
# the port is closed (the station sees the line go and ends).
flood_until_signal() {
    local sig=$1
    # The link of the last run may name a pty number in use again by now.
    rm -f "$E2E_TMP/go" "$E2E_TMP/report" "$E2E_TMP/report.ready" "$E2E_TMP/line"
    term_start
    python3 "$SRC/tests/e2e/flood_peer.py" "$E2E_TMP/line" "$E2E_TMP/go" 200000 "$E2E_TMP/report" \
        2>>"$E2E_TMP/peer.err" &
    PEER_PID=$!
    term_ready
    _flood_up() { [ -f "$E2E_TMP/report.ready" ]; }
    _e2e_until 20 _flood_up || e2e_fail "the station never opened the line ($(cat "$E2E_TMP/peer.err"))"
    touch "$E2E_TMP/go"
    e2e_wait_text "lazy dog" 20
    kill "-$sig" "$(term_pid)" || e2e_fail "no talvorn to signal"
    e2e_wait_exit 20
    [ "$E2E_STATUS" = 0 ] || e2e_fail "SIG$sig in a flood: exit status $E2E_STATUS"
    e2e_tty_restored || e2e_fail "SIG$sig in a flood: the tty modes were not given back"
    [ "$(e2e_pane '#{alternate_on} #{cursor_flag} #{keypad_cursor_flag}')" = "0 1 0" ] ||
        e2e_fail "SIG$sig in a flood: alternate screen, hidden cursor or keypad mode left behind"
    [ -f "$E2E_TMP/report" ] && e2e_fail "SIG$sig in a flood: the flood was over before the signal"
    _peer_gone() { ! kill -0 "$PEER_PID" 2>/dev/null; }
    _e2e_until 20 _peer_gone || e2e_fail "SIG$sig in a flood: the station still has a line"
    PEER_PID=
}

run_until_signal TERM ""
run_until_signal HUP ""
run_until_signal TERM "the exit question"
flood_until_signal TERM
flood_until_signal HUP

e2e_pass "signals end the program in good order, also from a modal window and in a flood"
