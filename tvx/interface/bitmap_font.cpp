#include "tvx/interface/bitmap_font.h"

#include <algorithm>
#include <string>

BitmapFont::BitmapFont(MaterialRef* material, int32_t width, int32_t height, int32_t first, int32_t count)
    : width_(width), height_(height) {
    glyphs_.cellHeight = float(height);
    glyphs_.characterWidth = float(width);
    EngineRef* engine = Engine_GetEngine();
    int32_t size[2] = {0, 0};
    if (material) {
        Engine_getMaterialDimensions(engine, size, material);
        Engine_refMaterial(engine, material);
    }
    glyphs_.material = material;
    layOut(size[0], first, count);
}

BitmapFont::BitmapFont(int32_t textureWidth, int32_t width, int32_t height, int32_t first, int32_t count)
    : width_(width), height_(height) {
    glyphs_.cellHeight = float(height);
    glyphs_.characterWidth = float(width);
    layOut(textureWidth, first, count);
}

void BitmapFont::layOut(int32_t textureWidth, int32_t first, int32_t count) {
    const int32_t width = width_, height = height_;
    if (width <= 0 || height <= 0) return;
    const int32_t rowWidth = textureWidth / width * width;
    // Only codes of the table's 256 get a cell.
    const int32_t start = std::max(first, 0);
    const int32_t stop = int32_t(std::min<int64_t>(int64_t(first) + std::max(count, 0), 256));
    if (rowWidth <= 0) return;
    // Codes below 0 take their cells too: a code's cell is counted from the
    // first code, not walked to, and rows are kept in the table's 16 bits.
    const int64_t perRow = rowWidth / width;
    for (int32_t code = start; code < stop; ++code) {
        const int64_t cell = int64_t(code) - first;
        glyphs_.widths[code] = uint16_t(width);
        glyphs_.columns[code] = uint16_t(cell % perRow * width);
        glyphs_.rows[code] = uint16_t(cell / perRow * height);
    }
}

BitmapFont::~BitmapFont() { release(); }

void BitmapFont::release() {
    if (glyphs_.material) Engine_derefMaterial(Engine_GetEngine(), glyphs_.material);
    glyphs_.material = nullptr;
}

int32_t BitmapFont::textWidth(const char* text) const {
    if (!text) return 0;
    int32_t width = 0;
    walkColourText(
        text, glyphs_.colourCodes != 0,
        [&](const char* run, int32_t count) {
            for (int32_t i = 0; i < count; ++i) width += glyphs_.widths[static_cast<unsigned char>(run[i])];
        },
        [](char) {});
    return width;
}

int32_t BitmapFont::textWidth(const char* text, int32_t length) const {
    if (!text || length <= 0) return 0;
    return textWidth(std::string(text, size_t(length)).c_str());
}

int32_t BitmapFont::drawString(const char* text, int32_t x, int32_t y) { return drawString(1.0f, 1.0f, text, x, y); }

int32_t BitmapFont::drawString(const char* text, int32_t length, int32_t x, int32_t y) {
    return drawString(1.0f, 1.0f, text, length, x, y);
}

int32_t BitmapFont::drawString(float scale, const char* text, int32_t x, int32_t y) {
    return drawString(scale, scale, text, x, y);
}

int32_t BitmapFont::drawString(float scale, const char* text, int32_t length, int32_t x, int32_t y) {
    return drawString(scale, scale, text, length, x, y);
}

int32_t BitmapFont::drawString(float scaleX, float scaleY, const char* text, int32_t x, int32_t y) {
    if (!text) return x;
    return qx_Font::drawString(glyphs_, scaleX, scaleY, text, float(x), float(y));
}

int32_t BitmapFont::drawString(float scaleX, float scaleY, const char* text, int32_t length, int32_t x, int32_t y) {
    if (!text) return x;
    if (length <= 0) return x;
    return drawString(scaleX, scaleY, std::string(text, size_t(length)).c_str(), x, y);
}

void BitmapFont::setColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    qx_Font::setColor(glyphs_, red, green, blue, alpha);
}

void BitmapFont::setCornerColors(const uint8_t* reds, const uint8_t* greens, const uint8_t* blues,
                                 const uint8_t* alphas) {
    for (int corner = 0; corner < 4; ++corner) {
        if (reds) glyphs_.cornerColours[corner] = reds[corner];
        if (greens) glyphs_.cornerColours[4 + corner] = greens[corner];
        if (blues) glyphs_.cornerColours[8 + corner] = blues[corner];
        glyphs_.cornerColours[12 + corner] = alphas ? alphas[corner] : 255;
    }
}
