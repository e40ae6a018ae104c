#!/usr/bin/env bash
# match_client.sh BIN FOLDER: the game's client in FOLDER (the folder above
# its game folder "tvx") on a virtual X server of its own, played through
# that server's keyboard: a key ends the intro and opens the console, the
# console takes "screenshot 1" (saved as tvx/vorn20.bmp) and then "quit".
# Its exit code is the client's; 3 when the window, the keys or the frame
# did not come.
set -euo pipefail
bin=$1 folder=$2
if [[ -z ${MATCH_CLIENT_DISPLAY:-} ]]; then
  MATCH_CLIENT_DISPLAY=1 exec bash "$(dirname "$0")/../../../tools/with-display.sh" bash "$0" "$@"
fi
command -v xdotool >/dev/null || { echo "match_client.sh: xdotool is missing (tools/install-deps.sh)" >&2; exit 3; }
cd "$folder"
"$bin/run" --windowed --tp none --dlog client.log &
client=$!
fail() {
  echo "match_client.sh: $1" >&2
  kill "$client" 2>/dev/null || true
  wait "$client" 2>/dev/null || true
  exit 3
}
window=$(timeout 120 xdotool search --sync --onlyvisible --name . | head -1) || fail "no window"
xdotool windowfocus --sync "$window" || fail "the window takes no focus"
# Keys count once the game has started: it says its version then.
for ((i = 0; i < 1200; ++i)); do
  grep -qs "Varnholt (ver" tvx/client.log && break
  sleep 0.1
done
grep -qs "Varnholt (ver" tvx/client.log || fail "the game did not start"
sleep 1
xdotool key grave
sleep 1
xdotool type --delay 20 "screenshot 1"
xdotool key Return
for ((i = 0; i < 600; ++i)); do
  [[ -s tvx/vorn20.bmp ]] && break
  sleep 0.1
done
[[ -s tvx/vorn20.bmp ]] || fail "no frame was saved"
sleep 1
xdotool type --delay 20 "quit"
xdotool key Return
status=0
wait "$client" || status=$?
exit "$status"
