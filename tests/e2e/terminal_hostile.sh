#!/bin/bash
# A hostile remote: every sequence of tests/e2e/hostile.txt comes from the
# line. None may reach the host terminal raw (tmux's pane title, clipboard
# buffers and modes stay as they were), the host terminal never answers on
# the line (the station gets only what the operator types), and the screen
# keeps its frame: window borders, title and key labels.
BUILD=$(cd "${1:?usage: terminal_hostile.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_hostile.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_hostile

MODES='#{pane_title}|#{alternate_on}|#{cursor_flag}|#{insert_flag}|#{keypad_cursor_flag}|#{keypad_flag}|#{mouse_any_flag}|#{mouse_button_flag}|#{mouse_standard_flag}|#{mouse_sgr_flag}|#{origin_flag}|#{wrap_flag}|#{pane_width}x#{pane_height}|#{scroll_region_upper},#{scroll_region_lower}'

FAILURES=()
note() { FAILURES+=("$*"); }

# The rows that make the frame: the receive window's top and bottom border
# and the two rows of key labels, and the border column of every row between.
frame() {
    local r row
    e2e_row 0
    for r in $(seq 1 21); do
        row=$(e2e_row "$r")
        printf '%s%s\n' "${row:0:1}" "${row: -1}"
    done
    e2e_row 22
    e2e_row 23
    e2e_row 24
}

# attack LABEL [TALVORN ARGS...]
attack() {
    local label=$1 n=0 line
    shift
    term_start "$@"
    term_peer
    term_ready
    term_peer_ready
    term_macro_done
    # tmux takes OSC 52 into its paste buffers only with this on.
    _e2e_tmux set -g set-clipboard on
    local modes frame0 heard0
    modes=$(e2e_pane "$MODES")
    frame0=$(frame)
    heard0=$(stat -c %s "$E2E_TMP/line.out")
    while IFS= read -r line; do
        case $line in '#'* | '') continue ;; esac
        term_say "$line"
        n=$((n + 1))
    done <"$SRC/tests/e2e/hostile.txt"
    # Twice, 9 bytes apart: in the hex view's rows of 16 one of them stands
    # whole in a row.
    term_say '\r\nALL SENT ALL SENT\r\n'
    e2e_wait_text "ALL SENT" 20
    # An answer of the host terminal would come back as keys ahead of the
    # operator's own key, which takes the same road: once that key is on the
    # line, it must be all that went out.
    e2e_type "k"
    term_heard "k"
    [ "$(tail -c +$((heard0 + 1)) "$E2E_TMP/line.out")" = "k" ] ||
        note "$label: the line carried an answer: $(tail -c +$((heard0 + 1)) "$E2E_TMP/line.out" | od -c | head -3)"
    [ "$(e2e_pane "$MODES")" = "$modes" ] ||
        note "$label: the pane's title or modes changed: '$(e2e_pane "$MODES")', were '$modes'"
    [ -z "$(_e2e_tmux list-buffers 2>/dev/null)" ] ||
        note "$label: the clipboard was set: $(_e2e_tmux list-buffers)"
    [ "$(frame)" = "$frame0" ] || note "$label: the frame of the screen changed:
$(e2e_capture)"
    term_exit_ok "$label" note
    rm -f "$E2E_TMP/line.out.ready"
    : >"$E2E_TMP/line.out"
    echo "$label: $n attacks sent"
}

# The sample shows received control bytes as highlighted glyphs.
attack "highlighting on"
# Without highlighting they are not shown at all.
term_ini_line 2 "15,1,1,0,0,0,0,0,0,0,10,3,1,1,1,1,200,0,0"
attack "highlighting off"
# Word wrap at column 40 (the sample arms every alert).
term_ini_line 2 "15,1,1,1,0,0,0,40,0,0,10,3,1,1,1,1,200,0,0"
attack "wrap and alerts"
# The ANSI display draws what it reads of the sequences into the receive
# window; nothing of them may reach further, the same.
attack "ANSI display" --ansi
attack "ANSI and UTF-8 display" --ansi --utf8
# The hex view shows every byte as figures and dots; nothing acts.
attack "hex display" --hex

if [ ${#FAILURES[@]} -gt 0 ]; then
    printf '%s\n' "${FAILURES[@]}" >&2
    e2e_fail "${#FAILURES[@]} check(s) failed"
fi
e2e_pass "hostile sequences from the line reach neither the host terminal nor the line"
