#!/bin/bash
# The disk fills up under the disk log and under each kind of file receive
# (ASCII, binary, XMODEM from lrzsz's sx): the operator is told, the program
# goes on answering keys and showing the traffic, and the file (a receive's
# NAME.part, the name itself left alone) holds exactly the bytes that
# fitted, a prefix of what was sent, byte for byte; XMODEM never reports a
# complete download of a short file.
#
# The small disk is a tmpfs mounted for the test (as root), and then a file
# size limit (RLIMIT_FSIZE, as `ulimit -f` sets it), which the program must
# treat like a full disk rather than be ended by SIGXFSZ. Where mounting is
# not allowed, only the limit is tried.
BUILD=$(cd "${1:?usage: terminal_diskfull.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_diskfull.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_diskfull
e2e_need sx

STATION=$E2E_TMP/station
mkdir -p "$STATION" || exit 1
FSIZE=61440 # bytes, the file size limit
MOUNT=$E2E_TMP/tmpfs
MOUNTED=0
SMALL=
BY=
_df_cleanup() {
    [ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null
    # The program's working directory is on the small disk: it goes first,
    # and a lazy unmount copes with one that is slow to end.
    _e2e_tmux kill-server >/dev/null 2>&1
    [ "$MOUNTED" = 1 ] && umount -l "$MOUNT"
    _term_cleanup
}
trap '_df_cleanup' EXIT

# XON/XOFF on; the disk log appends (log_mode 0) to .\TALVORN.LOG.
term_ini_line 1 "1, 9600, 8, 0, 1, 4096, 2048, 512, 1, 26, 0, 0, 1"
term_ini_line 2 "15,1,1,1,0,0,0,0,0,0,10,3,1,1,1,1,200,0,0"

LINES=1600
WANT=$E2E_TMP/want
for i in $(seq 1 "$LINES"); do printf 'L%05d the quick brown fox jumps over the lazy dog\r\n' "$i"; done >"$WANT"
head -c 98304 /dev/urandom >"$STATION/big.bin"

# Bytes a new file can still take on the small disk.
room() {
    if [ "$BY" = tmpfs ]; then
        stat -f -c '%a %S' "$SMALL" | awk '{ print $1 * $2 }'
    else
        echo "$FSIZE"
    fi
}

df_start() {
    local cmd limit=
    cmd=$(printf '%q ' "$TV")
    [ "$BY" = tmpfs ] || limit="ulimit -f $((FSIZE / 1024)); "
    e2e_start -d "$SMALL" -e "TALVORN_COM1=pty:$E2E_TMP/line" -e TALVORN_SOUND=off \
        -e "TALVORN_PRN=$E2E_TMP/prn" -- bash -c "${limit}exec $cmd 2>>$(printf %q "$E2E_TMP/stderr")"
}

# talvorn, and the flooding station waiting for $E2E_TMP/go.
start_flood() {
    rm -f "$E2E_TMP/go" "$E2E_TMP/report" "$E2E_TMP/report.ready"
    df_start
    term_flood_peer "$LINES"
}

# The file must hold the first ROOM bytes of what was sent, and no more.
check_prefix() {
    local name=$1 sent=$2 file=$3 want=$4 size
    [ -f "$file" ] || e2e_fail "$BY $name: $file was not written"
    size=$(stat -c %s "$file")
    [ "$size" = "$want" ] || e2e_fail "$BY $name: $file holds $size bytes, the disk had room for $want"
    cmp -s -n "$size" "$sent" "$file" ||
        e2e_fail "$BY $name: $file is not what was sent: $(cmp -n "$size" "$sent" "$file" 2>&1 | head -1)"
}

# After the failure the program still answers keys and shows the traffic:
# the flood's last line arrives, the key level changes, Alt-X ends it well.
check_alive() {
    local name=$1
    [ -z "$2" ] || e2e_wait_text "$(printf 'L%05d' "$LINES")" 60
    e2e_capture | grep -qE "There has been a DOS error in|Error Code #" &&
        e2e_fail "$BY $name: the failure was reported again"
    local lev
    lev=$(e2e_capture | grep -o 'Lev# [123]' | tail -1)
    e2e_send F10
    e2e_wait_gone "$lev"
    term_exit_ok "$BY $name"
}

case_log() {
    rm -f "$SMALL/TALVORN.LOG"
    local want
    want=$(room)
    start_flood
    term_log_on
    touch "$E2E_TMP/go"
    e2e_wait_text "There has been a DOS error in" 60
    e2e_wait_text "your disk/file status."
    e2e_capture | grep -qF "LogF" && e2e_fail "$BY log: the log still shows as running after the failure"
    e2e_send Escape
    e2e_wait_gone "There has been a DOS error in"
    check_alive log flood
    check_prefix log "$WANT" "$SMALL/TALVORN.LOG" "$want"
}

# Level-2 F6, ITEM, a name, an expected size of 0: runs until the disk is full.
case_rx() {
    local name=$1 item=$2 title=$3 want
    # The log that filled the disk before goes: the receive has room to fill.
    rm -f "$SMALL/rx.dat" "$SMALL/rx.dat.part" "$SMALL/TALVORN.LOG"
    want=$(room)
    start_flood
    term_transfer F6 "$item" rx.dat
    e2e_wait_text "File Size:"
    e2e_send Enter
    e2e_wait_text "$title"
    touch "$E2E_TMP/go"
    e2e_wait_text "Error Code # -1" 60
    e2e_capture | grep -qF "File transfer completed." && e2e_fail "$BY $name: a failed receive was reported completed"
    e2e_send Escape
    e2e_wait_gone "Error Code #"
    check_alive "$name" flood
    # A failed receive keeps what came beside the name, not under it.
    [ ! -e "$SMALL/rx.dat" ] || e2e_fail "$BY $name: a failed receive made rx.dat itself"
    check_prefix "$name" "$WANT" "$SMALL/rx.dat.part" "$want"
}

_said() { grep -qaF -- "$1" "$E2E_TMP/station.log"; }

# The station's sx sends more than fits; level-2 F6, 4 receives it.
case_xmodem() {
    local want
    rm -f "$SMALL/got.bin" "$SMALL/got.bin.part" "$SMALL/rx.dat.part" "$SMALL/TALVORN.LOG"
    want=$(room)
    df_start
    python3 "$SRC/tools/station/station.py" --device "$E2E_TMP/line" --once --dir "$STATION" \
        2>"$E2E_TMP/station.log" &
    PEER_PID=$!
    term_ready
    e2e_wait_text "TALVORN TEST STATION" 15
    e2e_wait_gone "WAIT" 15
    e2e_type "sx big.bin"
    e2e_send Enter
    e2e_wait_text "start your XMODEM receive now"
    term_transfer F6 4 got.bin
    e2e_wait_text "Error Code #" 120
    local screen
    screen=$(e2e_capture)
    grep -qF "Download Complete" <<<"$screen" && e2e_fail "$BY xmodem: a short file was reported complete"
    grep -qF "File transfer completed." <<<"$screen" && e2e_fail "$BY xmodem: a failed receive was reported completed"
    grep -qE "Error Writing to|ERROR Closing File" <<<"$screen" || e2e_fail "$BY xmodem: the write failure was not named"
    e2e_send Escape
    e2e_wait_gone "Error Code #"
    # sx gives up on the cancel; the station says so and goes on serving.
    _e2e_until 60 _said "sx ended with" || e2e_fail "$BY xmodem: sx never ended ($(cat "$E2E_TMP/station.log"))"
    e2e_wait_text "SX big.bin FAILED" 20
    check_alive xmodem
    [ ! -e "$SMALL/got.bin" ] || e2e_fail "$BY xmodem: a failed receive made got.bin itself"
    check_prefix xmodem "$STATION/big.bin" "$SMALL/got.bin.part" "$want"
}

# Every case on one small disk: HOW it is small (tmpfs, fsize), and its folder.
run_cases() {
    BY=$1
    SMALL=$2
    cp "$E2E_TMP/talvorn.ini" "$SMALL/talvorn.ini" || exit 1
    case_log
    case_rx ascii 1 "ASCII Receive File"
    case_rx binary 3 "Pure BINARY Receive Operation"
    case_xmodem
    tried="$tried $BY"
}

tried=
mkdir -p "$MOUNT" "$E2E_TMP/limited" || exit 1
if mount -t tmpfs -o size=64k tmpfs "$MOUNT" 2>/dev/null; then
    MOUNTED=1
    run_cases tmpfs "$MOUNT"
else
    echo "terminal_diskfull: no tmpfs can be mounted here; the file size limit alone stands for a full disk" >&2
fi
run_cases fsize "$E2E_TMP/limited"
e2e_pass "full disk by${tried}: the disk log, ASCII, binary and XMODEM receives keep what fitted, tell the operator, go on"
