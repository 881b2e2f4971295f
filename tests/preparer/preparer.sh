#!/bin/bash
# The message preparer (build/talvorn-message) with stand-in editors in a
# scratch message directory: which number it takes, the empty-file rule,
# which editor it picks, an editor with arguments, and its failures.
#   preparer.sh BUILD_DIR
set -uo pipefail
BUILD=${1:?usage: preparer.sh BUILD_DIR}
PREP=$BUILD/talvorn-message
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$PREP" ] || fail "$PREP is not there"
T=$(mktemp -d "${TMPDIR:-/tmp}/talvorn-prep.XXXXXX") || exit 1
trap 'rm -rf "$T"' EXIT

# Stand-in editors write their name and arguments into the file they are
# given (the last argument); "quitter" writes nothing.
BIN=$T/bin
mkdir "$BIN"
ln -s "$(command -v rm)" "$BIN/rm"
for e in visual editor sensible-editor vi; do
    printf '#!/bin/sh\nfor f; do :; done\necho "%s $*" >"$f"\n' "$e" >"$BIN/$e"
done
printf '#!/bin/sh\nexit 0\n' >"$BIN/quitter"
chmod +x "$BIN"/*

# run DIR [VAR=VALUE...]: the preparer in DIR with only PATH=$BIN and the
# variables given; its status in $st, its standard error in $err.
run() {
    local dir=$1
    shift
    err=$(env -i PATH="$BIN" TALVORN_MSGDIR="$dir" "$@" "$PREP" 123456 2>&1 >/dev/null)
    st=$?
}
fresh() {
    rm -rf "$T/msgs"
    mkdir "$T/msgs"
    for f in "$@"; do echo old >"$T/msgs/$f"; done
}
files() { (cd "$T/msgs" && ls | tr '\n' ' '); }

# The next free number: the lowest with neither a ready nor a sent file.
while IFS='|' read -r there want; do
    # shellcheck disable=SC2086
    fresh $there
    run "$T/msgs" EDITOR=editor
    [ "$st" = 0 ] || fail "with '$there': status $st ($err)"
    [ "$(cat "$T/msgs/$want")" = "editor $T/msgs/$want" ] ||
        fail "with '$there' the editor did not get $want: $(files)"
    for f in $there; do
        [ "$(cat "$T/msgs/$f")" = old ] || fail "with '$there', $f was touched"
    done
done <<'CASES'
|MSG1.RDY
MSG1.RDY|MSG2.RDY
MSG1.SNT|MSG2.RDY
msg1.snt|MSG2.RDY
MSG1.RDY MSG2.SNT MSG4.RDY|MSG3.RDY
MSG2.RDY MSG3.SNT|MSG1.RDY
CASES

# An editor that quits without writing leaves no file; one that writes
# keeps it.
fresh MSG1.SNT
run "$T/msgs" EDITOR=quitter
[ "$st" = 0 ] || fail "quitter: status $st ($err)"
[ "$(files)" = "MSG1.SNT " ] || fail "an empty message was left: $(files)"

# VISUAL over EDITOR over sensible-editor over vi; none: status 69 and no
# file.
while IFS='|' read -r vars hide want; do
    fresh
    for h in $hide; do mv "$BIN/$h" "$T/$h"; done
    # shellcheck disable=SC2086
    run "$T/msgs" $vars
    for h in $hide; do mv "$T/$h" "$BIN/$h"; done
    if [ "$want" = none ]; then
        [ "$st" = 69 ] || fail "no editor: status $st"
        grep -q "no editor found" <<<"$err" || fail "no editor: $err"
        [ "$(files)" = "" ] || fail "no editor left $(files)"
        continue
    fi
    [ "$st" = 0 ] || fail "$vars: status $st ($err)"
    [ "$(cut -d' ' -f1 "$T/msgs/MSG1.RDY")" = "$want" ] ||
        fail "'$vars' without '$hide' ran $(cat "$T/msgs/MSG1.RDY"), not $want"
done <<'CASES'
VISUAL=visual EDITOR=editor||visual
VISUAL= EDITOR=editor||editor
||sensible-editor
|sensible-editor|vi
|sensible-editor vi|none
CASES

# An editor variable holds shell words; the file name is only ever an
# argument, also one a shell would take apart, and the code is not given.
ODD='$(touch pwned) a;b'
mkdir -p "$T/$ODD"
err=$(cd "$T" && env -i PATH="$BIN" TALVORN_MSGDIR="$T/$ODD" VISUAL="editor -w +'1 2'" \
    TALVORN_MSGCODE=123456 "$PREP" 123456 2>&1)
st=$?
[ "$st" = 0 ] || fail "editor with arguments: status $st ($err)"
[ "$(cat "$T/$ODD/MSG1.RDY")" = "editor -w +1 2 $T/$ODD/MSG1.RDY" ] ||
    fail "editor with arguments got: $(cat "$T/$ODD/MSG1.RDY")"
[ ! -e "$T/pwned" ] || fail "the file name was run as a command"
printf '#!/bin/sh\nfor f; do :; done\nenv >"$f"; echo "$@" >>"$f"\n' >"$BIN/snoop"
chmod +x "$BIN/snoop"
fresh
run "$T/msgs" EDITOR=snoop TALVORN_MSGCODE=123456
! grep -q 123456 "$T/msgs/MSG1.RDY" || fail "the editor saw the access code"

# An editor that cannot be started, a directory that is not there or cannot
# be written: the status says which, and no file is left.
fresh
run "$T/msgs" EDITOR="$T/no-such-editor"
[ "$st" = 69 ] && [ "$(files)" = "" ] || fail "a missing editor: status $st, $(files)"
run "$T/nowhere" EDITOR=editor
[ "$st" = 66 ] || fail "a missing directory: status $st"
if [ "$(id -u)" != 0 ]; then
    chmod a-w "$T/msgs"
    run "$T/msgs" EDITOR=editor
    chmod u+w "$T/msgs"
    [ "$st" = 73 ] || fail "a read-only directory: status $st"
fi
# /proc takes no new files, also from root.
run /proc EDITOR=editor
[ "$st" = 73 ] || fail "/proc: status $st"
grep -q "cannot write" <<<"$err" || fail "/proc: $err"
echo "PASS: the message preparer's numbers, editors, empty files and failures"
