#!/usr/bin/env bash
# play-alone.sh BIN FOLDER: the main job's client where no display exists.
# The game's client `tvx` (BIN/run) starts in FOLDER, the folder above its
# game folder "tvx", under the debug console, on a virtual X server of its
# own, played through that server's mouse and keyboard (client-keys.sh):
# the main menu, its Play page, the Yard's line, its level page's Start,
# which plays the level on the client's own background server with the
# bots that server's settings add; once the player has spawned (its loadout's
# pickup notice in the log), frames of the level, and "quit",
# which ends the client and its server with it. The frames it saved are
# FOLDER/tvx/vorn20.bmp (the main menu) to vorn2N.bmp (the last, also
# copied to FOLDER/tvx/last.bmp); the client's log is FOLDER/client.log.
# The exit code is the client's, else 4 when the client does not log its
# background server's ending with exit code 0.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 folder=$2
frames=${PLAY_ALONE_FRAMES:-4}
steps=(frame key grave sleep 1
       click 320 192 sleep 1   # Play
       click 320 144 sleep 1   # 1  The Yard
       click 320 368           # Start
       log "Administrator access granted." log "Picked up" sleep 1 key grave)
for ((i = 0; i < frames; ++i)); do steps+=(frame sleep 2); done
status=0
bash "$here/client-keys.sh" "$bin" "$folder" "${steps[@]}" || status=$?
last=$((frames))
[[ -s $folder/tvx/vorn2$last.bmp ]] && cp "$folder/tvx/vorn2$last.bmp" "$folder/tvx/last.bmp"
((status == 0)) || exit "$status"
grep -qF "The background server process ended with exit code 0" "$folder/client.log" || {
  echo "play-alone.sh: the background server did not end with exit code 0" >&2
  exit 4
}
