#!/usr/bin/env bash
# match.sh BIN GAME OUT [BOTS [FRAMES [LEVEL]]]: a recorded match and its
# playback. A dedicated server, headless, plays LEVEL (default level1) of
# the game folder GAME (copied to OUT/play/tvx) with BOTS bots (default 4)
# under "--jr", writing a line "state FRAME OBJECTS DIGEST" of its
# replicated state at the end of every frame to its log (the bots join
# once the level has been in for 20 frames); once FRAMES
# (default 300) such lines are written it saves the match ("savegame
# match") and is told to quit. Then "--jp" of the journal plays the match
# again, saving it at the same frame. OUT/record.txt and OUT/playback.txt
# hold the two runs' state lines, OUT/record.sgs and OUT/playback.sgs their
# saved games; the exit code is 0 when both runs ended with 0, their state
# lines agree frame by frame and their saved games byte for byte.
set -euo pipefail
bin=$(cd "$1" && pwd) game=$2 out=$3 bots=${4:-4} frames=${5:-300} level=${6:-level1}
[[ $bots =~ ^[0-9]+$ && $frames =~ ^[0-9]+$ && $level =~ ^[A-Za-z0-9_-]+$ ]] || {
  echo "match.sh: BOTS and FRAMES are counts, LEVEL a level's name" >&2
  exit 2
}
mkdir -p "$out/play"
out=$(cd "$out" && pwd)
rm -rf "$out/play/tvx"
cp -r "$game" "$out/play/tvx"
cd "$out/play"
export VORN_DEVICES=null
log=tvx/match.log
states() { grep -a "^state " "$1" 2>/dev/null || true; }

# The server reads its console lines from a pipe this script holds open,
# so that "quit" comes once the frames are there.
lines=$(mktemp -u "$out/lines.XXXXXX")
mkfifo "$lines"
trap 'rm -f "$lines"' EXIT
"$bin/run" --jr match.jrn --server --tp none --tick 0.02 --dlog match.log <"$lines" &
server=$!
exec 3>"$lines"
echo "map $level" >&3
# The bots come once the level's objects have been in for 20 frames, so
# that the state lines show the world growing by them.
for ((waited = 0; waited < 2400; ++waited)); do
  (($(states "$log" | awk '$3 > 0' | wc -l) >= 20)) && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
# Hunters, each by a name of its own, soldiers and raiders in turn: they
# fight the other side.
for ((i = 1; i <= bots; ++i)); do
  type=player
  ((i % 2)) || type=Raider
  echo "addbot bot$i,$type,hunter" >&3
done
# At most ten minutes, however slow the machine.
for ((waited = 0; waited < 12000; ++waited)); do
  (($(states "$log" | wc -l) >= frames)) && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
# The match saved at its end, then the server told to quit.
echo "savegame match" >&3
for ((waited = 0; waited < 1200; ++waited)); do
  grep -aqE "Game saved to|Could not save the game" "$log" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
echo quit >&3
exec 3>&-
status=0
wait "$server" || status=$?
# The saved game the run's log names (in the game's folder, where the
# server runs), moved to OUT/NAME.sgs: the playback writes it again.
keep_save() {
  local file
  file=$(grep -a -o "Game saved to .*\." "$log" | tail -1 | sed 's/^Game saved to //; s/\.$//') || true
  rm -f "$out/$1.sgs"
  [[ -n $file && -f tvx/$file ]] && mv "tvx/$file" "$out/$1.sgs" || true
}
states "$log" >"$out/record.txt"
cp "$log" "$out/record.log"
keep_save record
"$bin/run" --jp match.jrn </dev/null || status=$?
states "$log" >"$out/playback.txt"
cp "$log" "$out/playback.log"
keep_save playback
recorded=$(wc -l <"$out/record.txt")
if ((status != 0)); then
  echo "match.sh: a run ended with $status" >&2
elif ((recorded < frames)); then
  echo "match.sh: the recording has $recorded frames of $frames" >&2
  status=1
elif ! cmp -s "$out/record.txt" "$out/playback.txt"; then
  echo "match.sh: the playback differs from its recording:" >&2
  diff "$out/record.txt" "$out/playback.txt" | head -5 >&2 || true
  status=1
elif [[ ! -s $out/record.sgs || ! -s $out/playback.sgs ]]; then
  echo "match.sh: a run did not save the match at its end" >&2
  status=1
elif ! cmp "$out/record.sgs" "$out/playback.sgs" >&2; then
  echo "match.sh: the playback's saved game differs from the recording's" >&2
  status=1
else
  echo "match.sh: $recorded frames with $bots bots, the same state and saved game in both runs"
fi
exit "$status"
