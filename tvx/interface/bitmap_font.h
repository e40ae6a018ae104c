#pragma once
// The glyph table of a bitmap font: a material whose texture is a grid of
// equal cells, measured and drawn as textured quads through the engine's
// immediate mode, "^" and a digit switching the colour of what follows.
#include <cstdint>

#include "engine/runtime/shared/colour_font.h"
#include "vorn2/engine.h"

class BitmapFont {
public:
    // Codes first .. first + count - 1 (those below 256) get the cells of
    // the material's texture row by row; it takes a reference on the
    // material, given back by release().
    BitmapFont(MaterialRef* material, int32_t width, int32_t height, int32_t first, int32_t count);
    // Cells over a texture of that width without a material: measures, and
    // draws nothing.
    BitmapFont(int32_t textureWidth, int32_t width, int32_t height, int32_t first, int32_t count);
    ~BitmapFont();
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;
    void release();

    int32_t textWidth(const char* text) const;
    int32_t textWidth(const char* text, int32_t length) const;

    int32_t drawString(const char* text, int32_t x, int32_t y);
    int32_t drawString(const char* text, int32_t length, int32_t x, int32_t y);
    int32_t drawString(float scale, const char* text, int32_t x, int32_t y);
    int32_t drawString(float scale, const char* text, int32_t length, int32_t x, int32_t y);
    int32_t drawString(float scaleX, float scaleY, const char* text, int32_t x, int32_t y);
    int32_t drawString(float scaleX, float scaleY, const char* text, int32_t length, int32_t x, int32_t y);

    void setColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    // Four bytes per argument, one per corner; null alphas: all 255.
    void setCornerColors(const uint8_t* reds, const uint8_t* greens, const uint8_t* blues, const uint8_t* alphas);
    void setColourCodes(bool on) { glyphs_.colourCodes = on ? 1 : 0; }
    void setDepth(float depth) { glyphs_.depth = depth; }
    float depth() const { return glyphs_.depth; }

    int32_t characterWidth() const { return width_; }
    int32_t characterHeight() const { return height_; }
    uint16_t glyphWidth(unsigned char c) const { return glyphs_.widths[c]; }
    uint16_t glyphX(unsigned char c) const { return glyphs_.columns[c]; }
    uint16_t glyphY(unsigned char c) const { return glyphs_.rows[c]; }
    uint8_t alpha() const { return glyphs_.cornerColours[12]; }
    const uint8_t* cornerColours() const { return glyphs_.cornerColours; }
    MaterialRef* material() const { return glyphs_.material; }

private:
    void layOut(int32_t textureWidth, int32_t first, int32_t count);

    int32_t width_;
    int32_t height_;
    FontGlyphRecord glyphs_;
};
