#pragma once
// A bitmap font's glyph sheet rasterised from a real typeface: a 24-bit
// TGA of fixed cells, left to right and top to bottom from the first
// character on, white glyphs on black for additive drawing, as the game's
// "@Font" blocks read it. Lines, "#" to the end of a line is a comment:
//
//   fontsheet
//   typeface PATH        (a TrueType or OpenType file)
//   cell WIDTH HEIGHT    (pixels, 4..64 each)
//   pixels N             (the glyphs' pixel size, 4..64)
//   first CODE           (0..255, default 32)
//   count N              (1..256, default 96; first + count at most 256)
//   columns N            (cells a row; columns x width a power of two)
//
// Each glyph sits on a baseline at the typeface's ascender below the
// cell's top, centred on its advance; what falls outside its cell is cut.
// The sheet's height is the next power of two that holds every row.
#include <cstdint>
#include <string>
#include <vector>

namespace levelkit {

bool isFontSheetDescription(const std::string& text);
// The TGA's bytes; false with a message naming the line or the typeface on
// a fault.
bool buildFontSheet(const std::string& text, std::vector<uint8_t>& out, std::string& error);
bool buildFontSheetFile(const std::string& text, const char* path, std::string& error);

}  // namespace levelkit
