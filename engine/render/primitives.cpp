// The immediate-mode primitive stream: vertices, indices, primitive type and
// material, drawn in batches that never mix states.
#include <cstring>

#include "engine/render/gl_table.h"
#include "engine/render/material_library.h"
#include "engine/render/pass_plan.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "vorn2/runtime.h"

namespace rcore {

namespace {
constexpr uint32_t kTexCoordBit = 0x8;
constexpr uint32_t kColourBit = 0x80;
}  // namespace

void computeVertexFormat() {
    RendererState& s = state();
    bool colours = s.block.vertexColours != 0;
    if (s.primitiveType == 0 || s.primitiveType == 1)
        s.vertexFormat = colours ? 0x787 : 0x7;
    else if (s.material || s.surfacePlan)
        s.vertexFormat = colours ? 0x79F : 0x1F;
    else
        s.vertexFormat = 0;
}

uint32_t getVertexFormat() { return state().vertexFormat; }

bool selectPrimitive(int32_t type) {
    RendererState& s = state();
    if (type == s.primitiveType) return true;
    freeAllVertices();
    s.primitiveType = type;
    s.surface = nullptr;
    s.material = nullptr;
    s.surfacePlan = nullptr;
    computeVertexFormat();
    return true;
}

bool selectMaterial(s_Material* material, bool resetVertices) {
    RendererState& s = state();
    if (!material) return false;
    r_MaterialLibrary& library = materialLibrary();
    const void* current = s.surfacePlan ? s.surfacePlan : s.material ? library.shadingRecord(s.material) : nullptr;
    if (!current || library.shadingRecord(material) != current) {
        if (resetVertices)
            freeAllVertices();
        else
            flushPrimitives();
        s.material = material;
        s.surfacePlan = nullptr;
        computeVertexFormat();
    }
    s.surface = nullptr;
    return true;
}

int32_t allocVertex(const void* vertex) {
    RendererState& s = state();
    ImmediateStreams& st = s.streams;
    const uint8_t* p = static_cast<const uint8_t*>(vertex);
    float* position = st.positions.grow(4);
    position[3] = 0.0f;
    if (p) {
        std::memcpy(position, p, 3 * sizeof(float));
        p += 3 * sizeof(float);
    } else {
        position[0] = position[1] = position[2] = 0.0f;
    }
    // Streams stay aligned with the vertex numbers when the format changes
    // between vertices.
    if (s.vertexFormat & kTexCoordBit) {
        st.texCoords.padTo(size_t(st.vertexCount) * 2, 0.0f);
        float* uv = st.texCoords.grow(2);
        if (p) {
            std::memcpy(uv, p, 2 * sizeof(float));
            p += 2 * sizeof(float);
        } else {
            uv[0] = uv[1] = 0.0f;
        }
    }
    if (s.vertexFormat & kColourBit) {
        st.colours.padTo(size_t(st.vertexCount) * 4, 255);
        uint8_t* rgba = st.colours.grow(4);
        if (p)
            std::memcpy(rgba, p, 4);
        else
            std::memset(rgba, 255, 4);
    }
    return int32_t(st.vertexCount++);
}

void drawPrimitives(const int32_t* indices, int32_t count) {
    RendererState& s = state();
    if (!indices || count <= 0) return;
    ImmediateStreams& st = s.streams;
    const auto* words = reinterpret_cast<const uint32_t*>(indices);
    if (!acceptIndexStream(words, count, st.vertexCount, s.primitiveType == 2,
                           st.indices.empty() ? nullptr : st.indices.data()))
        return;
    st.indices.append(words, size_t(count));
    s.pending = true;
}

namespace {

void drawPointsOrLines(RendererState& s) {
    ImmediateStreams& st = s.streams;
    bool colours = s.block.vertexColours && st.colours.size() >= size_t(st.vertexCount) * 4;
    vgl->glDepthFunc(GL_LEQUAL);
    vgl->glVertexPointer(3, GL_FLOAT, 16, st.positions.data());
    if (colours) {
        vgl->glEnableClientState(GL_COLOR_ARRAY);
        vgl->glColorPointer(4, GL_UNSIGNED_BYTE, 0, st.colours.data());
    } else {
        vgl->glColor4ubv(s.block.defaultColour);
    }
    vgl->glDisable(GL_BLEND);
    vgl->glDepthMask(GL_TRUE);
    vgl->glActiveTextureARB(GL_TEXTURE1_ARB);
    vgl->glDisable(GL_TEXTURE_2D);
    vgl->glClientActiveTextureARB(GL_TEXTURE1_ARB);
    vgl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    vgl->glActiveTextureARB(GL_TEXTURE0_ARB);
    vgl->glDisable(GL_TEXTURE_2D);
    vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
    vgl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    vgl->glDrawElements(s.primitiveType == 0 ? GL_POINTS : GL_LINES, GLsizei(st.indices.size()),
                        GL_UNSIGNED_INT, st.indices.data());
    if (colours) vgl->glDisableClientState(GL_COLOR_ARRAY);
    vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

}  // namespace

void flushPrimitives() {
    RendererState& s = state();
    if (!s.pending) return;
    ImmediateStreams& st = s.streams;
    r_StreamState& b = s.block;
    b.vertexCount = st.vertexCount;
    b.positions = st.positions.data();
    b.texCoords0 = st.texCoords.size() >= size_t(st.vertexCount) * 2 ? st.texCoords.data() : nullptr;
    b.colours = st.colours.size() >= size_t(st.vertexCount) * 4 ? st.colours.data() : nullptr;
    for (uint8_t& c : b.defaultColour) c = 255;
    s.pending = false;
    b.counters[0] = b.counters[1] = 0;
    b.objectTime = 0.0f;
    bool drawable = displayReady() && !st.indices.empty();
    bool drawn = false;
    if (s.primitiveType == 0 || s.primitiveType == 1) {
        if (drawable) drawPointsOrLines(s);
        drawn = drawable;
    } else {
        drawn = drawable && (s.material || s.surfacePlan);
        if (drawn && s.surfacePlan)
            materialLibrary().drawPlan(s.surfacePlan, b, st.indices.data(), int32_t(st.indices.size()));
        else if (drawn)
            materialLibrary().draw(s.material, b, st.indices.data(), int32_t(st.indices.size()));
        s.material = nullptr;
        s.surfacePlan = nullptr;
    }
    // Statistic 3 counts the primitives drawn.
    if (drawn) s.statistics[kFramePrimitives] += uint32_t(st.indices.size() / (s.primitiveType == 2 ? 3 : s.primitiveType == 1 ? 2 : 1));
    st.indices.clear();
}

bool freeAllVertices() {
    RendererState& s = state();
    if (s.pending) {
        flushPrimitives();
    } else {
        s.material = nullptr;
        s.surfacePlan = nullptr;
    }
    s.streams.clear();
    return true;
}

}  // namespace rcore
