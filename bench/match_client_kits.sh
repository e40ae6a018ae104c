#!/usr/bin/env bash
# match_client_kits.sh BIN [THREADS]: the game's client frame benchmark
# once with the driver's choice of render kit and once with each kit forced
# (VORN_RENDER_KIT), one after another on one virtual X server, with
# LP_NUM_THREADS at THREADS (default 4) for Mesa's llvmpipe.
set -euo pipefail
bin=$1
export LP_NUM_THREADS=${2:-4}
here=$(cd "$(dirname "$0")" && pwd)
run() {
  for kit in "" R300 gl r250 NV20; do
    VORN_RENDER_KIT=$kit "$bin/bench_tvx_rules_match_client" --benchmark_format=console 2>/dev/null | grep "^BM_" || true
  done
}
bash "$here/../tools/with-display.sh" bash -c "$(declare -f run); bin=$bin; run"
