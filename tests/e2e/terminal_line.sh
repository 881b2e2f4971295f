#!/bin/bash
# The terminal at work on a pty line: a typed line reaches the station, the
# station's text shows in the receive window, F10 steps through the three
# label rows, F6 splits and joins the screen, Alt-X asks before leaving.
BUILD=$(cd "${1:?usage: terminal_line.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_line.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_line

term_start
term_peer
term_ready
term_peer_ready

e2e_type "hello station"
e2e_send Enter
term_heard $'hello station\r'
e2e_wait_text "│hello station"

term_say 'GOOD MORNING FROM THE STATION\r\nsecond line\r\n'
e2e_wait_text "│GOOD MORNING FROM THE STATION"
e2e_wait_text "│second line"

# F10: level 2, level 3 (the labels of the sample file), back to level 1.
e2e_send F10
e2e_wait_text "DiskLg Prt Lg RxDisc RxSPrt TxFile RxFile ClrBuf Toggls  DOS   Lev# 2"
e2e_send F10
e2e_wait_text " Help   Time  Fld 10 Fld100 Hello   QBF    RYRY    AT    Bye   Lev# 3"
e2e_send F10
e2e_wait_text " Help  Return Ctrl-C Stamp   Esc   Sp/Scr MsgSys Macros ReCall Lev# 1"

# F6 splits at the sample's row 15: the received lines come back above.
e2e_send F6
e2e_wait_text "┌─ Transmit Window ─"
row15=$(e2e_row 15)
[ "${row15:0:19}" = "┌─ Transmit Window " ] || e2e_fail "transmit window not at row 15: '$row15'"
e2e_wait_text "│second line"
[ "$(e2e_row 24 | sed 's/ *$//')" = " Help  Return Ctrl-C Stamp   Esc   Sp/Scr MsgSys Macros ReCall Lev# 1       Ch" ] ||
    e2e_fail "status field after the split: '$(e2e_row 24)'"
[ "$(e2e_cursor)" = "16 1" ] || e2e_fail "cursor after the split at $(e2e_cursor), want 16 1"
e2e_type "split typing"
e2e_send Enter
term_heard $'split typing\r'
row16=$(e2e_row 16)
[ "${row16:0:13}" = "│split typing" ] || e2e_fail "the echo is not in the transmit window: '$row16'"

e2e_send F6
e2e_wait_gone "Transmit Window"
e2e_wait_text "│GOOD MORNING FROM THE STATION"
e2e_wait_text "│split typing"

# Alt-X: "n" stays, other keys are ignored, "y" leaves.
e2e_send M-x
e2e_wait_text "Wish to EXIT?  (Y,n)"
e2e_send Escape
e2e_send Space
sleep 0.3
e2e_wait_text "Wish to EXIT?  (Y,n)"
e2e_send n
e2e_wait_gone "Wish to EXIT?"
e2e_type "still here"
e2e_send Enter
term_heard $'still here\r'
term_exit_ok "after the keys"
e2e_tty_restored || e2e_fail "the tty modes were not given back"
[ "$(e2e_pane '#{alternate_on} #{cursor_flag}')" = "0 1" ] ||
    e2e_fail "alternate screen or hidden cursor left behind"
[ ! -s "$E2E_TMP/stderr" ] || e2e_fail "standard error got: $(cat "$E2E_TMP/stderr")"

e2e_pass "typed and received text, levels, split and join, exit question"
