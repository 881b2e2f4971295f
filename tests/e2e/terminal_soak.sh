#!/bin/bash
# A bounded soak: for SOAK_SECONDS (180 by default) talvorn takes the
# station's flood bursts and quiet spells, typing, function-key macros, a
# macro file that waits for the station's answer, split-screen toggles and
# the recall window, with the disk log on. Every few seconds its resident
# memory (VmRSS, VmHWM), open descriptors and threads are sampled. After a
# warm-up third, the last third may not reach above the middle third by
# more than SOAK_SLACK_KB (memory), and descriptors and threads may not
# change at all. The program must live throughout, and at the end its frame
# must be whole and the last line the station sent must show.
BUILD=$(cd "${1:?usage: terminal_soak.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_soak.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_soak
SECONDS_WANTED=${SOAK_SECONDS:-180}
SLACK_KB=${SOAK_SLACK_KB:-64}
SAMPLE_EVERY=3
OUT=$E2E_TMP/line.out
LOCKS=$E2E_TMP/locks
SAMPLES=$E2E_TMP/samples
mkdir "$LOCKS" || exit 1

# Line 2: a new disk log on at start-up.
term_ini_line 2 "15,1,1,1,1,1,0,0,0,0,10,3,1,1,1,1,200,0,0"
printf 'Ask for a file\r\nTalk to the station\r\n' >"$E2E_TMP/macmenu.tlm"
printf 'mfping|\r\n!WAIT 20 "pong"\r\nmf done|\r\n' >"$E2E_TMP/MACRO1.TLM"

python3 "$SRC/tests/e2e/device_peer.py" "$E2E_TMP/dev" "$OUT" "$E2E_TMP/cmds" \
    2>>"$E2E_TMP/peer.err" &
PEER_PID=$!
_dev() { [ -s "$E2E_TMP/dev" ]; }
_e2e_until 20 _dev || e2e_fail "the station made no device ($(cat "$E2E_TMP/peer.err"))"
# The answer comes a second late: the macro player shows (and so takes) what
# arrives while it still types the line before the wait.
term_say '!answer mfping\r 1 pong\r\n'

# XON and XOFF of talvorn's own flow control may stand between any two bytes.
_heard() { tr -d '\021\023' <"$OUT" | grep -qaF -- "$1"; }
heard() { _e2e_until "${2:-20}" _heard "$1" || e2e_fail "the station never received '$1'"; }

e2e_start -e "TALVORN_COM1=$(cat "$E2E_TMP/dev")" -e "TALVORN_LOCKDIR=$LOCKS" -e TALVORN_SOUND=off \
    -e "TALVORN_PRN=$E2E_TMP/prn" -- bash -c "exec $(printf %q "$TV") 2>$(printf %q "$E2E_TMP/stderr")"
e2e_skip_about
term_start_log
heard $'help\r'
e2e_wait_gone "WAIT"
TPID=$(term_pid)
[ -n "$TPID" ] || e2e_fail "no talvorn process"

sample() {
    kill -0 "$TPID" 2>/dev/null || e2e_fail "talvorn died during the soak"
    local rss hwm fds thr
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$TPID/status")
    hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$TPID/status")
    thr=$(awk '/^Threads:/ { print $2 }' "/proc/$TPID/status")
    fds=$(ls "/proc/$TPID/fd" | wc -l)
    echo "$SECONDS $rss $hwm $fds $thr" >>"$SAMPLES"
}

# One round of the operator's and the station's work; every step waits for
# its effect, so that a sample finds the main loop at rest.
round() {
    local i=$1
    : >"$OUT"
    rm -f "$OUT.flood"
    term_say "!flood $((200 + i % 5 * 100))"
    _flood_done() { [ -e "$OUT.flood" ]; }
    _e2e_until 60 _flood_done || e2e_fail "round $i: the flood did not go out"
    term_say "burst $i over\\r\\n"
    e2e_wait_text "burst $i over" 30

    e2e_type "typed $i"
    e2e_send Enter
    heard "typed $i"$'\r'
    e2e_send S-F5
    heard $'Hello from TALVORN II\r'
    e2e_send M-F2
    heard $'ATZ\r'

    e2e_send F8
    e2e_wait_text "Talk to the station"
    e2e_send T
    heard $'mf done\r' 30
    e2e_wait_gone "WAIT" 10

    e2e_send F6
    e2e_wait_text " Transmit Window "
    e2e_type "split $i"
    e2e_send Enter
    heard "split $i"$'\r'
    term_say "quiet after $i\\r\\n"
    e2e_wait_text "quiet after $i"
    e2e_send F6
    e2e_wait_gone " Transmit Window "

    e2e_send F9
    e2e_wait_text "F7/Clear Buffer"
    e2e_send PgUp
    e2e_send Escape
    e2e_wait_gone "F7/Clear Buffer"
    # A quiet spell on the line.
    sleep 1
}

: >"$SAMPLES"
START=$SECONDS
LAST=-$SAMPLE_EVERY
i=0
while [ $((SECONDS - START)) -lt "$SECONDS_WANTED" ]; do
    round "$i"
    i=$((i + 1))
    if [ $((SECONDS - LAST)) -ge "$SAMPLE_EVERY" ]; then
        sample
        LAST=$SECONDS
    fi
done
sample

term_say 'soak end marker\r\n'
e2e_wait_text "soak end marker" 20
SCREEN=$E2E_TMP/screen
for r in $(seq 0 24); do e2e_row "$r"; done >"$SCREEN"
python3 - "$SCREEN" <<'PY' || e2e_fail "the frame is broken"
import sys
rows = open(sys.argv[1], encoding="utf-8").read().split("\n")
rows = [r.ljust(80) for r in rows[:25]]
assert rows[0].startswith("┌─ Receive Window One  ─") and rows[0][79] == "┐", rows[0]
for n in range(1, 22):
    assert rows[n][0] == "│" and rows[n][79] == "│", (n, rows[n])
assert rows[22] == "└" + "─" * 78 + "┘", rows[22]
assert rows[23].startswith("  F1     F2"), rows[23]
assert "Lev# 1" in rows[24], rows[24]
assert any("│soak end marker" in r for r in rows[1:22])
PY

echo "seconds rss_kB hwm_kB fds threads ($i rounds)"
cat "$SAMPLES"
FIGURES=$(python3 - "$SAMPLES" "$SLACK_KB" <<'PY'
import sys
rows = [list(map(int, l.split())) for l in open(sys.argv[1]) if l.strip()]
slack = int(sys.argv[2])
if len(rows) < 6:
    print("only %d samples: the soak was too short to judge" % len(rows))
    sys.exit(1)
third = len(rows) // 3
middle, last = rows[third:2 * third], rows[2 * third:]
bad = []
for col, name in ((1, "VmRSS"), (2, "VmHWM")):
    m, l = max(r[col] for r in middle), max(r[col] for r in last)
    if l > m + slack:
        bad.append("%s grew: %d kB in the middle third, %d kB in the last" % (name, m, l))
for col, name in ((3, "descriptors"), (4, "threads")):
    seen = sorted({r[col] for r in rows[third:]})
    if len(seen) != 1:
        bad.append("%s changed after warm-up: %s" % (name, seen))
if bad:
    print("; ".join(bad))
    sys.exit(1)
print("VmRSS %d-%d kB, VmHWM %d kB, %d descriptors, %d threads over %d samples" % (
    min(r[1] for r in rows[third:]), max(r[1] for r in rows[third:]),
    max(r[2] for r in rows), rows[-1][3], rows[-1][4], len(rows)))
PY
) || e2e_fail "$FIGURES"

e2e_send M-x
e2e_wait_text "Wish to EXIT?  (Y,n)"
e2e_send y
e2e_wait_exit 20
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS"
[ ! -s "$E2E_TMP/stderr" ] || e2e_fail "standard error got: $(cat "$E2E_TMP/stderr")"
grep -qaF "soak end marker" "$E2E_TMP/TALVORN.LOG" || e2e_fail "the disk log lacks the last line"
e2e_pass "$i rounds in $((SECONDS - START)) s: $FIGURES"
