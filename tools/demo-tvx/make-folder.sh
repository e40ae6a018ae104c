#!/usr/bin/env bash
# make-folder.sh BIN RENDER OUT: the demo game module's folder OUT, from
# the descriptions beside this script: the level pack "levels/demo", the
# walker's model folder and walk animation (written by BIN/levelbuild), the
# interface, font, effect, material, sound and type descriptions, the
# font's glyph sheet (rasterised by BIN/levelbuild from a DejaVu typeface),
# solid-colour textures and a looping tone made here, and the kits'
# programs from RENDER.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 render=$2 out=$3
mkdir -p "$out/levels" "$out/models" "$out/textures" "$out/sounds"
"$bin/levelbuild" "$here/demo.txt" "$out/levels"
"$bin/levelbuild" "$here/walker.txt" "$out/models/walker.mf"
"$bin/levelbuild" "$here/walk.txt" "$out/walk.dan"
cp "$here/interface.god" "$here/fonts.god" "$here/effects.god" "$here/demo.mat" "$here/sounds.god" "$here/walker.god" "$out/"
[[ -d "$render" ]] && cp -r "$render" "$out/"

# An 8 x 8 24-bit TGA of one colour with a darker border.
texture() {
  local name=$1 r=$2 g=$3 b=$4 x y
  {
    printf '\0\0\2\0\0\0\0\0\0\0\0\0\10\0\10\0\30\0'
    for y in 0 1 2 3 4 5 6 7; do
      for x in 0 1 2 3 4 5 6 7; do
        if (( x == 0 || y == 0 || x == 7 || y == 7 )); then
          printf "\\$(printf %03o $((b / 2)))\\$(printf %03o $((g / 2)))\\$(printf %03o $((r / 2)))"
        else
          printf "\\$(printf %03o "$b")\\$(printf %03o "$g")\\$(printf %03o "$r")"
        fi
      done
    done
  } > "$out/textures/$name.tga"
}
texture demo_floor 120 110 90
texture demo_wall 150 150 140
texture demo_pillar 170 60 50
texture demo_walker 230 120 30
texture demo_menu 255 255 255
texture demo_sign 40 200 60
texture demo_plate 90 90 160
texture demo_door 40 80 220

# The console's font: its glyph sheet rasterised from DejaVu Sans Mono.
"$bin/levelbuild" "$here/font.txt" "$out/textures/demo_font.tga"

# A soft triangle wave, 16-bit mono at 22050 Hz: 49 whole cycles of 90
# samples (245 Hz), so that it loops without a click.
tone() {
  local i s cycle=""
  for ((i = 0; i < 90; ++i)); do
    if (( i < 45 )); then s=$(( -3000 + i * 6000 / 45 )); else s=$(( 3000 - (i - 45) * 6000 / 45 )); fi
    (( s < 0 )) && s=$(( s + 65536 ))
    cycle+="\\$(printf %03o $((s & 255)))\\$(printf %03o $((s >> 8)))"
  done
  local count=$((90 * 49)) bytes
  bytes=$((count * 2))
  le32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))\\$(printf %03o $((($1 >> 16) & 255)))\\$(printf %03o $((($1 >> 24) & 255)))"; }
  {
    printf 'RIFF'; le32 $((36 + bytes)); printf 'WAVEfmt '; le32 16
    printf '\1\0\1\0'; le32 22050; le32 44100; printf '\2\0\20\0'
    printf 'data'; le32 "$bytes"
    for ((i = 0; i < 49; ++i)); do printf "$cycle"; done
  } > "$out/sounds/hum.wav"
}
tone
