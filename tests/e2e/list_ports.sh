#!/bin/bash
# talvorn --list on this machine with no terminal at all (a session of its
# own, standard input and output not a tty): status 0, nothing on standard
# error, and one line for each tty in /sys/class/tty with a device behind
# it and a UART there (type not 0), or the none line.
BUILD=$(cd "${1:?usage: list_ports.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: list_ports.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/lib.sh"
e2e_init list_ports
e2e_need setsid
TV=$BUILD/talvorn
[ -x "$TV" ] || e2e_fail "$TV is missing: build the talvorn target"

setsid -w "$TV" --list </dev/null 2>"$E2E_TMP/err" | cat >"$E2E_TMP/out"
status=${PIPESTATUS[0]}
[ "$status" = 0 ] || e2e_fail "--list ended with status $status: $(cat "$E2E_TMP/err")"
[ ! -s "$E2E_TMP/err" ] || e2e_fail "--list wrote on standard error: $(cat "$E2E_TMP/err")"

want=
for tty in /sys/class/tty/*; do
    [ -e "$tty/device" ] || continue
    [ "$(cat "$tty/type" 2>/dev/null)" = 0 ] && continue
    want+="/dev/${tty##*/}"$'\n'
done
want=$(sort -V <<<"${want%$'\n'}")
got=$(sed 's/  .*//' "$E2E_TMP/out")
if [ -z "$want" ]; then
    [ "$got" = "no serial ports found" ] || e2e_fail "no ports here, but --list says: $got"
else
    [ "$got" = "$want" ] || e2e_fail "--list names"$'\n'"$got"$'\n'"want"$'\n'"$want"
fi

"$TV" -l </dev/null >"$E2E_TMP/short" 2>&1 || e2e_fail "-l ended with status $?"
cmp -s "$E2E_TMP/out" "$E2E_TMP/short" || e2e_fail "-l differs from --list: $(cat "$E2E_TMP/short")"
"$TV" --help | grep -q -- "-l, --list" || e2e_fail "--help does not name -l, --list"
e2e_pass "$(wc -l <"$E2E_TMP/out") line(s): $(head -1 "$E2E_TMP/out")"
