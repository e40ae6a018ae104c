#!/usr/bin/env bash
# Runs a sanitizer-built test binary. LeakSanitizer's own stop-the-world
# tracer now and then crashes at the process's exit ("Tracer caught signal",
# "LeakSanitizer has encountered a fatal error") after every test passed:
# a fault of the sanitizer runtime, not a verdict on the tests. Such a run,
# and only such a run (no failed test, no sanitizer report), is run once more.
set -uo pipefail
(($#)) || { echo "usage: $0 TEST_BINARY [ARGS...]" >&2; exit 2; }
output=$(mktemp "${TMPDIR:-/tmp}/vorn2-leak-check-XXXXXX")
trap 'rm -f "$output"' EXIT
"$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
if ((status != 0)) && grep -q 'LeakSanitizer has encountered a fatal error' "$output" &&
    ! grep -q -E '^\[  FAILED  \]|ERROR: (Leak|Address|UndefinedBehavior)Sanitizer|runtime error:' "$output"; then
    echo "tracer-crash-retry: the leak checker's tracer crashed at exit; running once more"
    "$@"
    status=$?
fi
exit "$status"
