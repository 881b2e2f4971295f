#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a number of seconds each, JOBS
# at a time, from the seeds in fuzz/corpus/ and what earlier runs of that
# build found. Prints the executions of each target; a finding fails the run
# and leaves its input in BUILD/fuzz/crashes/.
#   fuzz/run.sh BUILD SECONDS JOBS [TARGET...]
set -uo pipefail
build=$1 secs=$2 jobs=$3
shift 3
src=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do targets+=("$(basename "$t")"); done
fi
mkdir -p "$build/fuzz/crashes" "$build/fuzz/logs"

one() {
  local t=$1 build=$2 secs=$3 src=$4
  local work=$build/fuzz/work/$t
  mkdir -p "$work"
  # -timeout: one input taking this long is a finding (a hang), far beyond
  # what a run takes even on a loaded machine.
  "$build/fuzz/$t" -max_total_time="$secs" -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz/crashes/$t-" \
    "$work" "$src/corpus/$t" >"$build/fuzz/logs/$t.log" 2>&1
  local rc=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz/logs/$t.log")
  printf '%-16s %s s  %10s executions  %s\n' "$t" "$secs" "${runs:-?}" \
    "$([ $rc -eq 0 ] && echo ok || echo "FOUND SOMETHING: $build/fuzz/logs/$t.log")"
  return $rc
}
export -f one
printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'one "$@"' _ {} "$build" "$secs" "$src"
