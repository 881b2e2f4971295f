# Helpers for end-to-end tests: the real binaries in a private tmux server,
# driven and read the way a person at the terminal would.
#
#   . "$SOURCE_DIR/tests/e2e/lib.sh"
#   e2e_init NAME                     private tmux socket, scratch dir $E2E_TMP, clean-up on exit
#   e2e_need TOOL...                  fails the test when a tool it runs is not installed
#   e2e_start [opts] -- COMMAND ARGS  COMMAND in a fresh session (see below)
#   e2e_send KEY...                   tmux send-keys: F1, S-F1, C-a, M-x, Enter, Escape, BSpace, ...
#   e2e_type TEXT                     TEXT as typed, character by character
#   e2e_wait_text TEXT [SECONDS]      until the pane shows TEXT (a fixed string); fails on time-out
#   e2e_wait_gone TEXT [SECONDS]      until it no longer does
#   e2e_wait_file FILE TEXT [SECONDS] until FILE has a line containing TEXT
#   e2e_wait_exit [SECONDS]           until COMMAND ended; its exit status into E2E_STATUS
#   e2e_skip_about                    until talvorn's about screen shows, then ESC closes it
#   e2e_capture                       the pane as plain text, one line per row
#   e2e_capture_colour                the same with escape sequences for colours and attributes
#   e2e_row N                         row N of the pane (0 = top), trailing blanks kept
#   e2e_cursor                        "ROW COL" of the pane's cursor
#   e2e_pane FORMAT                   a tmux format for the pane: '#{cursor_flag}', '#{alternate_on}' ...
#   e2e_tty_restored                  true when COMMAND left the tty modes as it found them
#   e2e_resize COLS ROWS              resize the pane (the program gets SIGWINCH)
#   e2e_kill                          end the session
#   e2e_fail MESSAGE                  MESSAGE and the pane on stderr, exit 1
#   e2e_pass [MESSAGE]                "PASS", exit 0
#
# e2e_start options: -x COLS, -y ROWS (default 80 x 25), -t TERM (default
# screen, tmux's own), -d DIR (working directory, default $E2E_TMP),
# -e VAR=VALUE (repeatable). Tests run in the C.UTF-8 locale; give
# -e LC_ALL=C for a program that should run outside it. After COMMAND ends
# the pane keeps its last screen (nothing else is drawn on it) until e2e_kill.
# The waits end the test through e2e_fail, so call them directly, not inside
# $( ). Set E2E_KEEP=1 to keep $E2E_TMP after the test.

E2E_NAME=
E2E_TMP=
E2E_SOCK=
E2E_CONF=
E2E_SESSION=main
E2E_STATUS=

export LANG=C.UTF-8
unset LC_ALL LC_CTYPE TMUX

_e2e_tmux() {
    tmux -L "$E2E_SOCK" -f "$E2E_CONF" "$@"
}

_e2e_cleanup() {
    if [ -n "$E2E_SOCK" ]; then
        _e2e_tmux kill-server >/dev/null 2>&1
        rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$E2E_SOCK"   # tmux leaves it behind
    fi
    if [ -n "$E2E_TMP" ] && [ -d "$E2E_TMP" ]; then
        if [ "${E2E_KEEP:-0}" = 1 ]; then
            echo "e2e: scratch files kept in $E2E_TMP" >&2
        else
            rm -rf "$E2E_TMP"
        fi
    fi
}

e2e_init() {
    E2E_NAME=${1:?e2e_init needs a test name}
    command -v tmux >/dev/null || { echo "FAIL: tmux is not installed (make deps installs it)" >&2; exit 1; }
    E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/talvorn-e2e-$E2E_NAME.XXXXXX") || exit 1
    E2E_SOCK="talvorn-e2e-$E2E_NAME-$$"
    E2E_CONF="$E2E_TMP/tmux.conf"
    cat >"$E2E_CONF" <<'EOF'
set -g status off
set -g exit-empty off
set -g remain-on-exit off
set -g history-limit 2000
set -g default-size 80x25
EOF
    trap _e2e_cleanup EXIT
    trap 'exit 130' INT TERM HUP
}

# A missing tool fails the test, never skips it: a run that passes has run
# everything.
e2e_need() {
    local t
    for t in "$@"; do
        command -v "$t" >/dev/null || e2e_fail "$t is not installed (make deps installs it)"
    done
}

e2e_start() {
    local cols=80 rows=25 term=screen dir=$E2E_TMP envs=() opt
    OPTIND=1
    while getopts "x:y:t:d:e:" opt; do
        case $opt in
        x) cols=$OPTARG ;;
        y) rows=$OPTARG ;;
        t) term=$OPTARG ;;
        d) dir=$OPTARG ;;
        e) envs+=("$OPTARG") ;;
        *) e2e_fail "e2e_start: unknown option" ;;
        esac
    done
    shift $((OPTIND - 1))
    [ "$1" = "--" ] && shift
    [ $# -gt 0 ] || e2e_fail "e2e_start: no command"
    e2e_kill
    rm -f "$E2E_TMP/status" "$E2E_TMP/stty.before" "$E2E_TMP/stty.after"
    local run="$E2E_TMP/run.sh" v
    {
        echo '#!/bin/bash'
        printf 'cd %q || exit 1\n' "$dir"
        printf 'export TERM=%q\n' "$term"
        for v in "${envs[@]}"; do printf 'export %q\n' "$v"; done
        printf 'stty -g >%q 2>/dev/null\n' "$E2E_TMP/stty.before"
        printf '%q ' "$@"
        echo
        printf 'echo $? >%q.new && mv %q.new %q\n' "$E2E_TMP/status" "$E2E_TMP/status" "$E2E_TMP/status"
        printf 'stty -g >%q.new 2>/dev/null; mv %q.new %q\n' "$E2E_TMP/stty.after" "$E2E_TMP/stty.after" "$E2E_TMP/stty.after"
        echo 'exec sleep 100000'
    } >"$run"
    # stty.after is written after status: wait for it before comparing. Like
    # status it appears whole: the redirection creates the file before stty
    # has written a byte, and on a busy machine that gap is long.
    _e2e_tmux new-session -d -s "$E2E_SESSION" -x "$cols" -y "$rows" "bash $(printf %q "$run")" ||
        e2e_fail "tmux could not start a session"
}

e2e_send() {
    _e2e_tmux send-keys -t "$E2E_SESSION" "$@"
}

e2e_type() {
    _e2e_tmux send-keys -t "$E2E_SESSION" -l -- "$1"
}

e2e_capture() {
    _e2e_tmux capture-pane -p -t "$E2E_SESSION"
}

e2e_capture_colour() {
    _e2e_tmux capture-pane -p -e -t "$E2E_SESSION"
}

e2e_row() {
    _e2e_tmux capture-pane -p -N -t "$E2E_SESSION" -S "$1" -E "$1"
}

e2e_pane() {
    _e2e_tmux display-message -p -t "$E2E_SESSION" "$1"
}

e2e_cursor() {
    e2e_pane '#{cursor_y} #{cursor_x}'
}

e2e_resize() {
    _e2e_tmux resize-window -t "$E2E_SESSION" -x "$1" -y "$2"
}

e2e_kill() {
    _e2e_tmux kill-session -t "$E2E_SESSION" >/dev/null 2>&1
    return 0
}

# Polls every 20 ms until "$@" succeeds or SECONDS (first argument) pass.
_e2e_until() {
    local tries=$(($1 * 50))
    shift
    while ! "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.02
    done
}

_e2e_shows() { e2e_capture | grep -qF -- "$1"; }
_e2e_lacks() { ! _e2e_shows "$1"; }
_e2e_file_has() { [ -f "$1" ] && grep -qF -- "$2" "$1"; }
_e2e_exited() { [ -f "$E2E_TMP/status" ]; }
_e2e_stty_done() { [ -f "$E2E_TMP/stty.after" ]; }

e2e_wait_text() {
    _e2e_until "${2:-10}" _e2e_shows "$1" || e2e_fail "the screen never showed '$1'"
}

e2e_wait_gone() {
    _e2e_until "${2:-10}" _e2e_lacks "$1" || e2e_fail "the screen still shows '$1'"
}

e2e_wait_file() {
    _e2e_until "${3:-10}" _e2e_file_has "$1" "$2" || e2e_fail "$1 never got a line with '$2'"
}

e2e_wait_exit() {
    _e2e_until "${1:-10}" _e2e_exited || e2e_fail "the program did not end"
    E2E_STATUS=$(cat "$E2E_TMP/status")
}

# A key closes the about screen at once; sent only once it shows, so that it
# neither waits its four seconds nor goes to the line as a typed ESC.
e2e_skip_about() {
    e2e_wait_text "The TALVORN II developers" 15
    e2e_send Escape
    e2e_wait_gone "The TALVORN II developers" 10
}

e2e_tty_restored() {
    _e2e_until 20 _e2e_stty_done || return 1
    [ -s "$E2E_TMP/stty.before" ] && cmp -s "$E2E_TMP/stty.before" "$E2E_TMP/stty.after"
}

e2e_fail() {
    {
        echo "FAIL ($E2E_NAME): $*"
        if [ -n "$E2E_SOCK" ] && _e2e_tmux has-session -t "$E2E_SESSION" 2>/dev/null; then
            echo "--- the pane:"
            e2e_capture
            echo "---"
        fi
    } >&2
    exit 1
}

e2e_pass() {
    echo "PASS ($E2E_NAME)${1:+: $1}"
    exit 0
}
