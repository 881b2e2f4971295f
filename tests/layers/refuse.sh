#!/usr/bin/env bash
# The build refuses an include against the layer direction.
#   refuse.sh CXX FLAGS-FILE ALLOWED-HEADERS FORBIDDEN-HEADERS
# FLAGS-FILE holds one include folder a line: exactly those a source of the
# layer is compiled with. Every allowed header must compile there; every
# forbidden one must fail, and fail because it cannot be found.
set -u
cxx=$1 flags_file=$2 allowed=$3 forbidden=$4
flags=()
while IFS= read -r dir; do [ -n "$dir" ] && flags+=("-I$dir"); done <"$flags_file"
[ ${#flags[@]} -gt 0 ] || { echo "FAIL: no include folders in $flags_file"; exit 1; }
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
fail=0
probe() {  # probe HEADER: compiler output, exit status of the compile
    printf '#include "%s"\n' "$1" >"$tmp/probe.cpp"
    "$cxx" -std=c++20 -fsyntax-only "${flags[@]}" "$tmp/probe.cpp" >"$tmp/out" 2>&1
}
IFS=';'
for h in $allowed; do
    if probe "$h"; then echo "ok: $h compiles"; else
        echo "FAIL: allowed $h does not compile:"; cat "$tmp/out"; fail=1; fi
done
for h in $forbidden; do
    if probe "$h"; then echo "FAIL: forbidden $h compiles"; fail=1
    elif grep -qF "$h: No such file or directory" "$tmp/out"; then
        echo "ok: $h refused: $(grep -m1 -F "$h" "$tmp/out")"
    else echo "FAIL: $h failed for another reason:"; cat "$tmp/out"; fail=1; fi
done
exit $fail
