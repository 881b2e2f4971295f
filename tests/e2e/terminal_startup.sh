#!/bin/bash
# Start-up as the operator sees it: the about screen, then the layout (the
# receive window's title, the two label rows, the status field), --help, and
# the messages for a missing settings file; -q and TALVORN_QUIET without the
# about screen, the device and speed on the command line.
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

# Quiet: the main screen without the about screen, and no key sent. The
# about screen would stay 4 s, which the polling cannot miss. The device
# comes from --port, over a TALVORN_COM1 that leads nowhere, at the forced
# speed; TALVORN_QUIET=1 does what -q does.
_about_seen() { e2e_capture | grep -qF "The TALVORN II developers" && touch "$E2E_TMP/about.seen"; }
_main_or_about() { _about_seen; e2e_capture | grep -qF "Lev# 1"; }
quiet_start() {
    local cmd
    cmd=$(printf '%q ' "$TV" "$@")
    rm -f "$E2E_TMP/about.seen"
    e2e_start -e TALVORN_COM1=/dev/nonexistent-com1 -e TALVORN_SOUND=off -e "TALVORN_PRN=$E2E_TMP/prn" \
        -e "${QUIET_ENV:-TALVORN_QUIET=}" -- bash -c "exec $cmd 2>$(printf %q "$E2E_TMP/stderr")"
    term_peer
    _e2e_until 15 _main_or_about || e2e_fail "$*: the main screen never showed"
    [ ! -e "$E2E_TMP/about.seen" ] || e2e_fail "$*: the about screen showed"
    term_heard $'help\r'
    e2e_wait_gone "WAIT"
}
quiet_start -q --port "pty:$E2E_TMP/line" --speed 115200
[ "$(stty -F "$E2E_TMP/line" speed)" = 115200 ] || e2e_fail "--speed 115200: the line runs at $(stty -F "$E2E_TMP/line" speed)"
term_exit_ok "-q --port --speed"
QUIET_ENV=TALVORN_QUIET=1 quiet_start "pty:$E2E_TMP/line"
# Alt-C still shows the about screen.
e2e_send M-c
e2e_wait_text "The TALVORN II developers"
e2e_send Escape
e2e_wait_gone "The TALVORN II developers"
term_exit_ok "TALVORN_QUIET=1 with the device as the argument"

# A character device as the argument is the port's device: /dev/null is no
# serial device, and the line on standard error names it.
e2e_start -e TALVORN_SOUND=off -- bash -c "exec $(printf %q "$TV") -q /dev/null 2>$(printf %q "$E2E_TMP/stderr")"
e2e_wait_text "the communications port." 15
e2e_send Escape
e2e_wait_exit 15
[ "$E2E_STATUS" = 1 ] || e2e_fail "/dev/null as the device: exit status $E2E_STATUS"
grep -qF "talvorn: cannot open COM1: /dev/null: not a serial device" "$E2E_TMP/stderr" ||
    e2e_fail "/dev/null as the device: standard error: $(cat "$E2E_TMP/stderr")"

# No settings file: the message stays on the screen given back, status 1.
mkdir "$E2E_TMP/empty"
e2e_start -d "$E2E_TMP/empty" -e TALVORN_SOUND=off -e "XDG_CONFIG_HOME=$E2E_TMP/config" -- "$TV"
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

# The settings file found in the user's configuration directory, with the
# sample's directory lines (.\) taken from the current directory: the disk
# log goes there, not beside the settings file.
mkdir -p "$E2E_TMP/config/talvorn" "$E2E_TMP/work"
cp "$SRC/samples/talvorn.ini" "$E2E_TMP/config/talvorn/talvorn.ini"
cmd=$(printf '%q ' "$TV" -q)
e2e_start -d "$E2E_TMP/work" -e "TALVORN_COM1=pty:$E2E_TMP/line" -e TALVORN_SOUND=off \
    -e "XDG_CONFIG_HOME=$E2E_TMP/config" -e "TALVORN_PRN=$E2E_TMP/prn" \
    -- bash -c "exec $cmd 2>$(printf %q "$E2E_TMP/stderr")"
term_peer
e2e_wait_text "Lev# 1" 15
term_macro_done
term_log_on
term_say "logged line\r\n"
e2e_wait_text "logged line"
term_exit_ok "settings from XDG_CONFIG_HOME"
[ -f "$E2E_TMP/work/TALVORN.LOG" ] || e2e_fail "the disk log is not in the current directory: $(ls -R "$E2E_TMP/work" "$E2E_TMP/config")"
grep -qF "logged line" "$E2E_TMP/work/TALVORN.LOG" || e2e_fail "the disk log lacks the line"

e2e_pass "about screen, layout, exit, settings-file messages, quiet start, the device argument"
