#!/usr/bin/env bash
# make-folder.sh BIN RENDER OUT: the game's folder OUT from the sources
# beside this script: the message texts, the font, material and interface
# descriptions, the settings folder, the fonts' glyph sheets (rasterised by
# BIN/levelbuild from DejaVu typefaces), the panel textures made here, and
# the render kits' programs from RENDER.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 render=$2 out=$3
mkdir -p "$out/textures" "$out/settings" "$out/levels"
[[ -d "$render" ]] && cp -r "$render" "$out/"
cp "$here/SYMBOLS.TXT" "$here/fonts.god" "$here/game.mat" "$here/interface.god" "$out/"
[[ -d "$here/settings" ]] && cp -r "$here/settings/." "$out/settings/"
"$bin/levelbuild" "$here/console.font.txt" "$out/textures/font_console.tga"
"$bin/levelbuild" "$here/menu.font.txt" "$out/textures/font_menu.tga"

# The panels' texture: 8 x 8 white, coloured by each item.
{
  printf '\0\0\2\0\0\0\0\0\0\0\0\0\10\0\10\0\30\0'
  for ((i = 0; i < 64; ++i)); do printf '\377\377\377'; done
} > "$out/textures/panel.tga"

# The console panel's backing: 8 x 8 of a dark blue.
{
  printf '\0\0\2\0\0\0\0\0\0\0\0\0\10\0\10\0\30\0'
  for ((i = 0; i < 64; ++i)); do printf '\100\040\030'; done
} > "$out/textures/console_back.tga"
