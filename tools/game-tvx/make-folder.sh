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
# Projectiles and what they set off.
cp "$here/explosions.god" "$here/projectiles.god" "$out/"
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

# Weapons and armour: their descriptions, their model folders (written by
# BIN/levelbuild) and two patterned textures made here: brushed metal
# (rows of greys) and plates (a light grid on olive).
mkdir -p "$out/models/weapons" "$out/models/armour"
cp "$here/weapons.god" "$here/armour.god" "$here/types.mat" "$out/"
for name in pistol launcher; do "$bin/levelbuild" "$here/$name.model.txt" "$out/models/weapons/$name.mf"; done
for name in vest helmet; do "$bin/levelbuild" "$here/$name.model.txt" "$out/models/armour/$name.mf"; done
pattern() {
  local name=$1 kind=$2 x y r g b
  {
    printf '\0\0\2\0\0\0\0\0\0\0\0\0\20\0\20\0\30\0'
    for ((y = 0; y < 16; ++y)); do
      for ((x = 0; x < 16; ++x)); do
        if [[ $kind == metal ]]; then
          r=$(( 110 + (y * 37 % 5) * 12 + (x % 7 == 0 ? 10 : 0) )); g=$r; b=$(( r + 8 ))
        elif [[ $kind == cloth ]]; then
          r=$(( 70 + ((x + y) % 2) * 25 )) g=$(( 85 + ((x + y) % 2) * 20 )) b=$(( 60 + (x / 4 % 2) * 15 ))
        elif (( x % 8 == 0 || y % 8 == 0 )); then
          r=150 g=160 b=120
        else
          r=$(( 80 + (x + y) % 3 * 6 )) g=$(( 90 + (x + y) % 3 * 6 )) b=50
        fi
        printf "\\$(printf %03o "$b")\\$(printf %03o "$g")\\$(printf %03o "$r")"
      done
    done
  } > "$out/textures/$name.tga"
}
pattern weapon_metal metal
pattern armour_plate plate

# The player types (the soldier, and the raider built on it) and the
# soldier's character model: its folder, its animations and a woven cloth
# texture (pattern kind cloth).
mkdir -p "$out/models/players/Soldier"
cp "$here/soldier.god" "$here/raider.god" "$out/models/players/"
"$bin/levelbuild" "$here/soldier.model.txt" "$out/models/players/Soldier/soldier.mf"
for name in idle run pain die_forward die_backward; do
  "$bin/levelbuild" "$here/soldier_$name.txt" "$out/models/players/Soldier/soldier_$name.dan"
done
pattern soldier_cloth cloth
