#!/bin/bash
# Beside minicom: a port whose UUCP lock file names a live program is
# refused with that program's PID and name on standard error; while talvorn
# holds a port its own lock file is there, and a signal's way out removes it.
BUILD=$(cd "${1:?usage: terminal_lockfile.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_lockfile.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_lockfile
LOCKS=$E2E_TMP/locks
mkdir "$LOCKS"

# A pseudo-terminal nobody locks, standing in for a serial device.
python3 - "$E2E_TMP/dev" <<'PY' &
import os, pty, sys, time
master, slave = pty.openpty()
with open(sys.argv[1] + ".new", "w") as f:
    f.write(os.ttyname(slave))
os.rename(sys.argv[1] + ".new", sys.argv[1])
time.sleep(120)
PY
DEV_PID=$!
sleep 300 &
HOLDER=$!
trap 'kill $DEV_PID $HOLDER 2>/dev/null; _term_cleanup' EXIT
_dev() { [ -s "$E2E_TMP/dev" ]; }
_e2e_until 10 _dev || e2e_fail "no pseudo-terminal to test with"
DEV=$(cat "$E2E_TMP/dev")
LOCK=$LOCKS/LCK..$(basename "$DEV")

run_on_dev() {
    e2e_start -e "TALVORN_COM1=$DEV" -e "TALVORN_LOCKDIR=$LOCKS" -e TALVORN_SOUND=off -- \
        bash -c "exec $(printf %q "$TV") 2>$(printf %q "$E2E_TMP/stderr")"
    e2e_skip_about
}

# minicom's lock, with a live PID: refused, the holder named, its lock kept.
printf '%10d\n' "$HOLDER" >"$LOCK"
run_on_dev
e2e_wait_text "Error # -3" 15
e2e_send Escape
e2e_wait_exit 10
[ "$E2E_STATUS" = 1 ] || e2e_fail "locked port: exit status $E2E_STATUS"
grep -qF "talvorn: cannot open COM1: $DEV: port already in use by sleep (PID $HOLDER, lock file $LOCK)" \
    "$E2E_TMP/stderr" || e2e_fail "standard error: $(cat "$E2E_TMP/stderr")"
[ "$(cat "$LOCK")" = "$(printf '%10d' "$HOLDER")" ] || e2e_fail "the holder's lock was changed"

# The holder gone: its lock is stale, talvorn takes the port and writes its own.
kill $HOLDER
wait $HOLDER 2>/dev/null
run_on_dev
e2e_wait_text "Lev# 1" 15
TPID=$(term_pid)
[ -n "$TPID" ] || e2e_fail "no talvorn process"
[ "$(cat "$LOCK" 2>/dev/null)" = "$(printf '%10d' "$TPID")" ] ||
    e2e_fail "lock file while running: '$(cat "$LOCK" 2>/dev/null)', talvorn is $TPID"
kill -TERM "$TPID"
e2e_wait_exit 15
[ "$E2E_STATUS" = 0 ] || e2e_fail "SIGTERM: exit status $E2E_STATUS"
[ ! -e "$LOCK" ] || e2e_fail "the lock file outlived talvorn: $(cat "$LOCK")"
[ -z "$(ls -A "$LOCKS")" ] || e2e_fail "left in the lock directory: $(ls -A "$LOCKS")"

e2e_pass "UUCP lock files: a live holder refused by name, a stale one replaced, ours removed on SIGTERM"
