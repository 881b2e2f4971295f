#!/bin/bash
# The bench harness still works: one round of talvorn alone (plain and with
# --ansi, the coloured boot log too) with tiny floods, every row of the
# results filled. The relay column, its ratios and XMODEM only where socat
# is installed, callgrind only where valgrind is (make bench installs both).
BUILD=$(cd "${1:?usage: smoke.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: smoke.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
out=$(mktemp "${TMPDIR:-/tmp}/talvorn-bench-smoke.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT
cg=0.02 xm=8 progs="talvorn,talvorn --ansi"
rows=("end to end in a tmux pane" "coloured boot log end to end in a tmux pane" "drained at once"
      "bytes written to the terminal" "program CPU per MB" "tmux server CPU" "idle CPU"
      "key to line latency" "peak resident memory" "spawn to an open line"
      "peak resident memory, talvorn: ")
if command -v valgrind >/dev/null; then
    rows+=("instructions per received byte (callgrind" "instructions per byte of the coloured boot log"
           "the text lines through talvorn: ")
else
    cg=0
fi
if command -v socat >/dev/null; then
    progs+=",relay"
    rows+=("end to end in a tmux pane, talvorn / relay" "into a drained terminal, talvorn / relay")
fi
if command -v socat >/dev/null && command -v sx >/dev/null; then
    rows+=("talvorn sends (level-2 F5" "talvorn receives (level-2 F6" "lrzsz \`sx\` sends, lrzsz \`rx\` receives"
           "kit alone sends" "kit alone receives")
else
    xm=0
fi
python3 "$SRC/bench/bench.py" --build "$BUILD" --out "$out" --programs "$progs" --runs 1 \
    --sizes 0.05 --drain-mb 0.05 --callgrind-mb $cg --bootlog-mb 0.05 --starts 2 --idle 1 --keys 3 \
    --xmodem-each 1 --xmodem-kb $xm ||
    { echo "FAIL (bench.smoke): the harness failed"; exit 1; }
grep -qE '^- machine: .*; [0-9]+ s of CPU time stolen by the host, [0-9.]+ % of the [0-9]+ s' "$out" ||
    { echo "FAIL (bench.smoke): no stolen time on the machine line"; cat "$out"; exit 1; }
# A table row has a figure in a cell; a ratio line a figure after its colon.
for r in "${rows[@]}"; do
    grep -F -- "$r" "$out" | grep -qE '\| [0-9]+(\.[0-9]+)? \||: [0-9]+(\.[0-9]+)?x?( |$)' ||
        { echo "FAIL (bench.smoke): no figure for '$r'"; cat "$out"; exit 1; }
done
echo "PASS (bench.smoke)"
