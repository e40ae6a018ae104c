#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and warnings as
# errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh build-test -DVORN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DVORN_WERROR=ON
# The tests' temporary files, pipes and mailslots go to folders of this
# run's own.
export TEST_TMPDIR XDG_RUNTIME_DIR
TEST_TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/vorn2-tests-XXXXXX")
trap 'rm -rf "$TEST_TMPDIR"' EXIT
XDG_RUNTIME_DIR=$TEST_TMPDIR/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
cd build-test
bash ../tools/with-display.sh ctest --output-on-failure -j"$(nproc)" --timeout 600 || {
    status=$?
    bash ../tools/failure-digest.sh
    exit "$status"
}
cd ..
# Every libFuzzer target runs a few seconds from its seeds, with a fixed
# random seed so that a finding can be repeated (longer by hand:
# tools/fuzz.sh SECONDS).
VORN_FUZZ_SEED=${VORN_FUZZ_SEED:-1} bash tools/fuzz.sh "${VORN_FUZZ_SECONDS:-5}"
