#!/bin/bash
# make install's tree: a DESTDIR install into a scratch directory puts the
# programs, the message preparer, the compressed manual pages and the
# samples where they belong, and the installed talvorn reports the build's
# version.
#   tree.sh BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
BUILD=${1:?usage: tree.sh BUILD_DIR SOURCE_DIR VERSION}
SRC=${2:?usage: tree.sh BUILD_DIR SOURCE_DIR VERSION}
VERSION=${3:?usage: tree.sh BUILD_DIR SOURCE_DIR VERSION}
fail() { echo "FAIL: $*" >&2; exit 1; }
DEST=$(mktemp -d "${TMPDIR:-/tmp}/talvorn-install.XXXXXX") || exit 1
trap 'rm -rf "$DEST"' EXIT

DESTDIR=$DEST cmake --install "$BUILD" --prefix /opt/tv >"$DEST.log" 2>&1 ||
    fail "cmake --install: $(cat "$DEST.log")"
rm -f "$DEST.log"

want=(bin/talvorn bin/colorset bin/textmode libexec/talvorn/message
      share/man/man1/talvorn.1.gz share/man/man1/colorset.1.gz share/man/man1/textmode.1.gz
      share/doc/talvorn/talvorn.ini share/doc/talvorn/README.md
      share/doc/talvorn/talvorn.ini.md share/doc/talvorn/copyright share/doc/talvorn/LICENSE)
for f in macmenu.tlm talvorn.hlp; do
    [ -e "$SRC/$f" ] && want+=("share/doc/talvorn/$f")
done
for f in "${want[@]}"; do
    [ -f "$DEST/opt/tv/$f" ] || fail "$f is not installed"
done
got=$(cd "$DEST/opt/tv" && find . -type f | sed 's|^\./||' | sort)
[ "$(printf '%s\n' "${want[@]}" | sort)" = "$got" ] || fail "installed files differ: $got"
for f in bin/talvorn bin/colorset bin/textmode libexec/talvorn/message; do
    [ -x "$DEST/opt/tv/$f" ] || fail "$f is not executable"
done
for f in talvorn.ini README.md; do
    cmp -s "$SRC/$f" "$DEST/opt/tv/share/doc/talvorn/$f" || fail "$f differs from the source"
done
cmp -s "$SRC/utils/message/talvorn-message" "$DEST/opt/tv/libexec/talvorn/message" ||
    fail "libexec/talvorn/message is not the preparer"
for page in talvorn colorset textmode; do
    gzip -dc "$DEST/opt/tv/share/man/man1/$page.1.gz" | cmp -s - "$SRC/man/$page.1" ||
        fail "$page.1.gz is not the manual page"
done

out=$("$DEST/opt/tv/bin/talvorn" --version) || fail "--version ended with status $?"
[ "$(head -1 <<<"$out")" = "talvorn (TALVORN II) $VERSION" ] || fail "--version says: $out"
grep -q "GNU General Public License, version 2 or later" <<<"$out" || fail "--version: $out"
"$DEST/opt/tv/bin/talvorn" --help | grep -q "man talvorn" || fail "--help does not name the manual"
echo "PASS: install tree under DESTDIR and PREFIX, version $VERSION"
