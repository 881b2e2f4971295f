#!/bin/bash
# colorset in a real terminal: the prompt at the top, the reply read from the
# keyboard (or from a redirected standard input), "Color On " at the left of
# the bottom line in foreground + 16 x background with the cursor right after
# it, status 0, and all of it still on the terminal after the program ended.
BUILD=$(cd "${1:?usage: colorset.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: colorset.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/lib.sh"
e2e_init colorset
e2e_need python3

CS=$BUILD/colorset
[ -x "$CS" ] || e2e_fail "$CS is missing: build the colorset target"
PROMPT="Enter foreground,background  color numbers ( 1-8)"

# Reads a colour capture on stdin and prints "FG BG" (ANSI colour numbers,
# bold counted as bright) for each of columns FIRST..LAST of row ROW.
CELLS_PY=$(cat <<'EOF'
import re, sys
row, first, last = map(int, sys.argv[1:4])
fg, bg, bold = 7, 0, False
out = []
for r, line in enumerate(sys.stdin.read().split("\n")):
    col = 0
    for tok in re.split(r"(\x1b\[[0-9;]*m)", line):
        if tok.startswith("\x1b["):
            codes = [int(c) if c else 0 for c in tok[2:-1].split(";")]
            i = 0
            while i < len(codes):
                c = codes[i]
                if c == 0: fg, bg, bold = 7, 0, False
                elif c == 1: bold = True
                elif c == 22: bold = False
                elif 30 <= c <= 37: fg = c - 30
                elif c == 39: fg = 7
                elif 40 <= c <= 47: bg = c - 40
                elif c == 49: bg = 0
                elif 90 <= c <= 97: fg = c - 90 + 8
                elif 100 <= c <= 107: bg = c - 100 + 8
                elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                    if c == 38: fg = codes[i + 2]
                    else: bg = codes[i + 2]
                    i += 2
                i += 1
            continue
        for ch in tok:
            if r == row and first <= col <= last:
                f = fg + 8 if bold and fg < 8 else fg
                out.append("%d %d" % (f, bg))
            col += 1
print("\n".join(out))
EOF
)
cells() { python3 -c "$CELLS_PY" "$@"; }

# Row N without its trailing blanks.
row_text() { e2e_row "$1" | sed 's/ *$//'; }

# True when the bottom row is "Color On " and blanks.
bottom_row_ok() {
    local r
    r=$(e2e_row 24)
    [ "${r:0:9}" = "Color On " ] && [ -z "$(printf %s "${r:9}" | tr -d ' ')" ]
}

# REPLY as typed, the ANSI colours "Color On " must show in, and the TERM.
check_reply() {
    local reply=$1 want=$2 term=$3 label="reply '$1', TERM=$3"
    e2e_start -t "$term" -- "$CS"
    e2e_wait_text "$PROMPT"
    e2e_type "$reply"
    e2e_send Enter
    e2e_wait_exit 10
    [ "$E2E_STATUS" = 0 ] || e2e_fail "$label: status $E2E_STATUS"
    sleep 0.2
    [ "$(row_text 0)" = "$PROMPT" ] || e2e_fail "$label: the prompt is not on the top row"
    [ "$(row_text 1)" = "$reply" ] || e2e_fail "$label: the reply is not on the second row"
    bottom_row_ok || e2e_fail "$label: the bottom row is '$(row_text 24)'"
    [ "$(e2e_cursor)" = "24 9" ] || e2e_fail "$label: the cursor is at $(e2e_cursor), want 24 9"
    local got
    got=$(e2e_capture_colour | cells 24 0 8 | sort -u)
    [ "$got" = "$want" ] || e2e_fail "$label: 'Color On ' shows in colours '$got', want '$want'"
    [ "$(e2e_pane '#{alternate_on} #{cursor_flag}')" = "0 1" ] ||
        e2e_fail "$label: alternate screen or hidden cursor after the end"
    e2e_tty_restored || e2e_fail "$label: the tty modes were not given back"
    # Nothing printed the prompt again below the result.
    [ "$(e2e_capture | grep -cF "$PROMPT")" = 1 ] || e2e_fail "$label: the prompt shows twice"
}

check_reply "7,1" "7 4" screen          # attribute 17h: light grey on blue
check_reply "15,0" "15 0" screen        # attribute 0Fh: white on black
check_reply "15,0" "15 0" xterm-256color
check_reply "1,8" "4 8" xterm-256color  # attribute 81h: the top bit is a bright background
check_reply "x" "7 0" screen            # no numbers: light grey on black, still a normal end
check_reply "2" "2 0" screen            # one number: the background stays black

# The reply from a redirected standard input.
printf '7,1\n' >"$E2E_TMP/reply"
e2e_start -- bash -c '"$0" <"$1"' "$CS" "$E2E_TMP/reply"
e2e_wait_exit 10
[ "$E2E_STATUS" = 0 ] || e2e_fail "redirected input: status $E2E_STATUS"
sleep 0.2
bottom_row_ok || e2e_fail "redirected input: the bottom row is '$(row_text 24)'"
[ "$(e2e_capture_colour | cells 24 0 8 | sort -u)" = "7 4" ] ||
    e2e_fail "redirected input: the reply was not used"
[ "$(e2e_cursor)" = "24 9" ] || e2e_fail "redirected input: the cursor is at $(e2e_cursor)"

# An empty standard input ends normally too.
e2e_start -- bash -c '"$0" </dev/null' "$CS"
e2e_wait_exit 10
[ "$E2E_STATUS" = 0 ] || e2e_fail "empty input: status $E2E_STATUS"

e2e_pass "prompt, 'Color On ' in the chosen colours, cursor after it, kept after the end"
