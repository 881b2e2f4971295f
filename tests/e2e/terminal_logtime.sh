#!/bin/bash
# TALVORN_LOG_TIME=1: each line of the disk log, received or typed, begins
# with the local time to the millisecond at which it began, within the run
# and in order, and the bytes after the stamps are the plain log's.
BUILD=$(cd "${1:?usage: terminal_logtime.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_logtime.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_logtime

LOG=$E2E_TMP/TALVORN.LOG
now() { date +%Y-%m-%dT%H:%M:%S.%3N; }

TERM_WIRING=(TALVORN_LOG_TIME=1)
term_start
term_peer
term_ready
term_peer_ready
# The start-up macro's typing would be logged too: the log goes on after it.
term_macro_done
began=$(now)
term_log_on
term_say 'first line\r\nsecond'
e2e_wait_text "│second"
sleep 0.3
term_say ' line\r\n'
e2e_wait_text "│second line"
e2e_type "typed here"
e2e_send Enter
term_heard $'typed here\r'
term_say '\r\nlast\r\n'
e2e_wait_text "│last"
e2e_send F1
e2e_wait_gone "LogF"
ended=$(now)
term_exit_ok "stamped log"

stamp='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} '
want=$'first line\r\nsecond line\r\ntyped here\r\n\r\nlast\r\n'
[ "$(sed -E "s/^$stamp//" "$LOG")" = "$(printf %s "$want")" ] ||
    e2e_fail "the log without its stamps is not the plain log: $(od -c "$LOG" | head -8)"
lines=$(grep -c '' "$LOG")
[ "$(grep -cE "^$stamp" "$LOG")" = "$lines" ] && [ "$lines" = 5 ] ||
    e2e_fail "not every line of the log begins with a stamp: $(od -c "$LOG" | head -8)"
prev=$began
while read -r at _; do
    [[ "$at" > "$prev" || "$at" = "$prev" ]] || e2e_fail "stamp $at is before $prev"
    prev=$at
done <"$LOG"
[[ "$prev" < "$ended" || "$prev" = "$ended" ]] || e2e_fail "stamp $prev is after the run ($ended)"
e2e_pass "five lines stamped in order within the run, the text after them byte for byte"
