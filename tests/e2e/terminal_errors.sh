#!/bin/bash
# Start-up failures once the screen is gone: each leaves one line on
# standard error that names what failed and what to do, after the program's
# own settings messages, which stay as they are, and ends with status 1.
BUILD=$(cd "${1:?usage: terminal_errors.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_errors.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_errors
mkdir "$E2E_TMP/empty"
OUT=$E2E_TMP/out

# talvorn ARGS in DIR with standard output and error into one file, so that
# their order shows; the screen still goes to the pane through /dev/tty.
run_into_out() {
    local dir=$1 cmd
    shift
    cmd=$(printf '%q ' "$TV" "$@")
    e2e_start "${START_OPTS[@]}" -d "$dir" -e TALVORN_SOUND=off -e "TALVORN_COM1=pty:$E2E_TMP/line" \
        -e "XDG_CONFIG_HOME=$E2E_TMP/config" \
        -- bash -c "exec $cmd >$(printf %q "$OUT") 2>&1"
    e2e_wait_exit 20
    [ "$E2E_STATUS" = 1 ] || e2e_fail "$*: exit status $E2E_STATUS"
}

# want_lines LABEL LINE... : the output is exactly these lines, in order
# (each a fixed start of its line).
want_lines() {
    local label=$1 i=1
    shift
    [ "$(grep -c '' "$OUT")" = $# ] || e2e_fail "$label: output is '$(cat "$OUT")'"
    for want in "$@"; do
        [[ "$(sed -n "${i}p" "$OUT" | tr -d '\r')" == "$want"* ]] ||
            e2e_fail "$label: line $i is '$(sed -n "${i}p" "$OUT")', want '$want...'"
        i=$((i + 1))
    done
}

START_OPTS=()
run_into_out "$E2E_TMP/empty"
want_lines "no talvorn.ini" "Cannot find 'TALVORN.INI' file on default drive" \
    "talvorn: no settings file: looked for talvorn.ini, $E2E_TMP/config/talvorn/talvorn.ini and /etc/talvorn/talvorn.ini (copy the sample"

run_into_out "$E2E_TMP/empty" nosuch.ini
want_lines "missing named file" "Can not find optional initalization file on default drive" \
    "talvorn: cannot open the settings file nosuch.ini (check the name"

term_ini_line 1 "3, 9600, 8, 0, 1, 4096, 2048, 512, 1, 26, 0, 0, 1"
run_into_out "$E2E_TMP"
want_lines "refused value" " Port # must be 1 for com1: or 2 for com2:" "" " " \
    "talvorn: the settings file talvorn.ini was refused: Port # must be 1 for com1: or 2 for com2: (correct that value"
cp "$SRC/samples/talvorn.ini" "$E2E_TMP/talvorn.ini"

# A file one line short: refused, with its line count, before any value.
head -n 64 "$SRC/samples/talvorn.ini" >"$E2E_TMP/short.ini"
run_into_out "$E2E_TMP" short.ini
want_lines "64 lines" \
    "talvorn: the settings file short.ini was refused: it has 64 lines, and 65 are needed (each line"

# What is not a regular file is refused at once (a FIFO whose writer stays
# quiet would hold the read for ever), with the way to name a port (a
# character device is taken as the port's device).
mkfifo "$E2E_TMP/quiet.ini"
exec 7<>"$E2E_TMP/quiet.ini"
mkdir "$E2E_TMP/dir.ini"
for arg in quiet.ini dir.ini; do
    run_into_out "$E2E_TMP" "$arg"
    case $arg in
    quiet.ini) kind="a FIFO" ;;
    dir.ini) kind="a directory" ;;
    esac
    want_lines "$arg" "Can not find optional initalization file on default drive" \
        "talvorn: $arg is $kind, not a settings file (a settings file is a regular file; a port is named as the one argument or with --port: talvorn /dev/ttyUSB0)"
done
exec 7<&-

# A settings file in the user's configuration directory is named by its
# path when it is refused.
mkdir -p "$E2E_TMP/config/talvorn"
head -n 64 "$SRC/samples/talvorn.ini" >"$E2E_TMP/config/talvorn/talvorn.ini"
run_into_out "$E2E_TMP/empty"
want_lines "user's settings" "talvorn: the settings file $E2E_TMP/config/talvorn/talvorn.ini was refused: it has 64 lines"
rm -r "$E2E_TMP/config"

# Options refused before any screen: one line, status 1.
for bad in "--x:talvorn: unknown option --x (talvorn --help lists them)" \
    "-b 45:talvorn: --speed 45 is not a line speed (a number from 50 to 4000000, as --speed 115200)"; do
    # shellcheck disable=SC2086 # the options are split on purpose
    "$TV" ${bad%%:*} >"$OUT" 2>&1 </dev/null
    status=$?
    [ "$status" = 1 ] || e2e_fail "${bad%%:*}: exit status $status"
    want_lines "${bad%%:*}" "${bad#*:}"
done

# A terminal too small to show the screen: the line says so, after the
# settings message (nobody could read the screen's).
START_OPTS=(-x 60 -y 20)
run_into_out "$E2E_TMP/empty"
want_lines "small terminal" "Cannot find 'TALVORN.INI' file on default drive" \
    "talvorn: no settings file: looked for talvorn.ini" \
    "talvorn: the terminal was 60x20; talvorn needs at least 80x25 (enlarge the window"
START_OPTS=()

# A terminal that cannot place the cursor: refused before anything is drawn.
e2e_start -t dumb -d "$E2E_TMP" -- bash -c "exec $(printf %q "$TV") 2>$(printf %q "$OUT")"
e2e_wait_exit 10
[ "$E2E_STATUS" = 1 ] || e2e_fail "TERM=dumb: exit status $E2E_STATUS"
want_lines "TERM=dumb" "talvorn: this terminal (TERM=dumb) cannot place the cursor: set TERM"

# No terminal at all: no controlling tty, standard input and output not one.
setsid -w "$TV" </dev/null >"$E2E_TMP/stdout" 2>"$OUT"
status=$?
[ "$status" = 1 ] || e2e_fail "no terminal: exit status $status"
want_lines "no terminal" "talvorn: no terminal to draw on (/dev/tty: "
grep -q "run it in a terminal window" "$OUT" || e2e_fail "no terminal: $(cat "$OUT")"

e2e_pass "start-up failures: one line on standard error each, after the program's messages"
