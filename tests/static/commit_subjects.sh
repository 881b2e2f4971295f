#!/usr/bin/env bash
# Commit subjects of at most 72 characters, from the commit that set the
# rule on: every commit since then that a subject breaks is named.
#   commit_subjects.sh SOURCE_DIR
set -uo pipefail
src=${1:?usage: commit_subjects.sh SOURCE_DIR}
since=c3cba49b0e65fc5c3a88a6bf5557e74b78b9f521
if ! git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    # A source tree without its history (a release tarball) has no commits.
    [ "${CI:-}" = true ] && { echo "FAIL: $src is not a git checkout"; exit 1; }
    echo "SKIP: $src is not a git checkout"
    exit 0
fi
# A shallow clone may not reach back to it: then the commits it holds are
# read, all of them since the rule.
range=$since..HEAD
git -C "$src" cat-file -e "$since^{commit}" 2>/dev/null || range=HEAD
long=$(git -C "$src" log --format='%h %s' "$range" | awk 'length($0) - index($0, " ") > 72')
if [ -n "$long" ]; then
    echo "FAIL: commit subjects longer than 72 characters:"
    echo "$long"
    exit 1
fi
echo "PASS: every commit subject since ${since:0:7} is at most 72 characters"
