#!/bin/bash
# A remote floods the line while a modal window is open for ten seconds (the
# toggle menu; the error window of a help file that is not there), with
# XON/XOFF on, the disk log running and a station that honours XON/XOFF: the
# terminal holds the station back, and once the window closes every line
# arrives, in order, none lost or doubled, both on the screen (the recall
# buffer saved to recall.tlr) and in the disk log, byte for byte.
BUILD=$(cd "${1:?usage: terminal_flood.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_flood.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_flood

LINES=800
# XON/XOFF on (line 1, last field); a recall buffer that holds every line;
# the disk log appends to .\TALVORN.LOG (log_mode 0, the sample's log_dir).
term_ini_line 1 "1, 9600, 8, 0, 1, 4096, 2048, 512, 1, 26, 0, 0, 1"
term_ini_line 2 "15,1,1,1,0,0,0,0,0,0,10,3,1,1,1,1,1000,0,0"
LOG=$E2E_TMP/TALVORN.LOG
WANT=$E2E_TMP/want
for i in $(seq 1 "$LINES"); do printf 'L%05d the quick brown fox jumps over the lazy dog\r\n' "$i"; done >"$WANT"

# Each modal window: how to open it from level 1, the text that shows it is
# up, and the key level it leaves behind once ESC has closed it.
MODALS=(
    "menu|F10 F8|Toggle Paramaters|2"
    "error|F1|There has been a DOS error in|1"
)

_saved() { [ "$(grep -c '^L[0-9]' "$E2E_TMP/recall.tlr" 2>/dev/null)" -ge "$LINES" ]; }

# From the given level back to 1.
to_level_one() {
    local lev=$1
    while [ "$lev" != 1 ]; do
        e2e_send F10
        lev=$((lev % 3 + 1))
        e2e_wait_text "Lev# $lev"
    done
}

flood_case() {
    local name=$1 keys=$2 shows=$3 after=$4 key
    rm -f "$E2E_TMP/go" "$E2E_TMP/report" "$E2E_TMP/report.ready" "$E2E_TMP/recall.tlr" "$LOG"
    term_start
    # The start-up macro's typing would be logged too: the peer is up after it.
    term_flood_peer "$LINES"
    term_log_on
    to_level_one 2

    for key in $keys; do e2e_send "$key"; done
    e2e_wait_text "$shows"
    local modal
    modal=$(e2e_capture)
    touch "$E2E_TMP/go"
    sleep 10
    [ "$(e2e_capture)" = "$modal" ] || e2e_fail "$name: the screen changed while the window was open:
$(e2e_capture)"
    [ -f "$E2E_TMP/report" ] && e2e_fail "$name: the station sent everything while the window was open: $(cat "$E2E_TMP/report")"
    e2e_send Escape
    e2e_wait_gone "$shows"
    e2e_wait_file "$E2E_TMP/report" sent 120
    e2e_wait_text "$(printf 'L%05d' "$LINES")" 60
    local sent holds
    read -r _ sent _ holds <"$E2E_TMP/report"
    [ "$holds" -ge 1 ] || e2e_fail "$name: the station was never held by XOFF ($(cat "$E2E_TMP/report"))"

    # F9 recall, F1 saves it to recall.tlr: what the screen got.
    to_level_one "$after"
    e2e_send F9
    e2e_wait_text "F1/Save"
    e2e_send F1
    _e2e_until 20 _saved || e2e_fail "$name: recall.tlr holds $(grep -c '^L[0-9]' "$E2E_TMP/recall.tlr" 2>/dev/null) lines, want $LINES"
    e2e_send Escape
    e2e_wait_gone "F1/Save"
    local got
    got=$(grep -a '^L[0-9]' "$E2E_TMP/recall.tlr")
    [ "$got" = "$(cat "$WANT")" ] ||
        e2e_fail "$name: the lines shown differ from those sent: $(diff "$WANT" <(echo "$got") | head -5)"

    # Level 2, F1 again: the log is closed and holds the flood and nothing
    # else (the exit macro's typing would follow it).
    e2e_send F10
    e2e_wait_text "Lev# 2"
    e2e_send F1
    e2e_wait_gone "LogF"
    cmp -s "$WANT" "$LOG" ||
        e2e_fail "$name: the disk log differs from what was sent ($(stat -c %s "$LOG" 2>/dev/null) bytes, want $(stat -c %s "$WANT")): $(cmp "$WANT" "$LOG" 2>&1 | head -1)"
    term_exit_ok "$name"
    report="$report $name: held back $holds times;"
}

report=
for m in "${MODALS[@]}"; do
    IFS='|' read -r name keys shows after <<<"$m"
    flood_case "$name" "$keys" "$shows" "$after"
done
e2e_pass "$LINES lines flooded under each modal window, none lost on screen or in the disk log:$report"
