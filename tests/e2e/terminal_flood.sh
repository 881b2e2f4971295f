#!/bin/bash
# A remote floods the line while the toggle menu is open for ten seconds,
# with XON/XOFF on and a station that honours it: the terminal holds the
# station back, and once the menu closes every line arrives, in order, none
# lost or doubled, as the recall buffer saved to recall.tlr shows.
BUILD=$(cd "${1:?usage: terminal_flood.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_flood.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_flood

LINES=800
# XON/XOFF on (line 1, last field); a recall buffer that holds every line.
term_ini_line 1 "1, 9600, 8, 0, 1, 4096, 2048, 512, 1, 26, 0, 0, 1"
term_ini_line 2 "15,1,1,1,0,0,0,0,0,0,10,3,1,1,1,1,1000,0,0"

term_start
python3 "$SRC/tests/e2e/flood_peer.py" "$E2E_TMP/line" "$E2E_TMP/go" "$LINES" "$E2E_TMP/report" \
    2>>"$E2E_TMP/peer.err" &
PEER_PID=$!
term_ready
_flood_up() { [ -f "$E2E_TMP/report.ready" ]; }
_e2e_until 20 _flood_up || e2e_fail "the station never opened the line ($(cat "$E2E_TMP/peer.err"))"

# Level 2, F8: the toggle menu, a modal window; the flood starts under it.
e2e_send F10
e2e_wait_text "Lev# 2"
e2e_send F8
e2e_wait_text "Toggle Paramaters"
menu=$(e2e_capture)
touch "$E2E_TMP/go"
sleep 10
[ "$(e2e_capture)" = "$menu" ] || e2e_fail "the screen changed while the menu was open:
$(e2e_capture)"
[ -f "$E2E_TMP/report" ] && e2e_fail "the station sent everything while the menu was open: $(cat "$E2E_TMP/report")"
e2e_send Escape
e2e_wait_file "$E2E_TMP/report" sent 120
e2e_wait_text "$(printf 'L%05d' "$LINES")" 60
read -r _ sent _ holds <"$E2E_TMP/report"
[ "$holds" -ge 1 ] || e2e_fail "the station was never held by XOFF ($(cat "$E2E_TMP/report"))"

# Back to level 1, F9 recall, F1 saves it to recall.tlr.
e2e_send F10
e2e_wait_text "Lev# 3"
e2e_send F10
e2e_wait_text "Lev# 1"
e2e_send F9
e2e_wait_text "F1/Save"
e2e_send F1
_saved() { [ "$(grep -c '^L[0-9]' "$E2E_TMP/recall.tlr" 2>/dev/null)" -ge "$LINES" ]; }
_e2e_until 20 _saved || e2e_fail "recall.tlr holds $(grep -c '^L[0-9]' "$E2E_TMP/recall.tlr" 2>/dev/null) lines, want $LINES"
e2e_send Escape
want=$(for i in $(seq 1 "$LINES"); do printf 'L%05d the quick brown fox jumps over the lazy dog\r\n' "$i"; done)
got=$(grep -a '^L[0-9]' "$E2E_TMP/recall.tlr")
[ "$got" = "$want" ] || e2e_fail "the lines that arrived differ from those sent: $(diff <(echo "$want") <(echo "$got") | head -5)"

e2e_send M-x
e2e_wait_text "Wish to EXIT?  (Y,n)"
e2e_send y
e2e_wait_exit 15
[ "$E2E_STATUS" = 0 ] || e2e_fail "talvorn ended with status $E2E_STATUS"
e2e_pass "$LINES lines ($sent bytes) flooded under a modal window, held back $holds times, none lost"
