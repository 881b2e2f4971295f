#!/usr/bin/env bash
# make uninstall: removes what make install put, as install_manifest.txt
# lists it, and the talvorn folders that are then empty. The sample settings
# file is removed only while it is still the sample: one the operator has
# changed since stays (one that was there before the install is not in the
# manifest at all).
#
#   tools/uninstall.sh MANIFEST SAMPLE_SETTINGS
set -uo pipefail
MANIFEST=${1:?usage: uninstall.sh MANIFEST SAMPLE_SETTINGS}
SAMPLE=${2:?usage: uninstall.sh MANIFEST SAMPLE_SETTINGS}
[ -f "$MANIFEST" ] || { echo "uninstall: no $MANIFEST: nothing was installed from this build (run make install first)" >&2; exit 1; }

status=0
dirs=()
while IFS= read -r f || [ -n "$f" ]; do
    [ -n "$f" ] || continue
    if [ ! -e "$f" ] && [ ! -L "$f" ]; then
        continue
    fi
    if [ "$(basename "$f")" = talvorn.ini ] && ! cmp -s "$f" "$SAMPLE"; then
        echo "-- Kept: $f (changed since it was installed)"
        continue
    fi
    if rm -f -- "$f"; then
        echo "-- Removed: $f"
        dirs+=("$(dirname "$f")")
    else
        status=1
    fi
done <"$MANIFEST"
# Only talvorn's own folders go, and only when empty.
for d in "${dirs[@]}"; do
    [ "$(basename "$d")" = talvorn ] && rmdir -- "$d" 2>/dev/null && echo "-- Removed: $d/"
done
exit "$status"
