#!/usr/bin/env bash
# Runs a sanitizer-built test binary. LeakSanitizer's own stop-the-world
# tracer now and then crashes at the process's exit ("Tracer caught signal",
# "LeakSanitizer has encountered a fatal error") after every test passed:
# a fault of the sanitizer runtime, not a verdict on the tests. Such a run,
# and only such a run (no failed test, no sanitizer report), is run once more;
# a shard whose tracer crashes again (it can for a given binary's layout, run
# after run) runs a third time without the leak check, and says so.
set -uo pipefail
(($#)) || { echo "usage: $0 TEST_BINARY [ARGS...]" >&2; exit 2; }
output=$(mktemp "${TMPDIR:-/tmp}/vorn2-leak-check-XXXXXX")
trap 'rm -f "$output"' EXIT
# Runs the binary, keeping its output; true when only the tracer failed it.
run_and_check() {
    "$@" 2>&1 | tee "$output"
    status=${PIPESTATUS[0]}
    ((status != 0)) && grep -q 'LeakSanitizer has encountered a fatal error' "$output" &&
        ! grep -q -E '^\[  FAILED  \]|ERROR: (Leak|Address|UndefinedBehavior)Sanitizer|runtime error:' "$output"
}
if run_and_check "$@"; then
    echo "tracer-crash-retry: the leak checker's tracer crashed at exit; running once more"
    if run_and_check "$@"; then
        echo "tracer-crash-retry: the tracer crashed again; running without the leak check (leaks of this shard go unchecked)"
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$@"
        status=$?
    fi
fi
exit "$status"
