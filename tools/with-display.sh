#!/usr/bin/env bash
# Runs a command with DISPLAY set to a virtual X server of its own. The
# server picks a free display number itself (-displayfd), so runs that start
# at the same moment never share or race for one, as `xvfb-run -a` can.
# It does not reset when its last client leaves: a client connecting during
# the reset waited for ever in its connection set-up (one test process in a
# few hundred started one after another).
set -euo pipefail
(($#)) || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
fifo=$(mktemp -u "${TMPDIR:-/tmp}/vorn2-display-XXXXXX")
mkfifo -m 600 "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 30 number <"$fifo" || { echo "with-display: Xvfb did not start" >&2; exit 1; }
DISPLAY=:$number "$@"
