#!/bin/bash
# Nothing spins: talvorn idle in its main loop, and talvorn in a modal window
# while the line keeps sending, each uses well under 1% of a core.
BUILD=$(cd "${1:?usage: terminal_idle.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_idle.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_idle

SECONDS_MEASURED=8
HZ=$(getconf CLK_TCK)
# Under 1% of a core over the measured time, in clock ticks.
LIMIT=$((HZ * SECONDS_MEASURED / 100))

cpu_over() {
    local pid=$1 a b
    a=$(term_cpu_ticks "$pid")
    sleep "$SECONDS_MEASURED"
    b=$(term_cpu_ticks "$pid")
    echo $((b - a))
}

term_start
term_peer
term_ready
term_peer_ready
pid=$(term_pid)

idle=$(cpu_over "$pid")
[ "$idle" -lt "$LIMIT" ] || e2e_fail "idle main loop used $idle ticks in ${SECONDS_MEASURED}s (limit $LIMIT)"

# Bytes that arrive while a window waits stay in the comm kit's buffer; the
# wait must keep sleeping all the same.
e2e_send M-x
e2e_wait_text "Wish to EXIT?  (Y,n)"
term_say 'text that waits while the question is up\r\n'
modal=$(cpu_over "$pid")
[ "$modal" -lt "$LIMIT" ] || e2e_fail "waiting exit question used $modal ticks in ${SECONDS_MEASURED}s (limit $LIMIT)"
e2e_send n
e2e_wait_text "│text that waits while the question is up"

e2e_send M-x
e2e_wait_text "Wish to EXIT?  (Y,n)"
e2e_send y
e2e_wait_exit 10

e2e_pass "idle: $idle ticks, modal with bytes waiting: $modal ticks in ${SECONDS_MEASURED}s at $HZ a second"
