#!/usr/bin/env bash
# Installs what is missing, builds what playing needs and runs the game: the
# client `tvx` under the debug console, which shows the client's log. Where
# a display exists it opens a window: the intro, the main menu; Play, the
# Yard and Start play the level on the client's own background server
# process over the local transport, with the bots that server's settings
# add; Exit ends the game, its server with it. Elsewhere the client runs on
# a virtual X server of its own, played through its mouse and keyboard
# (tools/play-alone.sh), saves its frames (build/play/tvx/vorn20.bmp the
# main menu, the last also as build/play/tvx/last.bmp) and quits. Both
# processes must end with exit code 0: the client's is this script's, the
# server's the client logs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# Only what playing needs: the launcher, the engine, the game module and its
# folder, the content tool and the debug console (no tests, benchmarks or
# fuzz targets: tools/test.sh builds those).
bash tools/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -- run tvx game_folder levelbuild debug_console
cd build/play
rm -f tvx/vorn2*.bmp tvx/last.bmp
if [[ -z ${DISPLAY:-} ]]; then
  exec bash ../../tools/play-alone.sh ../bin .
fi
status=0
../bin/debug_console -- ../bin/run --windowed | tee client.log || status=${PIPESTATUS[0]}
((status == 0)) || exit "$status"
# A game left before it played a level started no server.
if grep -qF "Launching process server" client.log &&
  ! grep -qF "The background server process ended with exit code 0" client.log; then
  echo "main-job.sh: the background server did not end with exit code 0" >&2
  exit 4
fi
