#!/usr/bin/env bash
# Prints what each failed CTest entry said about its failure: the assertion,
# sanitizer and crash lines of its output with a little context, so that the
# end of a long run shows why it failed (the drivers' start-up lines of the
# display tests would otherwise bury it).
set -uo pipefail
log=${1:-Testing/Temporary/LastTest.log}
failed=${2:-Testing/Temporary/LastTestsFailed.log}
[[ -r $log && -r $failed ]] || exit 0
pattern='Failure|FAILED|Expected|Which is|Value of|Actual:|  [A-Za-z_]+ evaluates to|Sanitizer|runtime error|Tracer caught|Segmentation|Aborted|terminate called|Timeout|what\(\)'
while IFS=: read -r _ name; do
    [[ -n $name ]] || continue
    echo "==== why $name failed"
    awk -v name="$name" '
        $0 ~ ("^[0-9]+/[0-9]+ Test: " name "$") { inside = 1; next }
        inside && /^<end of output>/ { exit }
        inside { print }
    ' "$log" | grep -E -A3 "$pattern" | cut -c1-400 | head -n 80
done <"$failed"
