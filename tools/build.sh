#!/usr/bin/env bash
# build.sh [FOLDER] [CMAKE ARGUMENTS...] [-- TARGETS...]: configures and
# builds into the given folder (default build), passing the arguments before
# "--" to CMake; with targets after "--" it builds only those (and what
# they need), else everything.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
configure=() targets=()
while (($#)); do
  if [[ $1 == -- ]]; then
    shift
    targets=("$@")
    break
  fi
  configure+=("$1")
  shift
done
cmake -S . -B "$dir" -G Ninja "${configure[@]}" >/dev/null
if ((${#targets[@]})); then
  cmake --build "$dir" --target "${targets[@]}"
else
  cmake --build "$dir"
fi
