#!/bin/bash
# What the remote sends controls only cells of the screen: a title-setting
# sequence and a clear-screen sequence from the line leave tmux's pane title
# and the layout alone and show, at most, as glyphs in the receive window.
BUILD=$(cd "${1:?usage: terminal_escape.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_escape.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_escape

check_sequences() {
    local label=$1
    term_start
    term_peer
    term_ready
    term_peer_ready
    term_macro_done
    local title
    title=$(e2e_pane '#{pane_title}')
    term_say 'before\r\n\x1b]2;HIJACKED\x07\x1b]0;HIJACKED\x07\x1b[2J\x1b[H\x1b[31mred?\x1bc\r\nafter\r\n'
    e2e_wait_text "│after"
    [ "$(e2e_pane '#{pane_title}')" = "$title" ] ||
        e2e_fail "$label: the pane title became '$(e2e_pane '#{pane_title}')'"
    e2e_wait_text "│before"
    e2e_wait_text "Receive Window One"
    e2e_wait_text " Help  Return Ctrl-C Stamp   Esc   Sp/Scr MsgSys Macros ReCall Lev# 1"
    # The bytes after each ESC are plain text in the window.
    e2e_wait_text "]2;HIJACKED"
    e2e_capture_colour | grep -q $'\x1b\\[31m' && e2e_fail "$label: the remote's colour reached the pane"
    e2e_send M-x
    e2e_wait_text "Wish to EXIT?  (Y,n)"
    e2e_send y
    e2e_wait_exit 10
    [ "$(e2e_pane '#{pane_title}')" = "$title" ] || e2e_fail "$label: the pane title changed at the end"
    wait "$PEER_PID" 2>/dev/null
    rm -f "$E2E_TMP/line.out.ready"
}

# The sample shows received characters highlighted (control bytes as glyphs).
check_sequences "highlighting on"
# Without highlighting control bytes are not shown at all.
term_ini_line 2 "15,1,1,0,0,0,0,0,0,0,10,3,1,1,1,1,200,0,0"
check_sequences "highlighting off"

e2e_pass "escape sequences from the line never reach the host terminal"
