#!/usr/bin/env bash
# Fails, printing them, when the sanitizers left reports in DIR.
#   tools/sanitizer-logs.sh DIR
dir=${1:?usage: sanitizer-logs.sh DIR}
shopt -s nullglob
logs=("$dir"/*)
[ ${#logs[@]} -eq 0 ] && exit 0
for f in "${logs[@]}"; do
    echo "==== $f"
    cat "$f"
done
echo "sanitizer reports: ${#logs[@]} (above)" >&2
exit 1
