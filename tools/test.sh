#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and warnings as
# errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh build-test -DVORN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DVORN_WERROR=ON
# The tests' temporary files go to a folder of this run's own.
export TEST_TMPDIR
TEST_TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/vorn2-tests-XXXXXX")
trap 'rm -rf "$TEST_TMPDIR"' EXIT
cd build-test
xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure -j"$(nproc)" --timeout 600
