#!/usr/bin/env bash
# Fails when a test of a build directory has no time-out of its own: no
# TIMEOUT property, or CTest's defaults (1500 seconds from a DART_TESTING
# setting, 10000000 for none, 0 for the default). Names each such test.
#   tests/static/timeouts.sh CTEST BUILD
set -euo pipefail
ctest=$1 build=$2
"$ctest" --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys

tests = json.load(sys.stdin).get("tests", [])
if not tests:
    print("timeouts: ctest lists no tests in", sys.argv[1])
    sys.exit(1)
bad = []
for t in tests:
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    limit = props.get("TIMEOUT")
    if limit is None or float(limit) <= 0 or float(limit) in (1500, 10000000):
        bad.append("%s (TIMEOUT %s)" % (t["name"], "unset" if limit is None else limit))
for b in bad:
    print("no time-out of its own:", b)
if bad:
    print("timeouts: %d of %d tests in %s have no time-out of their own"
          % (len(bad), len(tests), sys.argv[1]))
    sys.exit(1)
print("timeouts: every one of %d tests has its own" % len(tests))
' "$build"
