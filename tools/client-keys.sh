#!/usr/bin/env bash
# client-keys.sh BIN FOLDER STEP...: the game's client, started in FOLDER
# (the folder above its game folder "tvx") under the debug console, on a
# virtual X server of its own, played through that server's keyboard. A
# key ends the intro and opens the console; then each step in turn:
#   line TEXT   types TEXT into the console and Enter
#   frame       types "screenshot 1" and waits for the frame (tvx/vorn2N.bmp)
#   shot        presses F12 and waits for the frame, for where the console
#               is closed (bound first by: line "bind f12 screenshot 1")
#   log TEXT    waits until the client's log holds TEXT
#   sleep S     waits S seconds
#   click X Y   clicks the window's point X, Y (the desktop's pixels)
#   key NAME    presses the key (xdotool's name: grave opens and closes
#               the console)
# and last "quit". The client's log, as the debug console shows it, is
# also kept in FOLDER/client.log. The exit code is the client's; 3 when the
# window, its start, a frame or a log line did not come.
set -euo pipefail
bin=$(cd "$1" && pwd) folder=$2
shift 2
if [[ -z ${CLIENT_KEYS_DISPLAY:-} ]]; then
  CLIENT_KEYS_DISPLAY=1 exec bash "$(dirname "$0")/with-display.sh" bash "$0" "$bin" "$folder" "$@"
fi
command -v xdotool >/dev/null || { echo "client-keys.sh: xdotool is missing (tools/install-deps.sh)" >&2; exit 3; }
cd "$folder"
log=$PWD/client.log
: >"$log"
"$bin/debug_console" -- "$bin/run" --windowed > >(tee "$log") &
client=$!
fail() {
  echo "client-keys.sh: $1" >&2
  kill "$client" 2>/dev/null || true
  wait "$client" 2>/dev/null || true
  exit 3
}
# The log's line, within two minutes.
await() {
  local i
  for ((i = 0; i < 1200; ++i)); do
    grep -qsF -- "$1" "$log" && return 0
    kill -0 "$client" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# The next saved frame, within a minute.
await_frame() {
  local i
  for ((i = 0; i < 600; ++i)); do
    [[ -s tvx/vorn2$frames.bmp ]] && break
    sleep 0.1
  done
  [[ -s tvx/vorn2$frames.bmp ]] || fail "frame $frames was not saved"
  frames=$((frames + 1))
}
type_line() {
  xdotool type --delay 20 -- "$1"
  xdotool key Return
}
window=$(timeout 120 xdotool search --sync --onlyvisible --name . | head -1) || fail "no window"
xdotool windowfocus --sync "$window" || fail "the window takes no focus"
# Keys count once the game has started: it says its version then.
await "Varnholt (ver" || fail "the game did not start"
sleep 1
xdotool key grave
sleep 1
frames=0
while (($#)); do
  step=$1
  shift
  case $step in
    line) type_line "$1"; shift ;;
    frame)
      type_line "screenshot 1"
      await_frame
      ;;
    shot)
      # Held over a few frames: the game reads the key's state once a frame.
      xdotool keydown F12
      sleep 0.3
      xdotool keyup F12
      await_frame
      ;;
    log) await "$1" || fail "the log did not say \"$1\""; shift ;;
    sleep) sleep "$1"; shift ;;
    key) xdotool key "$1"; shift ;;
    click)
      xdotool mousemove --window "$window" "$1" "$2" click 1
      shift 2
      ;;
    *) fail "unknown step $step" ;;
  esac
done
sleep 1
type_line quit
status=0
wait "$client" || status=$?
exit "$status"
