#pragma once
// Colour-coded text drawn with a bitmap font: every character a textured
// quad cut from the font material, "^" and a digit switching the colour of
// what follows. Compiled into both libraries, so that the engine draws with
// a font the game module built.
#include <cstdint>

#include "vorn2/engine.h"

// The glyph table a font draws with; the game module's font code fills it.
struct FontGlyphRecord {
    float cellHeight = 0.0f;  // texels; also the height on screen before scaling
    float characterWidth = 0.0f;  // the nominal width that advances x
    float depth = 0.0f;  // z of every vertex
    float uScale = 1.0f;  // texel columns to texture coordinates
    float vScale = 1.0f;  // texel rows to texture coordinates
    MaterialRef* material = nullptr;
    uint16_t widths[256] = {};
    uint16_t rows[256] = {};
    uint16_t columns[256] = {};
    // Component-major: red of corners 0..3, then green, blue and alpha.
    // Corner 0 is (x, y), 1 (x, y + h), 2 (x + w, y), 3 (x + w, y + h).
    uint8_t cornerColours[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                 255, 255, 255, 255, 255, 255, 255, 255};
    uint8_t colourCodes = 1;
};

class qx_Font {
public:
    static void setColor(FontGlyphRecord& font, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    // Draws the text with its top-left corner at (x, y) and answers the x
    // after it; a null text draws nothing and answers x.
    static int32_t drawString(FontGlyphRecord& font, float xScale, float yScale, const char* text, float x,
                              float y);
};

// The red, green and blue of the colour code digit.
const uint8_t* colourOfCode(char digit);

// Walks a text as drawString does: `run` gets each run of characters to
// draw (pointer, length), `code` each colour digit between them. Without
// colour codes the whole text is one run.
template <class Run, class Code>
void walkColourText(const char* text, bool codes, Run&& run, Code&& code) {
    const char* start = text;
    const char* p = text;
    if (codes) {
        for (; *p; ++p) {
            if (p[0] != '^' || p[1] < '0' || p[1] > '9') continue;
            if (p > start) run(start, int32_t(p - start));
            code(p[1]);
            start = ++p + 1;
        }
    } else {
        while (*p) ++p;
    }
    if (p > start) run(start, int32_t(p - start));
}
