#pragma once
// A surface texture painted from a readable description: a 24-bit TGA whose
// layers are drawn in order, each over what the earlier ones left. Every
// pattern repeats across the texture's edges, so a surface tiled with it
// shows no seam. Lines, "#" to the end of a line is a comment; colours are
// three numbers 0..255 (red, green, blue):
//
//   texture
//   size WIDTH HEIGHT              (powers of two, 1..1024; must come first)
//   fill R G B                     (the whole texture)
//   noise AMOUNT SX SY [seed N]    (every pixel brightened or darkened by up
//                                   to AMOUNT, 0..255, smoothly over cells of
//                                   SX x SY pixels: powers of two no larger
//                                   than the texture; 1 1 is grain, 16 1
//                                   brushed streaks; seed 0..2^31-1)
//   checker SIZE R G B             (every other square of SIZE pixels)
//   grid SPACING WIDTH R G B       (lines WIDTH pixels wide every SPACING:
//                                   tiles, plates)
//   bricks WIDTH HEIGHT MORTAR R G B
//                                  (mortar lines MORTAR pixels wide around
//                                   bricks of WIDTH x HEIGHT, each row moved
//                                   on by half a brick)
//   stripes PERIOD WIDTH R G B [vertical]
//                                  (rows, or columns, WIDTH of every PERIOD)
//   bevel WIDTH AMOUNT SPACING     (tiles of SPACING pixels lit by AMOUNT
//                                   along their top and left WIDTH pixels and
//                                   darkened along the bottom and right)
//
// Sizes that do not divide the texture would break its repetition and are
// refused, as are unknown keys and values out of range, with the line's
// number.
#include <cstdint>
#include <string>
#include <vector>

namespace levelkit {

bool isTextureDescription(const std::string& text);
// The TGA's bytes; false with a message naming the line on a fault.
bool buildTexture(const std::string& text, std::vector<uint8_t>& out, std::string& error);
bool buildTextureFile(const std::string& text, const char* path, std::string& error);

}  // namespace levelkit
