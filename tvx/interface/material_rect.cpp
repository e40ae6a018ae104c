#include "tvx/interface/material_rect.h"

namespace {

constexpr int32_t kVertexColours = 0;
constexpr int32_t kCulling = 2;

struct RectVertex {
    float xyz[3];
    float uv[2];
    uint8_t rgba[4];
};

}  // namespace

void drawMaterialRect(bool sizeGiven, MaterialRef* material, int32_t x, int32_t y, int32_t width, int32_t height,
                      float depth, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, float textureLeft,
                      float textureTop, float textureRight, float textureBottom) {
    EngineRef* engine = Engine_GetEngine();
    Engine_enable(engine, kVertexColours);
    Engine_disable(engine, kCulling);
    int32_t size[2] = {0, 0};
    Engine_getMaterialDimensions(engine, size, material);
    if (material && Engine_selectMaterial(engine, material, true)) {
        if (!sizeGiven) {
            width = size[0];
            height = size[1];
        }
        const float left = float(int32_t(textureLeft * float(size[0])));
        const float right = float(int32_t(textureRight * float(size[0])));
        const float top = float(int32_t(textureTop * float(size[1])));
        const float bottom = float(int32_t(textureBottom * float(size[1])));
        const float x0 = float(x), y0 = float(y), x1 = float(x + width), y1 = float(y + height);
        const RectVertex corners[4] = {
            {{x0, y0, depth}, {left, top}, {red, green, blue, alpha}},
            {{x0, y1, depth}, {left, bottom}, {red, green, blue, alpha}},
            {{x1, y0, depth}, {right, top}, {red, green, blue, alpha}},
            {{x1, y1, depth}, {right, bottom}, {red, green, blue, alpha}},
        };
        int32_t v[4];
        for (int i = 0; i < 4; ++i) v[i] = Engine_allocVertex(engine, &corners[i]);
        const int32_t indices[6] = {v[0], v[1], v[2], v[2], v[1], v[3]};
        Engine_drawPrimitives(engine, indices, 6);
        Engine_freeAllVertices(engine);
    }
    Engine_enable(engine, kCulling);
}
