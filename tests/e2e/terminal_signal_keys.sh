#!/bin/bash
# INT, TERM, HUP and a closed terminal (GONE) end talvorn in good order in
# every state that waits, also with a key typed just before: the key waits
# in the keyboard buffer in front of the signal's Ctrl-Break. The states:
# the about screen (the settings are read after it), the main loop, the exit
# question, the macro menu, an entry prompt, a macro file's wait, a macro
# file of 100 000 lines, the message menu, a message send of 100 000 lines,
# an error window, the help viewer, the recall window, the toggle menu and
# the DOS shell's "Press any key". Each state x signal: ended within 3 s,
# exit status 0, the tty given back, the port's lock file gone, the exit
# macro gone out; a message cut short keeps its ready name. The cases run in
# parallel, each in a tmux server of its own with a station of its own.
BUILD=$(cd "${1:?usage: terminal_signal_keys.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_signal_keys.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_signal_keys
ROOT=$E2E_TMP
PARALLEL=${TALVORN_E2E_PARALLEL:-8}
# The limit every case is held to, from the signal to the end of the program.
END_SECONDS=3

printf 'Ask for a file\r\nWait for nothing\r\nLong file\r\n' >"$ROOT/macmenu.tlm"
printf 'ping|\r\n!WAIT 60 "never comes"\r\nafter|\r\n' >"$ROOT/MACRO1.TLM"
seq -f 'line %06g|' 100000 | sed 's/$/\r/' >"$ROOT/MACRO2.TLM"
cp "$ROOT/MACRO2.TLM" "$ROOT/MSG1.RDY"
cp "$SRC/samples/talvorn.hlp" "$ROOT/talvorn.hlp"
# Longer than the shell's path buffer: the shell does not start and asks
# for a key.
LONG_COMSPEC=/$(printf 'x%.0s' $(seq 90))/sh

level2_key() {
    e2e_send F10
    e2e_wait_text "Lev# 2"
    e2e_send "$1"
}

# Situations: each leaves talvorn where the key and the signal find it.
sit_about() { e2e_wait_text "The TALVORN II developers" 15; }
sit_idle() { :; }
sit_exitq() {
    e2e_send M-x
    e2e_wait_text "Wish to EXIT?  (Y,n)"
}
sit_menu() {
    e2e_send F8
    e2e_wait_text "Wait for nothing"
}
sit_entry() {
    e2e_send M-r
    e2e_wait_text "Macro:"
}
sit_macwait() {
    sit_menu
    e2e_send W
    term_heard $'ping\r'
    e2e_wait_text "WAIT"
}
sit_macrun() {
    sit_menu
    e2e_send L
    term_heard "line 000010"
}
sit_msgmenu() {
    e2e_send F7
    e2e_wait_text "Message System"
}
sit_msgsend() {
    sit_msgmenu
    e2e_send 1
    e2e_wait_text "Enter Msg #"
    e2e_type 1
    e2e_send Enter
    term_heard "line 000010"
}
sit_errwin() {
    sit_msgmenu
    e2e_send 1
    e2e_wait_text "Enter Msg #"
    e2e_type 9
    e2e_send Enter
    e2e_wait_text "ERROR WINDOW"
}
sit_help() {
    e2e_send F1
    e2e_wait_text "Help File - press ESC to leave"
}
sit_recall() {
    e2e_send F9
    e2e_wait_text "ESC/Return"
}
sit_toggles() {
    level2_key F8
    e2e_wait_text "Toggle Paramaters"
}
sit_shellkey() {
    level2_key F9
    e2e_wait_text "Press any key"
}

# The message cut short was not sent: it keeps its ready name.
post_msgsend() {
    [ -e "$E2E_TMP/MSG1.RDY" ] && [ ! -e "$E2E_TMP/MSG1.SNT" ] ||
        e2e_fail "$1: the message cut short was renamed as sent ($(ls "$E2E_TMP"))"
}

_dev() { [ -s "$E2E_TMP/dev" ]; }
_gone() { ! kill -0 "$1" 2>/dev/null; }

# One case in a subshell of its own: its scratch directory, tmux server,
# station and lock directory. A talvorn that outlives the case (the fault
# this test is for) is ended by SIGKILL.
one_case() {
    local sit=$1 sig=$2 tag="$1-$2" tpid="" lock
    E2E_TMP=$ROOT/$tag
    E2E_NAME=terminal_signal_keys/$tag
    E2E_SOCK="talvorn-e2e-sigkeys-$$-$tag"
    E2E_CONF=$E2E_TMP/tmux.conf
    PEER_PID=
    mkdir "$E2E_TMP" "$E2E_TMP/locks" || exit 1
    cp "$ROOT/tmux.conf" "$ROOT/talvorn.ini" "$ROOT/talvorn.hlp" "$ROOT/macmenu.tlm" \
        "$ROOT/MACRO1.TLM" "$E2E_TMP/" || exit 1
    ln "$ROOT/MACRO2.TLM" "$E2E_TMP/MACRO2.TLM" || exit 1
    cp "$ROOT/MSG1.RDY" "$E2E_TMP/MSG1.RDY" || exit 1
    mkfifo "$E2E_TMP/cmds" || exit 1
    : >"$E2E_TMP/line.out"
    trap '[ -n "$tpid" ] && kill -KILL "$tpid" 2>/dev/null
          [ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null
          _e2e_tmux kill-server >/dev/null 2>&1
          rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$E2E_SOCK"' EXIT

    python3 "$SRC/tests/e2e/device_peer.py" "$E2E_TMP/dev" "$E2E_TMP/line.out" "$E2E_TMP/cmds" \
        2>>"$E2E_TMP/peer.err" &
    PEER_PID=$!
    _e2e_until 20 _dev || e2e_fail "$tag: the station made no device ($(cat "$E2E_TMP/peer.err"))"
    local dev
    dev=$(cat "$E2E_TMP/dev")
    lock=$E2E_TMP/locks/LCK..$(basename "$dev")
    e2e_start -e "TALVORN_COM1=$dev" -e "TALVORN_LOCKDIR=$E2E_TMP/locks" -e TALVORN_SOUND=off \
        -e "COMSPEC=$LONG_COMSPEC" -e "TALVORN_PRN=$E2E_TMP/prn" -- bash -c "$(term_signal_cmd "$sig")"
    if [ "$sit" != about ]; then
        e2e_skip_about
        e2e_wait_text "Lev# 1" 15
        term_macro_done
    fi
    "sit_$sit" "$tag"
    tpid=$(term_signal_pid)
    [ -n "$tpid" ] || e2e_fail "$tag: no talvorn to signal"
    if [ "$sit" != about ]; then
        [ "$(cat "$lock" 2>/dev/null)" = "$(printf '%10d' "$tpid")" ] ||
            e2e_fail "$tag: no lock file of talvorn's while it runs ($(ls -A "$E2E_TMP/locks"))"
    fi
    # One ordinary key, then at once the signal: the key waits in front of
    # the Ctrl-Break wherever the state takes no keys.
    e2e_type q
    if [ "$sig" = GONE ]; then
        e2e_kill
        _e2e_until "$END_SECONDS" term_hup_status ||
            e2e_fail "$tag: talvorn did not end within $END_SECONDS s of its terminal's going"
        E2E_STATUS=$(cat "$E2E_TMP/hup.status")
    else
        kill "-$sig" "$tpid"
        _e2e_until "$END_SECONDS" _e2e_exited ||
            e2e_fail "$tag: talvorn did not end within $END_SECONDS s of SIG$sig"
        E2E_STATUS=$(cat "$E2E_TMP/status")
    fi
    _e2e_until 5 _gone "$tpid" || e2e_fail "$tag: talvorn still runs after its shell reported it"
    tpid=
    [ "$E2E_STATUS" = 0 ] || e2e_fail "$tag: exit status $E2E_STATUS"
    if [ "$sig" != GONE ]; then
        e2e_tty_restored || e2e_fail "$tag: the tty modes were not given back"
        [ "$(e2e_pane '#{alternate_on} #{cursor_flag} #{keypad_cursor_flag}')" = "0 1 0" ] ||
            e2e_fail "$tag: alternate screen, hidden cursor or keypad mode left behind"
    fi
    [ ! -s "$E2E_TMP/stderr" ] || e2e_fail "$tag: standard error got: $(cat "$E2E_TMP/stderr")"
    [ -z "$(ls -A "$E2E_TMP/locks")" ] ||
        e2e_fail "$tag: left in the lock directory: $(ls -A "$E2E_TMP/locks")"
    term_heard $'bye\r' 10
    if declare -F "post_$sit" >/dev/null; then "post_$sit" "$tag"; fi
    echo "ok: $sit, $sig"
}

SITS="about idle exitq menu entry macwait macrun msgmenu msgsend errwin help recall toggles shellkey"
SIGS="INT TERM HUP GONE"
cp "$E2E_CONF" "$ROOT/tmux.conf"

running=0
failed=()
for sit in $SITS; do
    for sig in $SIGS; do
        (one_case "$sit" "$sig") >"$ROOT/$sit-$sig.log" 2>&1 &
        running=$((running + 1))
        if [ "$running" -ge "$PARALLEL" ]; then
            wait -n
            running=$((running - 1))
        fi
    done
done
wait

for sit in $SITS; do
    for sig in $SIGS; do
        if grep -qx "ok: $sit, $sig" "$ROOT/$sit-$sig.log"; then
            echo "ok: $sit, $sig"
        else
            failed+=("$sit-$sig")
            echo "--- $sit, $sig:" >&2
            cat "$ROOT/$sit-$sig.log" >&2
        fi
    done
done
E2E_TMP=$ROOT
[ ${#failed[@]} = 0 ] || e2e_fail "${#failed[@]} cases failed: ${failed[*]}"
e2e_pass "INT, TERM, HUP and a closed terminal end talvorn in every waiting state, a key typed in front"
