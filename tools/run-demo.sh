#!/usr/bin/env bash
# make run: talvorn in this terminal against the simulated remote station,
# connected through a pseudo-terminal (TALVORN_COM1=pty:PATH), with the
# sample talvorn.ini. The demo's files (logs, recall.tlr, the printer file)
# stay in BUILD/demo.
#
#   tools/run-demo.sh [BUILD_DIR]
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" 2>/dev/null && pwd) || {
    echo "run-demo: no build directory ${1:-build}; run make build first" >&2
    exit 1
}
TV=$BUILD/talvorn
[ -x "$TV" ] || { echo "run-demo: $TV is missing; run make build first" >&2; exit 1; }
if [ ! -t 0 ] || [ ! -t 1 ]; then
    echo "run-demo: talvorn needs a terminal (at least 80 x 25) on standard input and output" >&2
    exit 1
fi

STATION_PY=$ROOT/tools/station/station.py
[ -f "$STATION_PY" ] || { echo "run-demo: the simulated station $STATION_PY is missing" >&2; exit 1; }
command -v python3 >/dev/null || { echo "run-demo: python3 is missing (make deps installs it)" >&2; exit 1; }

DEMO=$BUILD/demo
mkdir -p "$DEMO" || exit 1
SAMPLES=$ROOT/samples
cp "$SAMPLES/talvorn.ini" "$DEMO/talvorn.ini" || exit 1
cp "$SAMPLES/talvorn.hlp" "$SAMPLES/macmenu.tlm" "$SAMPLES/MACRO1.TLM" "$DEMO/" || exit 1
# The ready messages come back for every run that has sent them already.
for m in "$SAMPLES"/MSG*.RDY; do
    sent=$DEMO/$(basename "$m" .RDY).SNT
    rm -f "$sent"
    cp "$m" "$DEMO/" || exit 1
done
# A file for the station to send with "sx hello.txt".
[ -f "$DEMO/hello.txt" ] || printf 'Hello from the TALVORN test station.\r\n' >"$DEMO/hello.txt"
LINK=$DEMO/com1
rm -f "$LINK"

# talvorn makes the link once it has read its settings (after the about
# screen), so the station waits for it; it gives up when talvorn is gone.
# After a bye it greets the next session on the same line, until the demo
# ends it.
(
    for _ in $(seq 600); do
        [ -e "$LINK" ] &&
            exec python3 "$STATION_PY" --device "$LINK" --dir "$DEMO" >"$DEMO/station.log" 2>&1
        kill -0 $$ 2>/dev/null || exit 0
        sleep 0.1
    done
    echo "run-demo: talvorn never opened $LINK" >>"$DEMO/station.log"
) &
STATION=$!
trap 'kill "$STATION" 2>/dev/null; wait "$STATION" 2>/dev/null' EXIT

cd "$DEMO" || exit 1
TALVORN_COM1=pty:$LINK TALVORN_PRN=${TALVORN_PRN:-$DEMO/talvorn.prn} "$TV"
status=$?
echo "run-demo: talvorn ended (status $status); the demo's files are in $DEMO"
exit "$status"
