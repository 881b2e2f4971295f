#!/bin/bash
# A paste far larger than the keyboard buffer reaches the line whole and in
# order: what does not fit waits in the terminal until there is room.
BUILD=$(cd "${1:?usage: terminal_paste.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_paste.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_paste

term_start
term_peer
term_ready
term_peer_ready
term_macro_done
: >"$E2E_TMP/line.out"

# 176 numbered pieces, 704 characters in one paste (one write to the tty).
TEXT=$(for i in $(seq 0 175); do printf '%03d,' "$i"; done)
_e2e_tmux set-buffer -b big -- "$TEXT"
_e2e_tmux paste-buffer -b big -t "$E2E_SESSION"
term_heard "172,173,174,175," 30
got=$(tr -d '\r\n' <"$E2E_TMP/line.out")
[ "$got" = "$TEXT" ] ||
    e2e_fail "the paste did not reach the line whole: ${#got} of ${#TEXT} characters: ${got:0:80}..."

# Typing still works after it, and the program ends in good order.
e2e_type "after"
e2e_send Enter
term_heard $'after\r'
term_exit_ok "after the paste"

e2e_pass "a paste of ${#TEXT} characters reached the line whole and in order"
