#!/usr/bin/env bash
# make-folder.sh BIN RENDER OUT: the game's folder OUT from the sources
# beside this script: the message texts, the font, material and interface
# descriptions, the settings folder, the fonts' glyph sheets (rasterised by
# BIN/levelbuild from DejaVu typefaces), the textures BIN/levelbuild paints
# from the NAME.texture.txt descriptions, and the render kits' programs
# from RENDER.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 render=$2 out=$3
mkdir -p "$out/textures" "$out/settings" "$out/levels"
[[ -d "$render" ]] && cp -r "$render" "$out/"
cp "$here/SYMBOLS.TXT" "$here/fonts.god" "$here/game.mat" "$here/interface.god" "$out/"
# The opponents' behaviour scripts.
cp "$here/ai.vsc" "$out/"
# Projectiles and what they set off.
cp "$here/explosions.god" "$here/projectiles.god" "$out/"
[[ -d "$here/settings" ]] && cp -r "$here/settings/." "$out/settings/"
"$bin/levelbuild" "$here/console.font.txt" "$out/textures/font_console.tga"
"$bin/levelbuild" "$here/menu.font.txt" "$out/textures/font_menu.tga"

# Every texture, painted from its description: textures/NAME.tga.
for description in "$here"/*.texture.txt; do
  name=$(basename "$description" .texture.txt)
  "$bin/levelbuild" "$description" "$out/textures/$name.tga"
done

# The levels: level1, the Yard, with its level script beside its pack, and
# the script the levels' pages play them by.
"$bin/levelbuild" "$here/level1.txt" "$out/levels"
cp "$here/level1.tvx" "$out/levels/level1/"
cp "$here/play.vsc" "$out/"

# Sounds and effects: sounds.god with the sounds BIN/levelbuild makes from
# the NAME.sound.txt descriptions (sounds/NAME.wav), and the weapons' and
# power-ups' effects.
mkdir -p "$out/sounds"
cp "$here/sounds.god" "$here/effects.god" "$out/"
for description in "$here"/*.sound.txt; do
  "$bin/levelbuild" "$description" "$out/sounds/$(basename "$description" .sound.txt).wav"
done

# Weapons and armour: their descriptions and their model folders (written
# by BIN/levelbuild).
mkdir -p "$out/models/weapons" "$out/models/armour"
cp "$here/weapons.god" "$here/armour.god" "$here/types.mat" "$out/"
for name in pistol launcher; do "$bin/levelbuild" "$here/$name.model.txt" "$out/models/weapons/$name.mf"; done
for name in vest helmet; do "$bin/levelbuild" "$here/$name.model.txt" "$out/models/armour/$name.mf"; done

# Pickups and power-ups: the item types, the crate model of those without a
# model of their own, and the power-ups they give.
mkdir -p "$out/models/items"
cp "$here/items.god" "$here/pickups.god" "$here/playermods.god" "$out/"
"$bin/levelbuild" "$here/crate.model.txt" "$out/models/items/crate.mf"

# The camera model a watching player flies (the rules ask for it by this
# name, in the game folder).
"$bin/levelbuild" "$here/blank.model.txt" "$out/blank.chr"

# The player types (the soldier, and the raider and the default player built
# on it) and the soldier's character model: its folder and its animations.
mkdir -p "$out/models/players/Soldier"
cp "$here/soldier.god" "$here/raider.god" "$here/player.god" "$out/models/players/"
"$bin/levelbuild" "$here/soldier.model.txt" "$out/models/players/Soldier/soldier.mf"
for name in idle run pain die_forward die_backward walk strafe ub_run jump fall crouch crouch_walk climb hold \
    fire reload holster unholster; do
  "$bin/levelbuild" "$here/soldier_$name.txt" "$out/models/players/Soldier/soldier_$name.dan"
done
