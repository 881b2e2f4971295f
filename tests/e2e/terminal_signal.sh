#!/bin/bash
# SIGTERM and SIGHUP end talvorn in good order wherever they find it: at rest,
# at the exit question, in a flood, in a macro file's wait, in an XMODEM
# upload to rx and download from sx, in an ASCII send and an ASCII receive
# (also with a key typed during the transfer waiting in front of the
# signal: SIT+key); so does the hang-up of the terminal itself (GONE).
# Each situation x signal: exit status 0, no core, the tty given back, the
# disk log holds all that was shown (a part line too), the printer's spooler
# ends, the port's lock file is gone and the device is free again (no flock,
# no TIOCEXCL: the next run opens it), and the exit macro went out where the
# station holds the line; in an upload, rx hears the cancel and ends by
# itself before the exit macro can reach it.
BUILD=$(cd "${1:?usage: terminal_signal.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_signal.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_signal
e2e_need rx sx
LOCKS=$E2E_TMP/locks
OUT=$E2E_TMP/line.out
LOG=$E2E_TMP/TALVORN.LOG
mkdir "$LOCKS" || exit 1
CHILD=
trap '[ -n "$CHILD" ] && kill "$CHILD" 2>/dev/null; _term_cleanup' EXIT

# Line 2: a new disk log, and the printer log, on at start-up.
term_ini_line 2 "15,1,1,1,1,1,1,0,0,0,10,3,1,1,1,1,200,0,0"
printf 'Ask for a file\r\nWait for nothing\r\n' >"$E2E_TMP/macmenu.tlm"
printf 'ping|\r\n!WAIT 60 "never comes"\r\nafter|\r\n' >"$E2E_TMP/MACRO1.TLM"
head -c 8000000 /dev/urandom >"$E2E_TMP/up.bin"
head -c 8000000 /dev/urandom >"$E2E_TMP/down.bin"
seq -f 'asciitx line %05g: the quick brown fox jumps over the lazy dog' 2000 |
    sed 's/$/\r/' >"$E2E_TMP/send.txt"
# 514 bytes: the receive shows its count at 257 and at 514, so once 514
# shows, all of it has been taken from the line.
RX_DATA=$(printf 'asciirx %04d the quick brown fox jumps over the lazy dog 0123456789 ABCDEF\\r\\n' $(seq 6))
RX_DATA="${RX_DATA}ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+01234"

python3 "$SRC/tests/e2e/device_peer.py" "$E2E_TMP/dev" "$OUT" "$E2E_TMP/cmds" \
    2>>"$E2E_TMP/peer.err" &
PEER_PID=$!
_dev() { [ -s "$E2E_TMP/dev" ]; }
_e2e_until 20 _dev || e2e_fail "the station made no device ($(cat "$E2E_TMP/peer.err"))"
DEV=$(cat "$E2E_TMP/dev")

# The device as another program would find it: openable, neither flocked
# nor exclusive.
device_free() {
    python3 - "$DEV" <<'PY'
import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
TIOCGEXCL = 0x80045440
if struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0" * 4))[0]:
    sys.exit("TIOCEXCL still set")
try:
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
except OSError as e:
    sys.exit("still locked: %s" % e)
PY
}

_child_up() { [ -s "$OUT.pid" ]; }
_child_done() { [ -s "$OUT.rc" ]; }

# lrzsz on the station's side of the line.
station_run() {
    rm -f "$OUT.pid" "$OUT.rc"
    term_say "!run $*"
    _e2e_until 10 _child_up || e2e_fail "the station did not start $1"
    CHILD=$(cat "$OUT.pid")
}

# The peer is ended by its PID; the station reaps it.
station_end() {
    [ -n "$CHILD" ] || return 0
    kill "$CHILD" 2>/dev/null
    _e2e_until 20 _child_done || e2e_fail "$CHILD did not end"
    CHILD=
}

level2_key() {
    e2e_send F10
    e2e_wait_text "Lev# 2"
    e2e_send "$1"
}

# Situations: each leaves talvorn where the signal is to find it.
sit_idle() { :; }

sit_exitq() {
    e2e_send M-x
    e2e_wait_text "Wish to EXIT?  (Y,n)"
}

sit_flood() {
    rm -f "$OUT.flood"
    term_say "!flood 200000"
    e2e_wait_text "lazy dog" 20
    [ ! -e "$OUT.flood" ] || e2e_fail "the flood was over before the signal"
}

post_flood() { term_say "!quiet"; }

sit_macwait() {
    e2e_send F8
    e2e_wait_text "Wait for nothing"
    e2e_send W
    term_heard $'ping\r'
    e2e_wait_text "WAIT"
    term_say "during $1\\r\\nlast $1"
    e2e_wait_text "last $1"
}

post_macwait() {
    grep -qaF -- $'during '"$1"$'\r\nlast '"$1" "$LOG" ||
        e2e_fail "$1: the disk log lacks what the wait showed: $(tail -c 200 "$LOG" | od -c | tail -5)"
    ! _term_has "after" || e2e_fail "$1: the macro file went on after its wait"
}

sit_xmup() {
    station_run rx -X -c -q up-got.bin
    term_transfer F5 4 up.bin
    e2e_wait_text "Sent Block" 30
    kill -0 "$CHILD" 2>/dev/null || e2e_fail "$1: rx ended before the signal"
}

# rx is not ended by the test: it must have heard talvorn's cancel and
# ended with its failure status, the exit macro never read as blocks.
post_xmup() {
    _e2e_until 10 _child_done || e2e_fail "$1: rx did not hear the cancel: $(tail -3 "$OUT.err")"
    local rc
    rc=$(cat "$OUT.rc")
    [ "$rc" != 0 ] || e2e_fail "$1: rx ended as if the upload had been whole"
    CHILD=
    if [ -e "$E2E_TMP/up-got.bin" ]; then
        ! grep -qaF 'bye' "$E2E_TMP/up-got.bin" || e2e_fail "$1: the exit macro went into rx's file"
    fi
    rm -f "$E2E_TMP/up-got.bin"
}

sit_xmdown() {
    station_run sx -X -q down.bin
    term_transfer F6 4 down-got.bin
    e2e_wait_text "Received Block" 30
    kill -0 "$CHILD" 2>/dev/null || e2e_fail "$1: sx ended before the signal"
}

# What the screen said had come must be in the .part file, in whole
# blocks, and be what sx sent; the cancelled receive makes no file of the
# name itself.
post_xmdown() {
    station_end
    local got=$E2E_TMP/down-got.bin.part size
    [ ! -e "$E2E_TMP/down-got.bin" ] || e2e_fail "$1: a cancelled receive made the file itself"
    size=$(stat -c %s "$got") || e2e_fail "$1: no received file"
    [ "$size" -ge $((SHOWN_BLOCKS * 128)) ] ||
        e2e_fail "$1: $size bytes on disk, $SHOWN_BLOCKS blocks shown as received"
    [ $((size % 128)) = 0 ] || e2e_fail "$1: $size bytes: not whole blocks"
    cmp -s -n "$size" "$got" "$E2E_TMP/down.bin" || e2e_fail "$1: the received part differs from sx's file"
    rm -f "$got"
}

sit_asciitx() {
    level2_key F5
    e2e_wait_text "1 - ASCII"
    e2e_send 1
    e2e_wait_text "File Name:"
    e2e_type send.txt
    e2e_send Enter
    e2e_wait_text "ASCII file transmit" 15
    term_heard "asciitx line 00010" 20
}

# The station got the file's start, unbroken, then the exit macro.
post_asciitx() {
    python3 - "$OUT" "$E2E_TMP/send.txt" <<'PY' || e2e_fail "$1: the station's bytes are not the file's start"
import sys
got = open(sys.argv[1], "rb").read().replace(b"\x11", b"").replace(b"\x13", b"")
sent = open(sys.argv[2], "rb").read()
start = got.index(b"asciitx line 00001")
end = got.rindex(b"bye\r")
part = got[start:end]
assert len(part) >= 512 and sent.startswith(part), (len(part), part[-80:])
PY
}

sit_asciirx() {
    term_transfer F6 1 rx-got.txt
    e2e_wait_text "File Size:"
    e2e_send Enter
    e2e_wait_text "ASCII Receive File"
    term_say "$RX_DATA"
    e2e_wait_text "Characters Received: 514"
}

post_asciirx() {
    printf '%b' "$RX_DATA" >"$E2E_TMP/rx-want.txt"
    cmp -s "$E2E_TMP/rx-got.txt" "$E2E_TMP/rx-want.txt" ||
        e2e_fail "$1: the received file: $(od -c "$E2E_TMP/rx-got.txt" | tail -4)"
    rm -f "$E2E_TMP/rx-got.txt"
}

# XON and XOFF of talvorn's own flow control may stand between any two bytes.
_heard_past_flow() { tr -d '\021\023' <"$OUT" | grep -qaF -- "$1"; }

# The exit macro reaches the station only where it holds the line itself.
station_hears_exit() {
    case $1 in xmup | xmdown) return 1 ;; esac
}

_gone() { ! kill -0 "$1" 2>/dev/null; }

run_case() {
    local sit=${1%+key} sig=$2 tag="$1-$2" tpid kids k
    term_say "!flush"
    : >"$OUT"
    rm -f "$LOG" "$E2E_TMP"/core*
    CHILD=
    SHOWN_BLOCKS=0
    rm -f "$E2E_TMP/hup.status"
    e2e_start -e "TALVORN_COM1=$DEV" -e "TALVORN_LOCKDIR=$LOCKS" -e TALVORN_SOUND=off \
        -e "TALVORN_PRN=|cat >>$E2E_TMP/prn" -- bash -c "$(term_signal_cmd "$sig")"
    e2e_skip_about
    term_start_log
    term_macro_done
    e2e_type "typed $tag"
    e2e_send Enter
    term_heard "typed $tag"$'\r'
    term_say "shown $tag\\r\\npartial $tag"
    e2e_wait_text "partial $tag"

    "sit_$sit" "$tag"
    if [ "$1" != "$sit" ]; then
        # An ordinary key typed during the transfer, waiting in front of the
        # Ctrl-Break the signal brings.
        e2e_type k
        sleep 0.3
    fi
    tpid=$(term_signal_pid)
    [ -n "$tpid" ] || e2e_fail "$tag: no talvorn to signal"
    kids=$(pgrep -P "$tpid")
    [ -n "$kids" ] || e2e_fail "$tag: the printer's spooler is not running"
    [ "$(cat "$LOCKS/LCK..$(basename "$DEV")" 2>/dev/null)" = "$(printf '%10d' "$tpid")" ] ||
        e2e_fail "$tag: no lock file of talvorn's while it runs ($(ls -A "$LOCKS"))"
    ! device_free 2>/dev/null || e2e_fail "$tag: the device is free while talvorn holds it"
    if [ "$sit" = xmdown ]; then
        SHOWN_BLOCKS=$(e2e_capture | sed -n 's/.*Received Block *\([0-9]*\) OK.*/\1/p' | head -1)
    fi
    if [ "$sig" = GONE ]; then
        e2e_kill
        _e2e_until 30 term_hup_status || e2e_fail "$tag: talvorn did not end when its terminal went"
        E2E_STATUS=$(cat "$E2E_TMP/hup.status")
    else
        kill "-$sig" "$tpid"
        e2e_wait_exit 30
    fi
    [ "$E2E_STATUS" = 0 ] || e2e_fail "$tag: exit status $E2E_STATUS"
    ! ls "$E2E_TMP"/core* >/dev/null 2>&1 || e2e_fail "$tag: a core file"
    if [ "$sig" != GONE ]; then
        e2e_tty_restored || e2e_fail "$tag: the tty modes were not given back"
        [ "$(e2e_pane '#{alternate_on} #{cursor_flag} #{keypad_cursor_flag}')" = "0 1 0" ] ||
            e2e_fail "$tag: alternate screen, hidden cursor or keypad mode left behind"
    fi
    [ ! -s "$E2E_TMP/stderr" ] || e2e_fail "$tag: standard error got: $(cat "$E2E_TMP/stderr")"
    grep -qaF -- $'typed '"$tag"$'\r\nshown '"$tag"$'\r\npartial '"$tag" "$LOG" ||
        e2e_fail "$tag: the disk log lacks what was shown: $(od -c "$LOG" | tail -5)"
    [ -z "$(ls -A "$LOCKS")" ] || e2e_fail "$tag: left in the lock directory: $(ls -A "$LOCKS")"
    device_free || e2e_fail "$tag: the device is not free"
    for k in $kids; do
        _e2e_until 10 _gone "$k" || e2e_fail "$tag: child $k ($(ps -o comm= -p "$k")) outlived talvorn"
    done
    if station_hears_exit "$sit"; then
        _e2e_until 10 _heard_past_flow $'bye\r' || e2e_fail "$tag: the exit macro did not go out"
    fi
    if declare -F "post_$sit" >/dev/null; then "post_$sit" "$tag"; fi
    e2e_kill
}

CASES="
idle TERM
idle HUP
exitq TERM
exitq HUP
flood TERM
flood HUP
macwait TERM
macwait HUP
xmup TERM
xmup HUP
xmdown TERM
xmdown HUP
asciitx TERM
asciitx HUP
asciirx TERM
asciirx HUP
xmup+key TERM
xmdown+key TERM
asciitx+key TERM
asciirx+key HUP
idle GONE
flood GONE
macwait GONE
xmup GONE
asciitx GONE
"
while read -r sit sig; do
    [ -n "$sit" ] || continue
    run_case "$sit" "$sig"
    echo "ok: $sit, $sig"
done <<<"$CASES"

e2e_pass "SIGTERM, SIGHUP and a lost terminal at rest, at the exit question, in a flood, a macro wait and four transfers (with a key in front too)"
