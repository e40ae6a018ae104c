#include "tools/levelkit/font_sheet.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <sstream>

#include "tools/levelkit/description_line.h"
#include "tools/levelkit/file_output.h"

namespace levelkit {
namespace {

struct SheetDesc {
    std::string typeface;
    int64_t cellWidth = 0, cellHeight = 0, pixels = 0;
    int64_t first = 32, count = 96, columns = 0;
};

bool fault(std::string& error, int number, const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
}

bool inRange(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }

bool parse(const std::string& text, SheetDesc& d, std::string& error) {
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    bool header = false;
    while (std::getline(in, raw)) {
        ++number;
        Line line(raw);
        if (line.empty()) continue;
        if (!header) {
            if (!line.take("fontsheet") || !line.done()) return fault(error, number, "expected \"fontsheet\"");
            header = true;
            continue;
        }
        std::string key;
        line.word(key);
        bool ok = false;
        if (key == "typeface") {
            ok = line.word(d.typeface) && line.done();
        } else if (key == "cell") {
            ok = line.integer(d.cellWidth) && line.integer(d.cellHeight) && line.done() &&
                 inRange(d.cellWidth, 4, 64) && inRange(d.cellHeight, 4, 64);
        } else if (key == "pixels") {
            ok = line.integer(d.pixels) && line.done() && inRange(d.pixels, 4, 64);
        } else if (key == "first") {
            ok = line.integer(d.first) && line.done() && inRange(d.first, 0, 255);
        } else if (key == "count") {
            ok = line.integer(d.count) && line.done() && inRange(d.count, 1, 256);
        } else if (key == "columns") {
            ok = line.integer(d.columns) && line.done() && inRange(d.columns, 1, 64);
        } else {
            return fault(error, number, "unknown key \"" + key + "\"");
        }
        if (!ok) return fault(error, number, "bad value for \"" + key + "\"");
    }
    if (!header) return fault(error, number, "expected \"fontsheet\"");
    if (d.typeface.empty() || !d.cellWidth || !d.pixels || !d.columns)
        return fault(error, number, "typeface, cell, pixels and columns are needed");
    if (d.first + d.count > 256) return fault(error, number, "first + count beyond 256");
    const int64_t width = d.columns * d.cellWidth;
    if (width & (width - 1)) return fault(error, number, "columns x cell width is not a power of two");
    return true;
}

int64_t powerOfTwoAtLeast(int64_t v) {
    int64_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Grey coverage of the sheet, top row first.
bool rasterise(const SheetDesc& d, std::vector<uint8_t>& grey, int64_t& width, int64_t& height, std::string& error) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) {
        error = "FreeType does not start";
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library, d.typeface.c_str(), 0, &face) || FT_Set_Pixel_Sizes(face, 0, FT_UInt(d.pixels))) {
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(library);
        error = "cannot read the typeface " + d.typeface;
        return false;
    }
    const int64_t rows = (d.count + d.columns - 1) / d.columns;
    width = d.columns * d.cellWidth;
    height = powerOfTwoAtLeast(rows * d.cellHeight);
    grey.assign(size_t(width * height), 0);
    // The baseline sits the ascender below the top, the line's extent
    // centred in the cell when it is smaller.
    const int64_t ascender = face->size->metrics.ascender >> 6;
    const int64_t lineHeight = ascender - (face->size->metrics.descender >> 6);
    const int64_t baseline = std::max<int64_t>(0, (d.cellHeight - lineHeight) / 2) + ascender;
    for (int64_t i = 0; i < d.count; ++i) {
        const FT_ULong code = FT_ULong(d.first + i);
        if (code < 33 || FT_Load_Char(face, code, FT_LOAD_RENDER)) continue;
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& b = g->bitmap;
        if (b.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
        const int64_t cellX = (i % d.columns) * d.cellWidth, cellY = (i / d.columns) * d.cellHeight;
        const int64_t advance = g->advance.x >> 6;
        const int64_t left = (d.cellWidth - advance) / 2 + g->bitmap_left;
        const int64_t top = baseline - g->bitmap_top;
        for (int64_t y = 0; y < int64_t(b.rows); ++y)
            for (int64_t x = 0; x < int64_t(b.width); ++x) {
                const int64_t cx = left + x, cy = top + y;
                if (cx < 0 || cy < 0 || cx >= d.cellWidth || cy >= d.cellHeight) continue;
                const uint8_t v = b.buffer[y * b.pitch + x];
                uint8_t& out = grey[size_t((cellY + cy) * width + cellX + cx)];
                out = std::max(out, v);
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

}  // namespace

bool isFontSheetDescription(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        Line line(raw);
        if (!line.empty()) return line.take("fontsheet");
    }
    return false;
}

bool buildFontSheet(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    SheetDesc d;
    if (!parse(text, d, error)) return false;
    std::vector<uint8_t> grey;
    int64_t width = 0, height = 0;
    if (!rasterise(d, grey, width, height, error)) return false;
    // An uncompressed true-colour TGA, its rows from the bottom up.
    out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
           uint8_t(height >> 8), 24, 0};
    out.reserve(out.size() + size_t(width * height * 3));
    for (int64_t y = height - 1; y >= 0; --y)
        for (int64_t x = 0; x < width; ++x) out.insert(out.end(), 3, grey[size_t(y * width + x)]);
    return true;
}

bool buildFontSheetFile(const std::string& text, const char* path, std::string& error) {
    std::vector<uint8_t> bytes;
    return buildFontSheet(text, bytes, error) && writeFile(path, bytes, error);
}

}  // namespace levelkit
