#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given seconds
# (default 10), from a corpus folder of its own under build-fuzz/corpus.
# Targets run side by side, half as many at once as there are processors;
# the script fails when any target finds a fault. VORN_FUZZ_SEED fixes the
# random seed, so that a run can be repeated input for input.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
CC=clang CXX=clang++ bash tools/build.sh build-fuzz -DVORN_FUZZ=ON -DVORN_TESTS=OFF -DVORN_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
logs=build-fuzz/logs
rm -rf "$logs" && mkdir -p "$logs"
run_target() {
  local target=$1 seconds=$2 name seeds=() options=()
  [[ -n ${VORN_FUZZ_SEED:-} ]] && options=(-seed="$VORN_FUZZ_SEED")
  name=$(basename "$target")
  mkdir -p "build-fuzz/corpus/$name"
  [[ -d "fuzz/seeds/${name#fuzz_}" ]] && seeds=("fuzz/seeds/${name#fuzz_}")
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="build-fuzz/logs/$name-" "${options[@]}" \
      "build-fuzz/corpus/$name" "${seeds[@]}" >"build-fuzz/logs/$name.log" 2>&1; then
    echo "== $name for ${seconds}s: $(grep -m1 -o 'Done [0-9]* runs' "build-fuzz/logs/$name.log" || echo done)"
  else
    echo "== $name FAILED (build-fuzz/logs/$name.log):"; tail -30 "build-fuzz/logs/$name.log"; return 1
  fi
}
export -f run_target
jobs=$(( $(nproc) / 2 )); (( jobs > 0 )) || jobs=1
shopt -s nullglob
# A build folder keeps the binaries of targets since removed: run only those
# whose source is still there.
targets=()
for target in build-fuzz/bin/fuzz_*; do
  name=$(basename "$target")
  [[ -f "fuzz/${name#fuzz_}.cpp" ]] && targets+=("$target")
done
((${#targets[@]})) || { echo "fuzz: no targets built"; exit 1; }
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target "$1" "$2"' _ {} "$seconds"
