#!/usr/bin/env bash
# Installs what is missing, builds, and runs the launcher with the debug
# console showing its log: the demo module walks a camera through the demo
# level with a sound playing, in a window where a display exists, else on a
# virtual X server of its own, saving the last frame as
# build/play/worldmod/last.bmp.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
mkdir -p build/play
cd build/play
# The game module itself is not there yet: the demo module runs.
if [[ -n "${DISPLAY:-}" ]]; then
  exec ../bin/debug_console -- ../bin/run --game worldmod --frames 600
fi
exec bash ../../tools/with-display.sh ../bin/debug_console -- ../bin/run --game worldmod --frames 120 --save last.bmp
