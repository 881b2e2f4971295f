#!/bin/bash
# A USB adapter pulled out while talvorn runs: the comm-port error window
# shows the loss once, nothing spins meanwhile, and when the adapter is back
# behind the same path the line works again without a restart. Then twice
# more in the middle of a stream of received lines (once with the toggle
# menu open over it), with keys typed while it is gone: each loss is shown
# once, not again while the kit tries to reopen the path, and every line
# streamed after the return shows, in order, once.
BUILD=$(cd "${1:?usage: terminal_unplug.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_unplug.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_unplug
# A recall buffer that holds a whole stream.
term_ini_line 2 "15,1,1,1,0,0,0,0,0,0,10,3,1,1,1,1,1000,0,0"

DEV=$E2E_TMP/ttyUSB0
LOST="in opening / reseting or stopping"
STREAM=300
python3 "$SRC/tests/e2e/terminal_unplug.py" "$DEV" "$E2E_TMP/line.out" "$E2E_TMP/cmds" \
    2>>"$E2E_TMP/peer.err" &
PEER_PID=$!
_plugged() {
    local n
    n=$(grep -c plugged "$E2E_TMP/line.out.plugged" 2>/dev/null)
    [ "${n:-0}" -ge "$1" ]
}
_e2e_until 10 _plugged 1 || e2e_fail "the adapter never appeared ($(cat "$E2E_TMP/peer.err"))"

cmd=$(printf '%q ' "$TV")
e2e_start -e "TALVORN_COM1=$DEV" -e TALVORN_SOUND=off -e "TALVORN_PRN=$E2E_TMP/prn" \
    -- bash -c "exec $cmd 2>$(printf %q "$E2E_TMP/stderr")"
term_ready
e2e_type "before"
e2e_send Enter
term_heard $'before\r'

term_say unplug
e2e_wait_text "$LOST" 10
e2e_wait_text "Error # -12"
pid=$(term_pid)
t0=$(term_cpu_ticks "$pid")
sleep 3
t1=$(term_cpu_ticks "$pid")
[ $((t1 - t0)) -le 10 ] || e2e_fail "waiting for the adapter took $((t1 - t0)) ticks of CPU in 3 s"
e2e_send Escape
e2e_wait_gone "$LOST"

plug_again() {
    term_say plug
    _e2e_until 10 _plugged "$1" || e2e_fail "the adapter was not plugged in again"
}

# The kit looks for the device about once a second: text shows once it is back.
_back() {
    term_say 'ADAPTER IS BACK\r\n'
    sleep 0.5
    e2e_capture | grep -qF "│ADAPTER IS BACK"
}

plug_again 2
_e2e_until 10 _back || e2e_fail "text from the adapter never showed after it came back"
e2e_type "after"
e2e_send Enter
term_heard $'after\r'
e2e_capture | grep -qF "$LOST" && e2e_fail "the loss was reported twice"

# A second window for the same loss would come within a few reopen tries.
_shown() { e2e_capture | grep -qF "$LOST"; }
not_shown_again() {
    _e2e_until 4 _shown && e2e_fail "$1: the loss was reported again"
    return 0
}

_streamed() { [ -f "$E2E_TMP/line.out.streamed" ] && grep -q "^$1 " "$E2E_TMP/line.out.streamed"; }
_recalled() {
    local n
    n=$(grep -c "^$1[0-9]" "$E2E_TMP/recall.tlr" 2>/dev/null)
    [ "${n:-0}" -ge "$2" ]
}

# Level 1, F9 recall, F1 saves it to recall.tlr: the lines of the stream
# named PREFIX must be 1 to STREAM, in order, each once.
check_stream() {
    local prefix=$1 got want
    rm -f "$E2E_TMP/recall.tlr"
    e2e_send F9
    e2e_wait_text "F1/Save"
    e2e_send F1
    _e2e_until 20 _recalled "$prefix" "$STREAM" ||
        e2e_fail "$prefix: recall.tlr holds $(grep -c "^$prefix[0-9]" "$E2E_TMP/recall.tlr" 2>/dev/null) of $STREAM lines"
    e2e_send Escape
    e2e_wait_gone "F1/Save"
    want=$(for i in $(seq 1 "$STREAM"); do printf '%s%05d the quick brown fox jumps over the lazy dog\n' "$prefix" "$i"; done)
    got=$(grep -a "^$prefix[0-9]" "$E2E_TMP/recall.tlr" | tr -d '\r')
    [ "$got" = "$want" ] ||
        e2e_fail "$prefix: the lines after the return differ from those sent: $(diff <(echo "$want") <(echo "$got") | head -5)"
}

# Pulled in the middle of a stream; keys typed while it is gone go nowhere
# and raise no window of their own; back, the next stream arrives whole.
# With "menu", the toggle menu is open while the stream backs up (the
# receive buffer full, the adapter held) and while the adapter goes: the
# loss shows once the menu is closed and what was received before it has
# been shown.
loss_under_traffic() {
    local n=$1 plugs=$2 modal=$3
    term_say "stream S$n 100000"
    e2e_wait_text "S${n}00020" 10
    if [ "$modal" = menu ]; then
        e2e_send F10
        e2e_wait_text "Lev# 2"
        e2e_send F8
        e2e_wait_text "Toggle Paramaters"
        sleep 2
    fi
    term_say unplug
    if [ "$modal" = menu ]; then
        sleep 2
        e2e_capture | grep -qF "Toggle Paramaters" || e2e_fail "loss $n: the menu went away by itself"
        e2e_send Escape
        e2e_wait_gone "Toggle Paramaters"
    fi
    e2e_wait_text "$LOST" 10
    e2e_wait_text "Error # -12"
    # Held open across several reopen tries.
    sleep 3
    e2e_send Escape
    e2e_wait_gone "$LOST"
    e2e_type "typed while gone"
    e2e_send Enter
    not_shown_again "loss $n"
    if [ "$modal" = menu ]; then
        e2e_send F10
        e2e_wait_text "Lev# 3"
        e2e_send F10
        e2e_wait_text "Lev# 1"
    fi
    plug_again "$plugs"
    _e2e_until 10 _back || e2e_fail "loss $n: text from the adapter never showed after it came back"
    e2e_type "back $n"
    e2e_send Enter
    term_heard "back $n"$'\r'
    term_say "stream R$n $STREAM"
    _e2e_until 60 _streamed "R$n" || e2e_fail "loss $n: the adapter could not send its stream"
    e2e_wait_text "$(printf 'R%s%05d' "$n" "$STREAM")" 30
    e2e_capture | grep -qF "$LOST" && e2e_fail "loss $n: the loss was reported again after the return"
    check_stream "R$n"
}

loss_under_traffic 1 3 none
loss_under_traffic 2 4 menu
grep -aqF "typed while gone" "$E2E_TMP/line.out" && e2e_fail "keys typed while the adapter was gone reached it later"

e2e_send M-x
e2e_wait_text "Wish to EXIT?  (Y,n)"
e2e_send y
e2e_wait_exit 15
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS"
e2e_pass "adapter pulled three times, twice under traffic: each loss reported once, no spinning, back without a restart, nothing lost after the return"
