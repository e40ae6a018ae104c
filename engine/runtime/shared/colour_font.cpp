#include "engine/runtime/shared/colour_font.h"

namespace {

constexpr uint8_t kCodeColours[10][3] = {
    {255, 255, 255}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0}, {0, 0, 255},
    {0, 255, 255},   {255, 0, 255}, {255, 255, 255}, {0, 0, 0},   {255, 128, 0},
};

constexpr int32_t kVertexColourSwitch = 0;
constexpr int32_t kCullingSwitch = 2;

// A vertex as the immediate-mode stream packs it: position, texture
// coordinates, colour.
struct GlyphVertex {
    float xyz[3];
    float uv[2];
    uint8_t rgba[4];
};

int32_t cornerVertex(EngineRef* engine, const FontGlyphRecord& font, int corner, float x, float y, float u,
                     float v) {
    GlyphVertex vertex{{x, y, font.depth}, {u, v}, {}};
    for (int k = 0; k < 4; ++k) vertex.rgba[k] = font.cornerColours[4 * k + corner];
    return Engine_allocVertex(engine, &vertex);
}

// One run of characters: quads advancing by each character's width, the
// answer advancing by the nominal width.
float drawRun(FontGlyphRecord& font, float xScale, float yScale, const char* text, int32_t count, float x,
              float y) {
    EngineRef* engine = Engine_GetEngine();
    if (!Engine_selectMaterial(engine, font.material, true)) return x;
    const float after = float(int32_t(x + font.characterWidth * float(count) * xScale));
    Engine_enable(engine, kVertexColourSwitch);
    Engine_disable(engine, kCullingSwitch);
    const float h = font.cellHeight;
    for (int32_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const float w = font.widths[c];
        const float u0 = float(font.columns[c]) * font.uScale, u1 = (float(font.columns[c]) + w) * font.uScale;
        const float v0 = float(font.rows[c]) * font.vScale, v1 = (float(font.rows[c]) + h) * font.vScale;
        const float x1 = x + w * xScale, y1 = y + h * yScale;
        const int32_t c0 = cornerVertex(engine, font, 0, x, y, u0, v0);
        const int32_t c1 = cornerVertex(engine, font, 1, x, y1, u0, v1);
        const int32_t c2 = cornerVertex(engine, font, 2, x1, y, u1, v0);
        const int32_t c3 = cornerVertex(engine, font, 3, x1, y1, u1, v1);
        const int32_t indices[6] = {c0, c1, c2, c2, c1, c3};
        Engine_drawPrimitives(engine, indices, 6);
        x = x1;
    }
    Engine_freeAllVertices(engine);
    Engine_enable(engine, kCullingSwitch);
    return after;
}

}  // namespace

const uint8_t* colourOfCode(char digit) {
    return digit >= '0' && digit <= '9' ? kCodeColours[digit - '0'] : kCodeColours[0];
}

void qx_Font::setColor(FontGlyphRecord& font, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    const uint8_t rgba[4] = {red, green, blue, alpha};
    for (int k = 0; k < 4; ++k)
        for (int corner = 0; corner < 4; ++corner) font.cornerColours[4 * k + corner] = rgba[k];
}

int32_t qx_Font::drawString(FontGlyphRecord& font, float xScale, float yScale, const char* text, float x,
                            float y) {
    if (!text) return int32_t(x);
    const uint8_t alpha = font.cornerColours[12];
    walkColourText(
        text, font.colourCodes != 0,
        [&](const char* run, int32_t count) { x = drawRun(font, xScale, yScale, run, count, x, y); },
        [&](char digit) {
            const uint8_t* rgb = colourOfCode(digit);
            setColor(font, rgb[0], rgb[1], rgb[2], alpha);
        });
    return int32_t(x);
}
