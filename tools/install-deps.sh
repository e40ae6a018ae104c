#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the main job need,
# skipping those already there.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev zlib1g-dev libsdl2-dev libx11-dev
  # the content tool rasterises the fonts' glyph sheets from a DejaVu typeface
  libfreetype-dev fonts-dejavu-core
  # image tests encode their fixtures with Pillow; the image benchmark compares with stb
  python3-pil libstb-dev
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri xvfb xauth
  # the client's test types into its window on the virtual X server
  xdotool
  python3
  # Lua 5.4: only for the benchmarks that compare with it
  liblua5.4-dev lua5.4
  # ENet: only for the transport benchmark that compares with it
  libenet-dev
  # OpenAL Soft: only for the mixer benchmark that compares with it
  libopenal-dev
  # libccd: only for the geometry benchmark that compares with its GJK
  libccd-dev
  # Bullet, glm and the Boost Graph Library: only for the benchmarks and
  # tests that compare the game module's collision, mathematics and route
  # search with them
  libbullet-dev libglm-dev libboost-graph-dev

)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
