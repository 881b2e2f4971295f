#!/bin/bash
# The bash completion (packaging/bash-completion/talvorn) in bash itself:
# the options, the serial devices after --port and as the argument (from a
# scratch device folder), files as the argument, and nothing but speeds
# after --speed.
#   completion.sh SOURCE_DIR
set -uo pipefail
SRC=${1:?usage: completion.sh SOURCE_DIR}
fail() { echo "FAIL: $*" >&2; exit 1; }
DIR=$(mktemp -d "${TMPDIR:-/tmp}/talvorn-completion.XXXXXX") || exit 1
trap 'rm -rf "$DIR"' EXIT

# shellcheck source=/dev/null
. "$SRC/packaging/bash-completion/talvorn" || fail "the completion does not load"
[ "$(complete -p talvorn)" = "complete -o filenames -F _talvorn talvorn" ] ||
    fail "talvorn's completion is '$(complete -p talvorn)'"

mkdir -p "$DIR/dev/serial/by-id" "$DIR/work"
touch "$DIR/dev/ttyS0" "$DIR/dev/ttyUSB0" "$DIR/dev/ttyACM1" "$DIR/dev/tty1" "$DIR/dev/sda" \
    "$DIR/dev/serial/by-id/usb-FTDI_A1-if00-port0" "$DIR/work/station.ini" "$DIR/work/notes.txt"
_talvorn_dev=$DIR/dev
D=$DIR/dev
cd "$DIR/work" || exit 1

# complete WORD... : COMPREPLY for the last word, sorted, one a line.
complete_for() {
    COMP_WORDS=(talvorn "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _talvorn
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

want() {
    local label=$1 got expect
    shift 2
    got=$(complete_for "${WORDS[@]}")
    expect=$(printf '%s\n' "$@" | sort)
    [ "$got" = "$expect" ] || fail "$label: got '$got', want '$expect'"
}

WORDS=(--)
want "--" : --port --speed --quiet --list --help --version
WORDS=(--p)
want "--p" : --port
WORDS=(-)
want "-" : -p --port -b --speed -q --quiet -l --list -h --help -V --version
WORDS=(-q --port "")
want "--port" : "$D/ttyS0" "$D/ttyUSB0" "$D/ttyACM1" "$D/serial/by-id/usb-FTDI_A1-if00-port0"
WORDS=(-p "$D/ttyU")
want "-p ttyU" : "$D/ttyUSB0"
WORDS=(--speed 11)
want "--speed 11" : 115200
WORDS=("")
want "argument" : "$D/ttyS0" "$D/ttyUSB0" "$D/ttyACM1" "$D/serial/by-id/usb-FTDI_A1-if00-port0" \
    notes.txt station.ini
WORDS=(-q st)
want "argument st" : station.ini
WORDS=("$D/serial/")
want "by-id" : "$D/serial/by-id" "$D/serial/by-id/usb-FTDI_A1-if00-port0"
echo "PASS: bash completion of options, devices and files"
