# Shared steps of the terminal's end-to-end scripts (tests/e2e/terminal_*.sh):
# talvorn in tmux on a pty link, with a small remote station on the other
# side (terminal_peer.py) that logs what it gets and sends what it is told.
#
#   . "$SRC/tests/e2e/terminal_common.bash"
#   term_init NAME                  e2e_init, the sample talvorn.ini in $E2E_TMP, $TV
#   term_start [ARGS...]            talvorn ARGS on the link, stderr into $E2E_TMP/stderr,
#                                   with the wiring of TERM_WIRING (VAR=VALUE each) added
#   term_peer                       the station on the link ($E2E_TMP/line.out gets the bytes)
#   term_peer_ready                 until the station has the line open
#   term_macro_done                 until the sample's start-up macro (help) has gone out
#   term_ready                      the about screen closed, until the main screen shows
#   term_say TEXT                   the station sends TEXT (\r, \n, \x1b escapes)
#   term_heard TEXT [SECONDS]       until the station has received TEXT
#   term_transfer KEY ITEM NAME     level 2, a transfer key, its menu item and a file name
#   term_flood_peer LINES           the flooding station (flood_peer.py) on the line
#   term_log_on                     level 2, F1, Enter: the disk log runs under its default name
#   term_start_log                  Enter on the start-up log prompt, until level 1 shows
#   term_exit_ok WHAT [REPORT]      Alt-X, yes, status 0; then the station is waited for
#   term_pid                        talvorn's process id
#   term_cpu_ticks                  its user + system CPU time in clock ticks
#   term_ini_line N TEXT            replaces line N of $E2E_TMP/talvorn.ini
#   term_signal_cmd SIG             the pane's command for a signal case (GONE: the terminal goes)
#   term_signal_pid                 talvorn's process id in such a pane
#   term_hup_status                 true once a GONE case's exit status is in $E2E_TMP/hup.status

. "$SRC/tests/e2e/lib.sh"

TV=
PEER_PID=
TERM_WIRING=()

term_init() {
    e2e_init "$1"
    e2e_need python3
    TV=$BUILD/talvorn
    [ -x "$TV" ] || e2e_fail "$TV is missing: build the talvorn target"
    cp "$SRC/samples/talvorn.ini" "$E2E_TMP/talvorn.ini"
    mkfifo "$E2E_TMP/cmds"
    : >"$E2E_TMP/line.out"
    trap '_term_cleanup' EXIT
}

_term_cleanup() {
    [ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null
    _e2e_cleanup
}

term_ini_line() {
    local n=$1 text=$2
    awk -v n="$n" -v t="$text" 'NR == n { printf "%s\r\n", t; next } { print }' \
        "$E2E_TMP/talvorn.ini" >"$E2E_TMP/ini.new" && mv "$E2E_TMP/ini.new" "$E2E_TMP/talvorn.ini"
}

term_start() {
    local cmd w wired=()
    cmd=$(printf '%q ' "$TV" "$@")
    for w in "${TERM_WIRING[@]}"; do wired+=(-e "$w"); done
    e2e_start -e "TALVORN_COM1=pty:$E2E_TMP/line" -e TALVORN_SOUND=off -e "TALVORN_PRN=$E2E_TMP/prn" \
        "${wired[@]}" \
        -- bash -c "exec $cmd 2>$(printf %q "$E2E_TMP/stderr")"
}

term_peer() {
    python3 "$SRC/tests/e2e/terminal_peer.py" "$E2E_TMP/line" "$E2E_TMP/line.out" "$E2E_TMP/cmds" \
        2>>"$E2E_TMP/peer.err" &
    PEER_PID=$!
}

_term_peer_up() { [ -f "$E2E_TMP/line.out.ready" ]; }

term_peer_ready() {
    _e2e_until 20 _term_peer_up || e2e_fail "the station never opened the line ($(cat "$E2E_TMP/peer.err"))"
}

# The sample settings' start-up macro types "help" as the program starts; what
# the station sends before it is done would land between its characters.
term_macro_done() {
    term_heard $'help\r' 15
    e2e_wait_gone "WAIT" 10
}

term_ready() {
    e2e_skip_about
    e2e_wait_text "Lev# 1" 15
}

# Level 2, then a transfer key (F5 sends, F6 receives), menu item ITEM and
# the file name NAME: what every transfer by the keys starts with.
term_transfer() {
    local key=$1 item=$2 name=$3
    e2e_send F10
    e2e_wait_text "Lev# 2"
    e2e_send "$key"
    e2e_wait_text "$item - "
    e2e_send "$item"
    e2e_wait_text "File Name:"
    e2e_type "$name"
    e2e_send Enter
}

_term_flood_up() { [ -f "$E2E_TMP/report.ready" ]; }

# The flooding station (flood_peer.py) on the line of a talvorn already
# started: LINES lines once $E2E_TMP/go appears, its report in
# $E2E_TMP/report. Returns once the start-up macro has played.
term_flood_peer() {
    python3 "$SRC/tests/e2e/flood_peer.py" "$E2E_TMP/line" "$E2E_TMP/go" "$1" "$E2E_TMP/report" \
        2>>"$E2E_TMP/peer.err" &
    PEER_PID=$!
    term_ready
    _e2e_until 20 _term_flood_up || e2e_fail "the station never opened the line ($(cat "$E2E_TMP/peer.err"))"
    e2e_wait_gone "WAIT" 15
}

# From level 1: level 2, F1, Enter on the log name prompt, until "LogF"
# shows the disk log running under its default name. Leaves level 2 on.
term_log_on() {
    e2e_send F10
    e2e_wait_text "Lev# 2"
    e2e_send F1
    e2e_wait_text "Log Name, 'CR' defaults:"
    e2e_send Enter
    e2e_wait_text "LogF"
}

# The sample settings ask for the disk log's name as the program starts:
# Enter takes the default, then the main screen shows at level 1.
term_start_log() {
    e2e_wait_text "Log Name, 'CR' defaults:" 15
    e2e_send Enter
    e2e_wait_text "Lev# 1" 15
}

# Alt-X, yes: talvorn must end with status 0 (WHAT names the case in the
# failure, which goes to REPORT, e2e_fail unless told); then the station
# started as PEER_PID is waited for.
term_exit_ok() {
    local report=${2:-e2e_fail}
    e2e_send M-x
    e2e_wait_text "Wish to EXIT?  (Y,n)"
    e2e_send y
    e2e_wait_exit 15
    [ "$E2E_STATUS" = 0 ] || "$report" "$1: talvorn ended with status $E2E_STATUS"
    wait "$PEER_PID" 2>/dev/null
    PEER_PID=
}

term_say() {
    printf '%s\n' "$1" >"$E2E_TMP/cmds"
}

_term_has() { grep -qaF -- "$1" "$E2E_TMP/line.out"; }

term_heard() {
    _e2e_until "${2:-10}" _term_has "$1" ||
        e2e_fail "the station never received '$1' (got: $(od -c "$E2E_TMP/line.out" | head -5))"
}

term_pid() {
    pgrep -P "$(e2e_pane '#{pane_pid}')" -x talvorn
}

term_cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# GONE: the terminal itself goes (its tmux session is closed), and the
# kernel's SIGHUP comes with a tty that takes no more output. The shell
# around talvorn outlives the hang-up to keep its exit status; talvorn sets
# its own handler, so the ignored SIGHUP it inherits changes nothing.
term_signal_cmd() {
    local tv err
    tv=$(printf %q "$TV")
    err=$(printf %q "$E2E_TMP/stderr")
    if [ "$1" = GONE ]; then
        local st
        st=$(printf %q "$E2E_TMP/hup.status")
        echo "trap '' HUP; $tv 2>$err; echo \$? >$st.new; mv $st.new $st"
    else
        echo "exec $tv 2>$err"
    fi
}

term_hup_status() { [ -s "$E2E_TMP/hup.status" ]; }

# talvorn is the pane's child, or its grandchild under the shell of GONE.
term_signal_pid() {
    local sh
    sh=$(pgrep -P "$(e2e_pane '#{pane_pid}')")
    pgrep -x talvorn -P "$(e2e_pane '#{pane_pid}')${sh:+,${sh//$'\n'/,}}"
}
