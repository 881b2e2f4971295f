#!/bin/bash
# make install's tree: a DESTDIR install into a scratch directory puts the
# programs, the message preparer, the compressed manual pages, the bash
# completion and the samples where they belong, the sample settings in /etc/talvorn, and the installed
# talvorn reports the build's version. An install under a scratch $HOME puts
# the settings in the user's configuration directory; an operator's own
# settings file is never replaced, and make uninstall removes what the
# install put, but not settings the operator has changed.
#   tree.sh BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
BUILD=${1:?usage: tree.sh BUILD_DIR SOURCE_DIR VERSION}
SRC=${2:?usage: tree.sh BUILD_DIR SOURCE_DIR VERSION}
VERSION=${3:?usage: tree.sh BUILD_DIR SOURCE_DIR VERSION}
fail() { echo "FAIL: $*" >&2; exit 1; }
DEST=$(mktemp -d "${TMPDIR:-/tmp}/talvorn-install.XXXXXX") || exit 1
# The manifest of an install the developer made stays theirs.
MANIFEST=$BUILD/install_manifest.txt
[ -f "$MANIFEST" ] && cp -p "$MANIFEST" "$DEST.manifest"
restore() {
    rm -rf "$DEST"
    if [ -f "$DEST.manifest" ]; then mv "$DEST.manifest" "$MANIFEST"; else rm -f "$MANIFEST"; fi
}
trap restore EXIT

DESTDIR=$DEST cmake --install "$BUILD" --prefix /opt/tv >"$DEST.log" 2>&1 ||
    fail "cmake --install: $(cat "$DEST.log")"
rm -f "$DEST.log"

want=(bin/talvorn bin/colorset bin/textmode libexec/talvorn/message
      share/man/man1/talvorn.1.gz share/man/man1/colorset.1.gz share/man/man1/textmode.1.gz
      share/doc/talvorn/talvorn.ini share/doc/talvorn/README.md
      share/doc/talvorn/talvorn.ini.md share/doc/talvorn/copyright share/doc/talvorn/LICENSE
      share/bash-completion/completions/talvorn)
for f in macmenu.tlm talvorn.hlp; do
    [ -e "$SRC/samples/$f" ] && want+=("share/doc/talvorn/$f")
done
for f in "${want[@]}"; do
    [ -f "$DEST/opt/tv/$f" ] || fail "$f is not installed"
done
got=$(cd "$DEST/opt/tv" && find . -type f | sed 's|^\./||' | sort)
[ "$(printf '%s\n' "${want[@]}" | sort)" = "$got" ] || fail "installed files differ: $got"
for f in bin/talvorn bin/colorset bin/textmode libexec/talvorn/message; do
    [ -x "$DEST/opt/tv/$f" ] || fail "$f is not executable"
done
for f in samples/talvorn.ini README.md; do
    cmp -s "$SRC/$f" "$DEST/opt/tv/share/doc/talvorn/${f#samples/}" || fail "$f differs from the source"
done
cmp -s "$SRC/samples/talvorn.ini" "$DEST/etc/talvorn/talvorn.ini" || fail "the sample settings are not in /etc/talvorn"
cmp -s "$SRC/packaging/bash-completion/talvorn" "$DEST/opt/tv/share/bash-completion/completions/talvorn" ||
    fail "the bash completion differs from the source"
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
# A system install again over an operator's /etc/talvorn/talvorn.ini keeps it.
echo "operator's" >"$DEST/etc/talvorn/talvorn.ini"
DESTDIR=$DEST cmake --install "$BUILD" --prefix /opt/tv >"$DEST.log" 2>&1 || fail "second install: $(cat "$DEST.log")"
[ "$(cat "$DEST/etc/talvorn/talvorn.ini")" = "operator's" ] || fail "the operator's /etc/talvorn/talvorn.ini was replaced"
grep -q "Kept: $DEST/etc/talvorn/talvorn.ini" "$DEST.log" || fail "second install does not say it kept the settings: $(cat "$DEST.log")"
rm -f "$DEST.log"

# For one user: PREFIX under HOME, no root, no DESTDIR. The settings go to
# XDG_CONFIG_HOME, else ~/.config.
# Run as root, an install that took the PREFIX for a system one would write
# the real /etc: such a file is taken back and the test fails.
user_install() {
    local had=0
    [ -e /etc/talvorn/talvorn.ini ] && had=1
    HOME=$DEST/home cmake --install "$BUILD" --prefix "$DEST/home/.local" >"$DEST.log" 2>&1 ||
        fail "install under HOME: $(cat "$DEST.log")"
    if [ $had = 0 ] && [ -e /etc/talvorn/talvorn.ini ]; then
        rm -f /etc/talvorn/talvorn.ini && rmdir /etc/talvorn 2>/dev/null
        fail "install under HOME wrote /etc/talvorn/talvorn.ini"
    fi
}
user_uninstall() {
    make --no-print-directory -C "$SRC" uninstall BUILD="$BUILD" >"$DEST.log" 2>&1 ||
        fail "make uninstall: $(cat "$DEST.log")"
}
left_files() { (cd "$DEST/home" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }
mkdir -p "$DEST/home"
(
    unset XDG_CONFIG_HOME
    user_install
)
for f in "${want[@]}"; do
    [ -f "$DEST/home/.local/$f" ] || fail "install under HOME: $f is not installed"
done
cmp -s "$SRC/samples/talvorn.ini" "$DEST/home/.config/talvorn/talvorn.ini" || fail "install under HOME: no ~/.config/talvorn/talvorn.ini"
user_uninstall
[ -z "$(left_files)" ] || fail "make uninstall left: $(left_files)"
[ ! -e "$DEST/home/.config/talvorn" ] || fail "make uninstall left ~/.config/talvorn"
[ ! -e "$DEST/home/.local/share/doc/talvorn" ] || fail "make uninstall left share/doc/talvorn"

# XDG_CONFIG_HOME when it is set; a settings file changed since the install
# stays through make uninstall, all else goes.
XDG_CONFIG_HOME=$DEST/home/xdg user_install
cmp -s "$SRC/samples/talvorn.ini" "$DEST/home/xdg/talvorn/talvorn.ini" || fail "install under HOME: not under XDG_CONFIG_HOME"
echo "changed" >>"$DEST/home/xdg/talvorn/talvorn.ini"
user_uninstall
[ "$(left_files)" = "xdg/talvorn/talvorn.ini" ] || fail "make uninstall after a change left: $(left_files)"
grep -q "Kept: $DEST/home/xdg/talvorn/talvorn.ini" "$DEST.log" || fail "make uninstall does not say it kept the settings: $(cat "$DEST.log")"

# An operator's own file there before the install: kept by the install and
# by make uninstall. The same file as the sample: taken as installed.
XDG_CONFIG_HOME=$DEST/home/xdg user_install
grep -q "Kept: $DEST/home/xdg/talvorn/talvorn.ini" "$DEST.log" || fail "install does not say it kept the settings: $(cat "$DEST.log")"
grep -q "xdg/talvorn/talvorn.ini" "$MANIFEST" && fail "the operator's settings are in the manifest"
user_uninstall
[ "$(left_files)" = "xdg/talvorn/talvorn.ini" ] || fail "make uninstall of a kept file left: $(left_files)"
cp "$SRC/samples/talvorn.ini" "$DEST/home/xdg/talvorn/talvorn.ini"
XDG_CONFIG_HOME=$DEST/home/xdg user_install
user_uninstall
[ -z "$(left_files)" ] || fail "make uninstall of an unchanged sample left: $(left_files)"
rm -f "$DEST.log"
echo "PASS: install tree under DESTDIR and PREFIX, for one user, uninstall, version $VERSION"
