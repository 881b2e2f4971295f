#!/bin/bash
# The terminal's keys become BIOS key words under TERM screen and
# xterm-256color: tmux presses each key as a person would, keyprobe logs what
# the terminal backend made of it. Also checked on the way: the glyphs and
# colours drawn, the request to enlarge a small terminal and the redraw after
# it, a child program, the Linux console's own strings (TERM=linux), idle
# CPU, and the terminal given back after Ctrl-] Ctrl-], a signal and a crash.
BUILD=$(cd "${1:?usage: keys.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: keys.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/lib.sh"
e2e_init keys

PROBE=$BUILD/keyprobe
[ -x "$PROBE" ] || e2e_fail "$PROBE is missing: build the keyprobe target"

# tmux key name, then the key word it must become.
KEYS=()
for i in 1 2 3 4 5 6 7 8 9 10; do
    KEYS+=("F$i" "$(printf %04X $((0x3B00 + (i - 1) * 256)))")
    KEYS+=("S-F$i" "$(printf %04X $((0x5400 + (i - 1) * 256)))")
    KEYS+=("C-F$i" "$(printf %04X $((0x5E00 + (i - 1) * 256)))")
    KEYS+=("M-F$i" "$(printf %04X $((0x6800 + (i - 1) * 256)))")
done
KEYS+=(
    M-a 1E00 M-c 2E00 M-q 1000 M-x 2D00 M-z 2C00 M-m 3200 M-p 1900 M-l 2600
    M-A 1E00 M-1 7800 M-0 8100 M-= 8300
    Up 4800 Down 5000 Left 4B00 Right 4D00 Home 4700 End 4F00
    PPage 4900 NPage 5100 IC 5200 DC 5300
    C-Left 7300 C-Right 7400 C-End 7500 C-NPage 7600 C-Home 7700 C-PPage 8400
    C-Up 8D00 C-Down 9100
    BTab 0F00 Enter 1C0D Escape 011B BSpace 0E08 Tab 0F09
    C-a 1E01 C-c 2E03 C-h 0E08 C-q 1011 C-s 1F13 C-x 2D18 C-z 2C1A
    a 1E61 Z 2C5A 1 0231 '!' 0221 Space 3920
)

KEYS_UTF8=(é 0082 ß 00E1 '─' 00C4)

# The code page chart keyprobe draws at rows 3-10, in a UTF-8 locale and outside one.
CHART_00='00   ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼'
CHART_C0='C0  └┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀'
ASCII_00='00   oOv***.#o#mfdd*><|!PS_|^v><L-^v'
ASCII_C0='C0  ++++-++++++++-+++++++++++++#####'

FAILURES=()
note() { FAILURES+=("$*"); }

key_count() { grep -c '^KEY ' "$1" 2>/dev/null; }
has_keys() { [ "$(key_count "$1")" -ge "$2" ]; }

# Presses each key and compares what was logged for it.
press_all() {
    local log=$1 label=$2
    shift 2
    local n i key want got
    n=$(key_count "$log")
    while [ $# -ge 2 ]; do
        key=$1 want=$2
        shift 2
        e2e_send "$key"
        if ! _e2e_until 3 has_keys "$log" $((n + 1)); then
            note "$label: $key gave no key word (want $want)"
            continue
        fi
        got=$(grep '^KEY ' "$log" | tail -n +$((n + 1)) | awk '{print $2}' | tr '\n' ' ')
        got=${got% }
        n=$(key_count "$log")
        [ "$got" = "$want" ] || note "$label: $key gave $got, want $want"
    done
}

# start_probe LOG [e2e_start options]; keyprobe's own options in PROBE_ARGS.
PROBE_ARGS=()
start_probe() {
    local log=$1
    shift
    e2e_start "$@" -- "$PROBE" "${PROBE_ARGS[@]}" "$log"
    e2e_wait_file "$log" READY
    e2e_wait_text "keyprobe: every key"
    PID=$(awk '/^READY/ {print $2}' "$log")
}

check_row() {
    local label=$1 row=$2 want=$3 got
    got=$(e2e_row "$row")
    [ "${got:0:${#want}}" = "$want" ] || note "$label: row $row is '$got', want '$want'"
}

cpu_ticks() {
    local stat
    stat=$(cat "/proc/$1/stat") || return 1
    stat=${stat##*) }
    awk '{print $12 + $13}' <<<"$stat"
}

check_idle_cpu() {
    local hz t0 t1 secs=3
    hz=$(getconf CLK_TCK)
    t0=$(cpu_ticks "$PID") || { note "keyprobe ($PID) is gone"; return; }
    sleep $secs
    t1=$(cpu_ticks "$PID") || { note "keyprobe ($PID) is gone"; return; }
    # Under 1% of one core: fewer than secs * hz / 100 ticks.
    [ $(((t1 - t0) * 100)) -lt $((secs * hz)) ] ||
        note "idle keyprobe used $((t1 - t0)) ticks of $((secs * hz)) in ${secs}s"
    echo "idle CPU: $((t1 - t0)) clock ticks in ${secs}s (CLK_TCK $hz)"
}

check_given_back() {
    local label=$1
    e2e_wait_exit 10
    [ "$E2E_STATUS" = 0 ] || note "$label: keyprobe ended with status $E2E_STATUS"
    e2e_tty_restored || note "$label: the tty modes were not given back"
    local flags
    flags=$(e2e_pane '#{alternate_on} #{cursor_flag} #{keypad_cursor_flag} #{keypad_flag}')
    [ "$flags" = "0 1 0 0" ] ||
        note "$label: alternate screen, cursor shown, keypad modes are '$flags', want '0 1 0 0'"
}

# ---- TERM=screen: every key, colours (8: bold for bright), idle CPU, Ctrl-] Ctrl-] ends
log=$E2E_TMP/screen.log
start_probe "$log" -t screen
check_row screen 3 "$CHART_00"
check_row screen 9 "$CHART_C0"
e2e_capture_colour | head -n 1 | grep -q $'\e\\[1m.*\e\\[37m.*\e\\[44m\\|\e\\[1;37;44m' ||
    note "screen: the title is not bold white on blue"
press_all "$log" screen "${KEYS[@]}" "${KEYS_UTF8[@]}"
check_idle_cpu
e2e_send C-] C-]
e2e_wait_file "$log" END
check_given_back screen

# ---- TERM=xterm-256color: every key, 16 colours, a small terminal, SIGTERM ends
log=$E2E_TMP/xterm.log
child="stty -g >$E2E_TMP/child.stty; echo; echo CHILD RAN; read -r line; echo \"\$line\" >$E2E_TMP/child.line"
PROBE_ARGS=(--exec "$child")
start_probe "$log" -t xterm-256color -e "COMSPEC=/bin/sh"
PROBE_ARGS=()
e2e_capture_colour | head -n 1 | grep -q $'\e\\[97m.*\e\\[44m\\|\e\\[97;44m' ||
    note "xterm-256color: the title is not bright white on blue"
press_all "$log" xterm-256color "${KEYS[@]}" "${KEYS_UTF8[@]}"

# A child program gets the terminal as the shell had it and gives it back.
e2e_send F12
e2e_wait_text "CHILD RAN"
[ "$(e2e_pane '#{alternate_on}')" = 0 ] || note "the child ran on the alternate screen"
cmp -s "$E2E_TMP/child.stty" "$E2E_TMP/stty.before" || note "the child did not get the tty modes"
e2e_type "typed to the child"
e2e_send Enter
e2e_wait_file "$log" "CHILD 0"
e2e_wait_text "keyprobe: every key"
[ "$(e2e_pane '#{alternate_on}')" = 1 ] || note "back from the child, not on the alternate screen"
grep -qx "typed to the child" "$E2E_TMP/child.line" 2>/dev/null || note "the child did not get its line"
press_all "$log" "after the child" F1 3B00 M-x 2D00
check_row "after the child" 3 "$CHART_00"

e2e_resize 100 20
e2e_wait_text "TALVORN II needs a terminal of at least 80 x 25; this one is 100x20. Please enlarge it."
e2e_resize 60 30
e2e_wait_text "TALVORN II needs 80 x 25; this is 60x30. Please enlarge."
e2e_resize 80 25
e2e_wait_text "keyprobe: every key"
check_row "after the resize" 3 "$CHART_00"
kill -TERM "$PID"
e2e_wait_file "$log" END
grep -q '^KEY 0000$' "$log" || note "SIGTERM did not arrive as Ctrl-Break (KEY 0000)"
check_given_back xterm-256color

# ---- outside a UTF-8 locale: ASCII stand-ins, high characters dropped
log=$E2E_TMP/ascii.log
start_probe "$log" -t xterm-256color -e LC_ALL=C
check_row ascii 3 "$ASCII_00"
check_row ascii 9 "$ASCII_C0"
check_row ascii 12 "+--------------------+"
press_all "$log" ascii F1 3B00 a 1E61
kill -HUP "$PID"
e2e_wait_file "$log" END
check_given_back ascii

# ---- TERM=linux: the console's own strings, raw, as its keyboard sends them
hex() { printf '%s' "$1" | od -An -tx1 | tr -s ' \n' '  '; }
press_raw() {
    local log=$1 label=$2 n bytes want got
    shift 2
    while [ $# -ge 2 ]; do
        bytes=$1 want=$2
        shift 2
        n=$(key_count "$log")
        # shellcheck disable=SC2046
        e2e_send -H $(hex "$bytes")
        if ! _e2e_until 3 has_keys "$log" $((n + 1)); then
            note "$label: $(hex "$bytes") gave no key word (want $want)"
            continue
        fi
        got=$(grep '^KEY ' "$log" | tail -n +$((n + 1)) | awk '{print $2}' | tr '\n' ' ')
        [ "${got% }" = "$want" ] || note "$label: $(hex "$bytes") gave ${got% }, want $want"
    done
}
log=$E2E_TMP/linux.log
start_probe "$log" -t linux
press_raw "$log" linux \
    $'\e[[A' 3B00 $'\e[[E' 3F00 $'\e[17~' 4000 $'\e[23~' 5400 $'\e[24~' 5500 \
    $'\e[25~' 5600 $'\e[34~' 5D00 $'\e\t' 0F00 $'\e[1~' 4700 $'\e[4~' 4F00 $'\e[A' 4800
kill -TERM "$PID"
e2e_wait_file "$log" END
check_given_back linux

# ---- a crash: the terminal is given back on the way down
log=$E2E_TMP/crash.log
PROBE_ARGS=(--crash)
start_probe "$log" -t xterm-256color
PROBE_ARGS=()
e2e_send F11
e2e_wait_exit 10
[ "$E2E_STATUS" -gt 128 ] || note "crash: keyprobe ended with status $E2E_STATUS, want a signal"
e2e_tty_restored || note "crash: the tty modes were not given back"
[ "$(e2e_pane '#{alternate_on} #{cursor_flag} #{keypad_cursor_flag}')" = "0 1 0" ] ||
    note "crash: alternate screen, cursor, keypad mode were not given back"

if [ ${#FAILURES[@]} -gt 0 ]; then
    printf '%s\n' "${FAILURES[@]}" >&2
    e2e_fail "${#FAILURES[@]} check(s) failed"
fi
e2e_pass "$((${#KEYS[@]} / 2)) keys under screen and xterm-256color, the console's strings, glyphs, colours, resize, child program, idle CPU, exits"
