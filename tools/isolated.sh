#!/usr/bin/env bash
# Runs a command with temporary and runtime folders of its own and, as root
# where unshare is present, in a network namespace of its own with only a
# loopback device, so that test runs side by side never meet on a port.
set -euo pipefail
(($#)) || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
export TEST_TMPDIR XDG_RUNTIME_DIR
TEST_TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/vorn2-tests-XXXXXX")
trap 'rm -rf "$TEST_TMPDIR"' EXIT
XDG_RUNTIME_DIR=$TEST_TMPDIR/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
if [[ $(id -u) -eq 0 ]] && command -v unshare >/dev/null && command -v ip >/dev/null; then
    unshare -n bash -c 'ip link set lo up && exec "$@"' _ "$@"
else
    "$@"
fi
