#!/usr/bin/env bash
# Runs a test binary with a runtime folder of its own inside the run's:
# the local transport's mailslots and the process server's lock live
# there, so servers of shards running side by side on the default port
# never meet. Without a runtime folder of the run it changes nothing.
set -euo pipefail
(($#)) || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
if [[ -n ${XDG_RUNTIME_DIR:-} && -n ${VORN_SHARD_NAME:-} ]]; then
    XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR/$VORN_SHARD_NAME
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    export XDG_RUNTIME_DIR
fi
exec "$@"
