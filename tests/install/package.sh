#!/bin/bash
# make deb's package, built into a scratch directory: it holds the programs
# under /usr/bin and the message preparer under /usr/libexec/talvorn, all
# executable.
#   package.sh BUILD_DIR
set -uo pipefail
BUILD=${1:?usage: package.sh BUILD_DIR}
fail() { echo "FAIL: $*" >&2; exit 1; }
for t in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$t" >/dev/null || fail "$t is missing (tools/install-deps.sh installs it)"
done
OUT=$(mktemp -d "${TMPDIR:-/tmp}/talvorn-deb.XXXXXX") || exit 1
# cpack writes its staging install's manifest over the build's, which make
# uninstall goes by: the build's is put back (or none left) at the end.
MANIFEST=$BUILD/install_manifest.txt
[ ! -f "$MANIFEST" ] || cp "$MANIFEST" "$OUT/manifest.keep"
restore() {
    if [ -f "$OUT/manifest.keep" ]; then mv "$OUT/manifest.keep" "$MANIFEST"; else rm -f "$MANIFEST"; fi
    rm -rf "$OUT"
}
trap restore EXIT

(cd "$BUILD" && cpack -G DEB -B "$OUT" --config CPackConfig.cmake) >"$OUT/log" 2>&1 ||
    fail "cpack: $(cat "$OUT/log")"
deb=$(ls "$OUT"/talvorn_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no package was made: $(cat "$OUT/log")"
list=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c $deb"
for f in usr/bin/talvorn usr/bin/colorset usr/bin/textmode usr/libexec/talvorn/message; do
    grep -qE "^-rwxr-xr-x .* \./$f\$" <<<"$list" || fail "$f is not in the package as a program"
done
echo "PASS: the package holds the programs and the message preparer"
