#!/bin/bash
# A port that another program holds (flock) is refused: the comm-port error
# window with the kit's code, and after ESC the screen is given back, one
# line on standard error names the device and the reason, status 1. With
# the macro-error flag set in the file the window is skipped. A link name
# too long for the kit is refused the same way.
BUILD=$(cd "${1:?usage: terminal_busy.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_busy.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_busy

# A pseudo-terminal whose other side is locked, as a program using it would.
HOLDER_PID=
python3 - "$E2E_TMP/held" <<'PY' &
import fcntl, os, pty, sys, time
master, slave = pty.openpty()
fcntl.flock(slave, fcntl.LOCK_EX)
with open(sys.argv[1] + ".new", "w") as f:
    f.write(os.ttyname(slave))
os.rename(sys.argv[1] + ".new", sys.argv[1])
time.sleep(120)
PY
HOLDER_PID=$!
trap 'kill $HOLDER_PID 2>/dev/null; _term_cleanup' EXIT
_held() { [ -s "$E2E_TMP/held" ]; }
_e2e_until 10 _held || e2e_fail "no locked pseudo-terminal to test with"
DEV=$(cat "$E2E_TMP/held")

run_busy() {
    e2e_start -e "TALVORN_COM1=$DEV" -e TALVORN_SOUND=off -- \
        bash -c "exec $(printf %q "$TV") 2>$(printf %q "$E2E_TMP/stderr")"
    e2e_skip_about
}

run_busy
e2e_wait_text "ERROR WINDOW - press ESC to cont." 15
e2e_wait_text "Error # -3"
e2e_wait_text "in opening / reseting or stopping"
e2e_wait_text "the communications port."
e2e_send x
sleep 0.3
e2e_wait_text "ERROR WINDOW - press ESC to cont."
e2e_send Escape
e2e_wait_exit 10
[ "$E2E_STATUS" = 1 ] || e2e_fail "busy port: exit status $E2E_STATUS"
e2e_tty_restored || e2e_fail "busy port: the tty modes were not given back"
[ "$(wc -l <"$E2E_TMP/stderr")" = 1 ] || e2e_fail "standard error: $(cat "$E2E_TMP/stderr")"
grep -qF "talvorn: cannot open COM1: $DEV: port already in use by another program" "$E2E_TMP/stderr" ||
    e2e_fail "standard error: $(cat "$E2E_TMP/stderr")"

# mac_err 1 in the file: no window, the line on standard error all the same.
term_ini_line 2 "15,1,1,1,0,0,0,0,1,0,10,3,1,1,1,1,200,0,0"
run_busy
e2e_wait_exit 15
[ "$E2E_STATUS" = 1 ] || e2e_fail "busy port, mac_err 1: exit status $E2E_STATUS"
grep -qF "port already in use" "$E2E_TMP/stderr" || e2e_fail "standard error: $(cat "$E2E_TMP/stderr")"

# A device that does not exist: the hint names the wiring variable.
e2e_start -e "TALVORN_COM1=$E2E_TMP/no-such-tty" -e TALVORN_SOUND=off -- \
    bash -c "exec $(printf %q "$TV") 2>$(printf %q "$E2E_TMP/stderr")"
e2e_wait_exit 15
grep -qF "TALVORN_COM1" "$E2E_TMP/stderr" || e2e_fail "missing device: $(cat "$E2E_TMP/stderr")"

# A pty: link name longer than the kit takes: refused, never made at a cut name.
LONG=$E2E_TMP/$(printf 'l%.0s' $(seq 300))
e2e_start -e "TALVORN_COM1=pty:$LONG" -e TALVORN_SOUND=off -- \
    bash -c "exec $(printf %q "$TV") 2>$(printf %q "$E2E_TMP/stderr")"
e2e_wait_exit 15
[ "$(wc -l <"$E2E_TMP/stderr")" = 1 ] || e2e_fail "long name: $(cat "$E2E_TMP/stderr")"
grep -qF "talvorn: cannot open COM1: ${LONG:0:40}...: the name is $((${#LONG})) characters long" \
    "$E2E_TMP/stderr" || e2e_fail "long name: $(cat "$E2E_TMP/stderr")"
[ -z "$(find "$E2E_TMP" -maxdepth 1 -name 'lll*')" ] || e2e_fail "a link was made at a cut name"

e2e_pass "busy port refused with the comm-port error window and one line on standard error"
