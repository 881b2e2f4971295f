#!/bin/bash
# textmode over a full pane: the screen ends up blank with the cursor at the
# top-left, nothing is printed, the status is 0 and the terminal is given
# back (no alternate screen, so the cleared screen stays). Without a
# terminal it says so on standard error and fails.
BUILD=$(cd "${1:?usage: textmode.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: textmode.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/lib.sh"
e2e_init textmode

TM=$BUILD/textmode
[ -x "$TM" ] || e2e_fail "$TM is missing: build the textmode target"

# Fills the pane, waits for a key so the test knows the filler is showing,
# then runs textmode with its standard output going to $2 (or the pane).
FILL='seq -f "filler line %g, to be cleared away" 1 40
printf "last line"
read -r -s -n 1 _
if [ -n "$2" ]; then exec "$1" >"$2"; else exec "$1"; fi'

run_textmode() {
    local term=$1 out=$2 label="TERM=$1${2:+, output redirected}"
    e2e_start -t "$term" -- bash -c "$FILL" fill "$TM" "$out"
    e2e_wait_text "last line"
    e2e_send x
    e2e_wait_exit 10
    [ "$E2E_STATUS" = 0 ] || e2e_fail "$label: textmode ended with status $E2E_STATUS"
    local text
    text=$(e2e_capture | tr -d ' \n')
    [ -z "$text" ] || e2e_fail "$label: the screen is not blank"
    [ "$(e2e_cursor)" = "0 0" ] || e2e_fail "$label: the cursor is at $(e2e_cursor), want 0 0"
    [ "$(e2e_pane '#{alternate_on} #{cursor_flag} #{keypad_cursor_flag}')" = "0 1 0" ] ||
        e2e_fail "$label: alternate screen, cursor shown, keypad mode are not given back"
    e2e_tty_restored || e2e_fail "$label: the tty modes were not given back"
    if [ -n "$out" ]; then
        [ -f "$out" ] && [ ! -s "$out" ] || e2e_fail "$label: textmode printed to its standard output"
    fi
}

run_textmode screen ""
run_textmode xterm-256color "$E2E_TMP/stdout"

# No controlling terminal and no terminal on standard input or output.
if command -v setsid >/dev/null; then
    setsid -w "$TM" </dev/null >"$E2E_TMP/none.out" 2>"$E2E_TMP/none.err"
    status=$?
    [ "$status" -ne 0 ] || e2e_fail "without a terminal textmode claimed success"
    grep -q '^textmode: no terminal' "$E2E_TMP/none.err" ||
        e2e_fail "without a terminal the message was: $(cat "$E2E_TMP/none.err")"
fi

e2e_pass "blank screen, cursor at 0,0, status 0, terminal given back"
