#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo game with the debug
# console showing the client's log: a dedicated server runs the demo level
# with its walker, which opens a door on its way, and a client joins it
# over the local transport, shows its menu page, then the level, in a
# window where a display exists, else on a virtual X server of its own,
# saving the last frame as build/play/demogame/last.bmp. Both must end with exit code 0.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# Only what playing needs: the launcher, the engine, the game module and its
# folder, the content tool, the debug console, and the demo's module (no
# tests, benchmarks or fuzz targets: tools/test.sh builds those).
bash tools/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -- run tvx game_folder levelbuild debug_console demogame
bash tools/demo-tvx/make-folder.sh build/bin build/play/render build/play/demogame
cd build/play
rm -f demogame/server.txt demogame/client.txt
port=$((27000 + $$ % 2000))
../bin/run --game demogame --server --tp local --tick 0.02 --port "$port" --trace server.txt --dlog server.log &
server=$!
for _ in $(seq 500); do
  grep -qs listening demogame/server.txt && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.02
done
client=(../bin/run --game demogame --windowed --tp local --tick 0.02 --connect vorn2demo://x@local::localhost
        --port "$port" --trace client.txt --save last.bmp)
status=0
if [[ -n "${DISPLAY:-}" ]]; then
  ../bin/debug_console -- "${client[@]}" --menu 60 --frames 600 || status=$?
else
  bash ../../tools/with-display.sh ../bin/debug_console -- "${client[@]}" --menu 10 --frames 120 || status=$?
fi
wait "$server" || status=$?
exit "$status"
