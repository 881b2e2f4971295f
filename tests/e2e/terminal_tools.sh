#!/bin/bash
# The operator's tools against the simulated station, run from a directory
# deeper than 100 bytes: a file goes to lrzsz's sx/rx and comes back byte for
# byte, a ready message is sent and becomes a sent one, one is prepared in
# the shipped preparer with a stand-in editor and sent, F1 shows the help
# file, and the DOS shell comes back at level 1.
BUILD=$(cd "${1:?usage: terminal_tools.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_tools.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/lib.sh"
e2e_init tools
command -v sx >/dev/null && command -v rx >/dev/null || e2e_fail "lrzsz is not installed (make deps installs it)"

TV=$BUILD/talvorn
[ -x "$TV" ] || e2e_fail "$TV is missing: build the talvorn target"
WORK=$E2E_TMP/$(printf 'w%.0s' $(seq 60))/$(printf 'v%.0s' $(seq 60))
STATION=$E2E_TMP/station
mkdir -p "$WORK" "$STATION" || exit 1
[ ${#WORK} -gt 100 ] || e2e_fail "the working directory is not deep enough"
cp "$SRC/samples/talvorn.ini" "$SRC/samples/talvorn.hlp" "$SRC/samples/MSG1.RDY" "$WORK/" || exit 1
head -c 3000 /dev/urandom >"$STATION/data.bin"
LINK=$E2E_TMP/com1
# The editor of the shipped preparer: it writes a line into its file and
# notes its arguments and whether it had the terminal.
! command -v message >/dev/null || e2e_fail "a message program is on PATH: $(command -v message)"
cat >"$E2E_TMP/editor.sh" <<EDITOR
#!/bin/sh
for f; do :; done
[ -t 0 ] && [ -t 1 ] && echo tty >"$E2E_TMP/editor.tty"
echo "\$*" >"$E2E_TMP/editor.args"
printf 'Prepared in the editor.|\\n' >"\$f"
EDITOR
chmod +x "$E2E_TMP/editor.sh"
STATION_PID=
trap '[ -n "$STATION_PID" ] && kill "$STATION_PID" 2>/dev/null; _e2e_cleanup' EXIT

e2e_start -d "$WORK" -e "TALVORN_COM1=pty:$LINK" -e TALVORN_SOUND=off \
    -e "TALVORN_PRN=$E2E_TMP/prn" -e COMSPEC=/bin/sh \
    -e "VISUAL=$E2E_TMP/editor.sh -w" -- "$TV"
python3 "$SRC/tools/station/station.py" --device "$LINK" --once --dir "$STATION" \
    2>"$E2E_TMP/station.log" &
STATION_PID=$!
e2e_send Escape
e2e_wait_text "Lev# 1" 15
e2e_wait_text "TALVORN TEST STATION" 15

# F1: the help file, from its first line.
e2e_send F1
e2e_wait_text "Help File - press ESC to leave"
e2e_wait_text "TALVORN II - quick help"
e2e_send Escape
e2e_wait_gone "Help File - press ESC to leave"

# The station sends data.bin by XMODEM; level-2 F6, item 4 receives it.
e2e_type "sx data.bin"
e2e_send Enter
e2e_wait_text "start your XMODEM receive now"
e2e_send F10
e2e_wait_text "Lev# 2"
e2e_send F6
e2e_wait_text "4 - X-Modem"
e2e_send 4
e2e_wait_text "File Name:"
e2e_type "got.bin"
e2e_send Enter
e2e_wait_text "File transfer completed." 240
e2e_send Escape
e2e_wait_gone "File transfer completed."
cmp -n 3000 "$STATION/data.bin" "$WORK/got.bin" || e2e_fail "the received file differs"
[ $(( $(stat -c %s "$WORK/got.bin") % 128 )) = 0 ] || e2e_fail "not whole XMODEM blocks"

# And back: the station receives it by XMODEM; level-2 F5, item 4 sends it.
e2e_type "rx back.bin"
e2e_send Enter
e2e_wait_text "start your XMODEM send now"
e2e_send F5
e2e_wait_text "4 - X-Modem"
e2e_send 4
e2e_wait_text "File Name:"
e2e_send End
for _ in $(seq 10); do e2e_send BSpace; done
e2e_type "got.bin"
e2e_send Enter
# lrzsz empties its input after each answer it writes and asks again for
# what that threw away only after its 5 s time-out: on a busy machine the
# 24 blocks may take minutes.
e2e_wait_text "File transfer completed." 240
e2e_send Escape
e2e_wait_text "RX back.bin DONE" 20
cmp -n 3000 "$STATION/data.bin" "$STATION/back.bin" || e2e_fail "the file sent back differs"

# Level-2 F9: the shell; exit comes back to level 1.
e2e_send F9
e2e_wait_text "When finished, type EXIT at DOS prompt to return to Talvorn"
e2e_type "echo shell-was-here > shell.out"
e2e_send Enter
e2e_type "exit"
e2e_send Enter
e2e_wait_text "Lev# 1" 15
e2e_wait_gone "When finished, type EXIT"
[ -f "$WORK/shell.out" ] || e2e_fail "the shell did not run in the working directory"

# F7, 1, message 1: sent to the station, then named MSG1.SNT.
e2e_send F7
e2e_wait_text "1 - Send Messages"
e2e_send 1
e2e_wait_text "Enter Msg #"
e2e_type "1"
e2e_send Enter
e2e_wait_text "ECHO: Hello station, this is ready message 1." 20
_sent() { [ -f "$WORK/MSG1.SNT" ] && [ ! -e "$WORK/MSG1.RDY" ]; }
_e2e_until 10 _sent || e2e_fail "MSG1.RDY did not become MSG1.SNT ($(ls "$WORK"))"
# The listing of the current directory shows it among the sent ones.
e2e_wait_text "5 - List Sent Msgs."
e2e_send 5
e2e_wait_text "MSG1.SNT"
e2e_wait_text "Listing Completed, press any key"
e2e_send x

# F7, 2 without a message program: the editor gets MSG2.RDY (1 is sent)
# on the terminal, and no access code; the message then goes out.
e2e_wait_text "2 - Prepare Messages"
e2e_send 2
_prepared() { [ -s "$WORK/MSG2.RDY" ]; }
_e2e_until 10 _prepared || e2e_fail "no MSG2.RDY was prepared ($(ls "$WORK"))"
[ "$(cat "$E2E_TMP/editor.args")" = "-w ./MSG2.RDY" ] ||
    e2e_fail "the editor got: $(cat "$E2E_TMP/editor.args")"
[ -f "$E2E_TMP/editor.tty" ] || e2e_fail "the editor did not have the terminal"
e2e_wait_text "1 - Send Messages"
e2e_send 1
e2e_wait_text "Enter Msg #"
e2e_type "2"
e2e_send Enter
e2e_wait_text "ECHO: Prepared in the editor." 20
_sent2() { [ -f "$WORK/MSG2.SNT" ]; }
_e2e_until 10 _sent2 || e2e_fail "MSG2.RDY did not become MSG2.SNT ($(ls "$WORK"))"
e2e_wait_text "1 - Send Messages"
e2e_send Escape
e2e_wait_gone "Message System"

e2e_send M-x
e2e_wait_text "Wish to EXIT?  (Y,n)"
e2e_send y
e2e_wait_exit 15
[ "$E2E_STATUS" = 0 ] || e2e_fail "talvorn ended with status $E2E_STATUS"
e2e_pass "XMODEM both ways with lrzsz, help, shell, a ready message sent, one prepared and sent, from a deep directory"
