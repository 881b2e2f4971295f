#!/bin/bash
# Start-up as the operator sees it: the about screen, then the layout (the
# receive window's title, the two label rows, the status field), --help, and
# the messages for a missing settings file.
BUILD=$(cd "${1:?usage: terminal_startup.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_startup.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_startup

# --help lists the wiring and touches no terminal.
"$TV" --help >"$E2E_TMP/help" 2>&1 || e2e_fail "--help ended with status $?"
for v in TALVORN_COM1 TALVORN_COM2 TALVORN_PRN TALVORN_SOUND TALVORN_MSGCODE; do
    grep -q "$v" "$E2E_TMP/help" || e2e_fail "--help does not name $v"
done

term_start
e2e_wait_text "TALVORN II" 5
[ "$(e2e_row 8 | sed "s/ *$//")" = "                         ║         TALVORN II         ║" ] ||
    e2e_fail "about screen row 8 is '$(e2e_row 8)'"
e2e_wait_text "by"
e2e_wait_text "The TALVORN II developers"
term_peer
term_ready
# The start-up macro shows "WAIT" in the status field while it plays.
term_heard $'help\r'
e2e_wait_gone "WAIT"

row0=$(e2e_row 0)
[ "${row0:0:24}" = "┌─ Receive Window One  ─" ] || e2e_fail "title row is '$row0'"
want23="  F1     F2     F3     F4     F5     F6     F7     F8     F9    F10    Status"
want24=" Help  Return Ctrl-C Stamp   Esc   Sp/Scr MsgSys Macros ReCall Lev# 1"
[ "$(e2e_row 23 | sed 's/ *$//')" = "$want23" ] || e2e_fail "row 23 is '$(e2e_row 23)'"
[ "$(e2e_row 24 | sed 's/ *$//')" = "$want24" ] || e2e_fail "row 24 is '$(e2e_row 24)'"
row22=$(e2e_row 22)
[ "${row22:0:3}" = "└──" ] || e2e_fail "the receive window does not end on row 22"
row1=$(e2e_row 1)
[ "${row1:0:5}" = "│help" ] || e2e_fail "the start-up macro's echo is not on row 1: '$row1'"
[ "$(e2e_cursor)" = "2 1" ] || e2e_fail "the cursor is at $(e2e_cursor), want 2 1 (after the macro's line)"
[ "$(e2e_pane '#{alternate_on}')" = 1 ] || e2e_fail "talvorn is not on the alternate screen"
term_exit_ok "after the start-up"

# No settings file: the message stays on the screen given back, status 1.
mkdir "$E2E_TMP/empty"
e2e_start -d "$E2E_TMP/empty" -e TALVORN_SOUND=off -- "$TV"
e2e_wait_exit 15
[ "$E2E_STATUS" = 1 ] || e2e_fail "missing talvorn.ini: exit status $E2E_STATUS"
e2e_wait_text "Cannot find 'TALVORN.INI' file on default drive"
e2e_tty_restored || e2e_fail "missing talvorn.ini: the tty modes were not given back"

e2e_start -d "$E2E_TMP/empty" -e TALVORN_SOUND=off -- "$TV" nosuch.ini
e2e_skip_about
e2e_wait_exit 15
[ "$E2E_STATUS" = 1 ] || e2e_fail "missing named file: exit status $E2E_STATUS"
e2e_wait_text "Can not find optional initalization file on default drive"

# A bad value in the file: its message, status 1.
term_ini_line 1 "3, 9600, 8, 0, 1, 4096, 2048, 512, 1, 26, 0, 0, 1"
e2e_start -d "$E2E_TMP" -e TALVORN_SOUND=off -- "$TV"
e2e_skip_about
e2e_wait_exit 15
[ "$E2E_STATUS" = 1 ] || e2e_fail "bad port: exit status $E2E_STATUS"
e2e_wait_text "Port # must be 1 for com1: or 2 for com2:"

# No room for a recall buffer: its message over the screen, a key ends it,
# status 1; the line on standard error names the settings line.
cp "$SRC/samples/talvorn.ini" "$E2E_TMP/talvorn.ini"
term_ini_line 2 "15,1,1,1,0,0,0,0,0,0,10,3,1,1,1,1,0,0,0"
term_start
e2e_skip_about
e2e_wait_text "in setup of recall window" 15
e2e_send x
e2e_wait_exit 10
[ "$E2E_STATUS" = 1 ] || e2e_fail "no recall buffer: exit status $E2E_STATUS"
grep -qF "talvorn: the recall buffer's size, the 17th number on line 2 of the settings file, is 0; it must be 1 or more" \
    "$E2E_TMP/stderr" || e2e_fail "no recall buffer: standard error: $(cat "$E2E_TMP/stderr")"
e2e_tty_restored || e2e_fail "no recall buffer: the tty modes were not given back"

e2e_pass "about screen, layout, exit, settings-file messages"
