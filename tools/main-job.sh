#!/usr/bin/env bash
# Installs what is missing, builds, and runs the launcher with the debug
# console showing its log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
mkdir -p build/play
cd build/play
# The game module itself is not there yet: the small test module runs.
exec ../bin/debug_console -- ../bin/run --game testmod --map x --frames 5
