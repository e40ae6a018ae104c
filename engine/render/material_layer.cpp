/*
 * Creates layers by block type, drops their references, and sets up GL for the system, fog and
 * shade-map layers. An apply reads the draw's arrays from the shared stream block in the renderer
 * state and leaves textures, blending and pointers set for the draw that follows. The fog layer
 * computes its colours into frame-arena memory, so they last no longer than that draw. A shade-map
 * page needs setPixels and then prepare before apply has a texture to bind.
 */
#include "engine/render/material_layer.h"

#include <cstring>

#include "engine/render/frame_arena.h"
#include "engine/render/gl_table.h"
#include "engine/render/renderer_state.h"

// The default answer is "no size": zeros with false. Either pointer may be null.
bool s_MaterialLayer::getDimensions(int32_t* w, int32_t* h) const {
    if (w) *w = 0;
    if (h) *h = 0;
    return false;
}

// Layers start at count 0, so dropping one that was never referenced takes it to -1 and deletes it
// as well.
void dropLayerRef(s_MaterialLayer* layer) {
    if (layer && --layer->refCount <= 0) delete layer;
}

// The new layer has no reference yet; the caller takes the first with addLayerRef. "Layer" and
// "LAYER0" give the same type.
s_MaterialLayer* createLayer(const char* typeName) {
    if (!typeName) return nullptr;
    if (std::strcmp(typeName, "System") == 0) return new s_glSystemLayer;
    if (std::strcmp(typeName, "Layer") == 0 || std::strcmp(typeName, "LAYER0") == 0) return new s_glShaderLayer;
    if (std::strcmp(typeName, "ShadeMap") == 0) return new s_glShadeMapPallet;
    if (std::strcmp(typeName, "Fog") == 0) return new s_glFogLayer;
    return nullptr;
}

// System layer.

bool s_glSystemLayer::getDimensions(int32_t* w, int32_t* h) const {
    // Unlike the base class this returns true, so 0 by 0 counts as a known size here.
    if (w) *w = 0;
    if (h) *h = 0;
    return true;
}

bool s_glSystemLayer::apply(uint32_t) {
    const r_StreamState& ds = rcore::state().block;
    vgl->glBindTexture(GL_TEXTURE_2D, 0);
    // Its grey is the colour drawn: vertex colours would replace it.
    vgl->glDisableClientState(GL_COLOR_ARRAY);
    vgl->glColor3ub(128, 128, 128);
    vgl->glTexCoordPointer(2, GL_FLOAT, 0, ds.texCoords0);
    return true;
}

// Fog layer.

bool s_glFogLayer::apply(uint32_t) {
    const r_StreamState& ds = rcore::state().block;
    // The fog amount is the vertex alpha, and an alpha test left on could discard thinly fogged
    // pixels.
    vgl->glDisable(GL_ALPHA_TEST);
    vgl->glBindTexture(GL_TEXTURE_2D, 0);
    vgl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    vgl->glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Four bytes per vertex; the extra vertex keeps the request above zero for an empty stream.
    auto* colours = static_cast<uint8_t*>(frameArena.take((size_t(ds.vertexCount) + 1) * 4));
    if (!colours) return false;
    // The view's forward axis and position (camera to world, 3 x 4 rows).
    float d[3] = {0, 0, 1}, e[3] = {0, 0, 0};
    // In each row of four, column 2 is the forward axis and column 3 the position: row 1 reads
    // v[6] and v[7].
    if (const float* v = ds.cameraReverse) {
        for (int i = 0; i < 3; ++i) {
            d[i] = v[i * 4 + 2];
            e[i] = v[i * 4 + 3];
        }
    }
    // Moves the camera into the space of the positions, which saves transforming each vertex. The
    // position takes the translation column; the direction must not.
    if (const float* t = ds.objectTransform) {
        float e2[3], d2[3];
        for (int i = 0; i < 3; ++i) {
            e2[i] = t[i * 4] * e[0] + t[i * 4 + 1] * e[1] + t[i * 4 + 2] * e[2] + t[i * 4 + 3];
            d2[i] = t[i * 4] * d[0] + t[i * 4 + 1] * d[1] + t[i * 4 + 2] * d[2];
        }
        // Every row above reads the whole old vector, so the results are copied back after the
        // loop.
        std::memcpy(e, e2, sizeof e);
        std::memcpy(d, d2, sizeof d);
    }
    float range = ds.fogEnd - ds.fogStart;
    // Without positions the draw is left unfogged.
    for (uint32_t i = 0; i < ds.vertexCount && !ds.positions; ++i) {
        std::memcpy(colours + size_t(i) * 4, ds.fogColour, 3);
        colours[size_t(i) * 4 + 3] = 0;
    }
    for (uint32_t i = 0; i < ds.vertexCount && ds.positions; ++i) {
        // Positions are four floats apart; the fourth is not read.
        const float* p = ds.positions + size_t(i) * 4;
        float depth = (p[0] - e[0]) * d[0] + (p[1] - e[1]) * d[1] + (p[2] - e[2]) * d[2];
        // Equal start and end: a hard edge at the start instead of a division by zero.
        float f = range != 0.0f ? (depth - ds.fogStart) / range : (depth >= ds.fogStart ? 1.0f : 0.0f);
        // Clamped before the byte conversion, which is undefined for values out of range. With
        // start 100 and end 300, depth 150 gives 0.25 and alpha 63, while depth 400 gives 1.5,
        // clamped to alpha 255.
        f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
        uint8_t* c = colours + size_t(i) * 4;
        std::memcpy(c, ds.fogColour, 3);
        c[3] = uint8_t(f * 255.0f);
    }
    vgl->glEnableClientState(GL_COLOR_ARRAY);
    vgl->glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
    return true;
}

// Shade-map page.

s_glShadeMapPallet::~s_glShadeMapPallet() { release(); }

// The position arguments are ignored: a call replaces the whole page, so p must hold 128 x 128 x 4
// = 65536 bytes. The upload waits for prepare.
void s_glShadeMapPallet::setPixels(int32_t, int32_t, const uint8_t* p) {
    if (!p) return;
    pixels.assign(p, p + size_t(kSide) * kSide * 4);
    changed = true;
}

void s_glShadeMapPallet::prepare() {
    // Without pixels there is nothing to upload; with a texture, only new
    // pixels are.
    if (pixels.empty() || (texture && !changed)) return;
    changed = false;
    if (!texture) {
        GLuint name = 0;
        vgl->glGenTextures(1, &name);
        texture = name;
        if (texture) {
            vgl->glBindTexture(GL_TEXTURE_2D, texture);
            vgl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
            vgl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
            vgl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            // The page has no mipmaps, and GL's default minifying filter would treat the texture
            // as incomplete without them.
            vgl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            // Internal format 3 stores RGB, so the alpha bytes of the page are not kept by GL.
            vgl->glTexImage2D(GL_TEXTURE_2D, 0, 3, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        }
    } else {
        vgl->glBindTexture(GL_TEXTURE_2D, texture);
        vgl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
}

// Keeps the pixels: with texture back at 0, the next prepare creates and fills a new one.
void s_glShadeMapPallet::release() {
    if (texture && vgl->glDeleteTextures) {
        GLuint name = texture;
        vgl->glDeleteTextures(1, &name);
    }
    texture = 0;
}

bool s_glShadeMapPallet::apply(uint32_t passFlags) {
    const r_StreamState& ds = rcore::state().block;
    // 0x40 alone means a pass of its own, 0x80 alone the second unit of a shared pass. Both or
    // neither binds no texture and returns false.
    uint32_t units = passFlags & 0xC0;
    bool result = true;
    if (units == 0x40) {
        // Multiplies what is already drawn by the light map: a texel of 128 roughly halves the
        // pixel.
        vgl->glBlendFunc(GL_DST_COLOR, GL_ZERO);
        vgl->glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        vgl->glBindTexture(GL_TEXTURE_2D, texture);
    } else if (units == 0x80) {
        vgl->glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        vgl->glBindTexture(GL_TEXTURE_2D, texture);
    } else {
        vgl->glBindTexture(GL_TEXTURE_2D, 0);
        result = false;
    }
    vgl->glMatrixMode(GL_TEXTURE);
    vgl->glLoadIdentity();
    vgl->glTexCoordPointer(2, GL_FLOAT, 0, ds.texCoords1);
    return result;
}
