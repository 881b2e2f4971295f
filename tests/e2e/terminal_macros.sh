#!/bin/bash
# Macros, the stamp, both logs and a macro-file login in tmux: the logs that
# the settings switch on at start-up (the disk log asks for its name), the
# start-up macro, Shift-, Ctrl- and Alt-F keys, Alt-R / Alt-P, F4, the disk
# log on the disk at each line end, the printer log's codes, a login script
# from the macro menu that waits for the station's prompts, and the exit
# macro on SIGTERM.
BUILD=$(cd "${1:?usage: terminal_macros.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_macros.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_macros

cp "$SRC/tests/e2e/macros/macmenu.tlm" "$SRC/tests/e2e/macros/MACRO1.TLM" "$E2E_TMP/" || exit 1
# Line 2: disk log and printer log on at start-up.
term_ini_line 2 "15,1,1,1,0,1,1,0,0,0,10,3,1,1,1,1,200,0,0"
# Ctrl-F1: ^A and ^M go straight out, "ctl" is typed.
term_ini_line 28 "^Actl^M"

_lacks() { ! grep -qaF -- "$1" "$E2E_TMP/line.out"; }

term_start
term_peer
e2e_skip_about
e2e_wait_text "Log Name, 'CR' defaults:" 15
e2e_wait_text ".\\TALVORN.LOG"
e2e_send Enter
e2e_wait_text "Lev# 1" 15
term_peer_ready
e2e_wait_text "LogB"
term_heard $'help\r'

e2e_send S-F5
term_heard $'Hello from TALVORN II\r'
e2e_send C-F1
term_heard $'\x01ctl\r'
e2e_send M-F2
term_heard $'ATZ\r'

e2e_send M-r
e2e_wait_text "Macro:"
e2e_type "line^M macro|"
e2e_send Enter
e2e_wait_gone "Macro:"
e2e_send M-p
term_heard $'line\r macro\r'
# Alt-R again offers that macro; Ctrl-U empties the field for a new one.
e2e_send M-r
e2e_wait_text "Macro:line^M macro|"
e2e_send C-u
e2e_wait_gone "line^M macro|"
e2e_type "again|"
e2e_send Enter
e2e_wait_gone "Macro:"
e2e_send M-p
term_heard $'again\r'

e2e_send F4
term_heard "TALVORN II  "
e2e_wait_text "│TALVORN II  "

# The disk log is on the disk at each line end, while it still runs.
e2e_type "logged line"
e2e_send Enter
e2e_wait_file "$E2E_TMP/TALVORN.LOG" "logged line"
term_say 'from the station\r\n'
e2e_wait_text "│from the station"
e2e_wait_file "$E2E_TMP/TALVORN.LOG" "from the station"

# Level 2, F2: the printer log goes off with its form feed.
e2e_send F10
e2e_wait_text "Prt Lg"
e2e_send F2
e2e_wait_text "LogF"
python3 - "$E2E_TMP/prn" <<'PY' || e2e_fail "printer: $(od -c "$E2E_TMP/prn" | head -5)"
import sys
data = open(sys.argv[1], "rb").read()
assert data.startswith(b"\r\n"), data
assert b"from the station\r\n" in data, data
assert data.endswith(b"\x0c"), data
PY
e2e_send F10
e2e_send F10
e2e_wait_text "Lev# 1"

# The login script: each line waits for the station's prompt before it goes.
e2e_send F8
e2e_wait_text "Select Macro or ESC"
e2e_wait_text "Login to the station"
e2e_send L
term_heard $'hello\r'
e2e_wait_text "WAIT"
sleep 1
_lacks "operator" || e2e_fail "the script did not wait for the login prompt"
term_say 'login: '
term_heard $'operator\r'
sleep 0.5
_lacks "secret" || e2e_fail "the script did not wait for the password prompt"
term_say '\r\nPassword: '
term_heard $'secret\r'
e2e_wait_text "LogF"
e2e_wait_gone "WAIT"

kill -TERM "$(term_pid)" || e2e_fail "no talvorn to signal"
e2e_wait_exit 10
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS"
wait "$PEER_PID" 2>/dev/null
PEER_PID=
_term_has $'bye\r' || e2e_fail "the exit macro did not go out on SIGTERM"
_lacks "never sent" || e2e_fail "the script went on after !END"
grep -qaF $'logged line\r\n' "$E2E_TMP/TALVORN.LOG" || e2e_fail "disk log: $(od -c "$E2E_TMP/TALVORN.LOG" | head)"
[ ! -s "$E2E_TMP/stderr" ] || e2e_fail "standard error got: $(cat "$E2E_TMP/stderr")"

e2e_pass "start-up logs and macro, macro keys, Alt-R/Alt-P, stamp, logs, a login script, exit macro"
