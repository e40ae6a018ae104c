// The immediate-mode primitive stream: vertices, indices, primitive type and
// material, drawn in batches that never mix states.
#include <algorithm>
#include <cstdint>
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
// The lowest word that starts a run of indices (top four bits: GL mode + 1).
constexpr uint32_t kFirstRunWord = 0x10000000u;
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

namespace {

// Room for the next vertices of `format` in every stream it fills; the
// coordinate and colour streams are padded to the vertex count first, so
// they stay aligned with the vertex numbers when the format changed
// between vertices.
[[gnu::noinline]] void makeRoom(ImmediateStreams& st, uint32_t format) {
    const size_t n = st.vertexCount;
    st.positions.reserve(4 * (n + 1));
    size_t until = st.positions.capacity() / 4;
    if (format & kTexCoordBit) {
        st.texCoords.padTo(2 * n, 0.0f);
        st.texCoords.reserve(2 * (n + 1));
        until = std::min(until, st.texCoords.capacity() / 2);
    }
    if (format & kColourBit) {
        st.colours.padTo(4 * n, 255);
        st.colours.reserve(4 * (n + 1));
        until = std::min(until, st.colours.capacity() / 4);
    }
    st.roomFormat = format;
    st.roomUntil = uint32_t(std::min<size_t>(until, UINT32_MAX));
}

// The vertex of `vertex` (no data: the origin, no offset into the
// texture, opaque white) after the streams' room is made.
[[gnu::noinline]] int32_t allocVertexWithRoom(RendererState& s, const void* vertex) {
    ImmediateStreams& st = s.streams;
    const uint32_t format = s.vertexFormat;
    if (st.vertexCount >= st.roomUntil || format != st.roomFormat) makeRoom(st, format);
    if (vertex) return allocVertex(vertex);
    const size_t n = st.vertexCount;
    std::memset(st.positions.data() + 4 * n, 0, 4 * sizeof(float));
    st.positions.resizeInRoom(4 * (n + 1));
    if (format & kTexCoordBit) {
        std::memset(st.texCoords.data() + 2 * n, 0, 2 * sizeof(float));
        st.texCoords.resizeInRoom(2 * (n + 1));
    }
    if (format & kColourBit) {
        std::memset(st.colours.data() + 4 * n, 255, 4);
        st.colours.resizeInRoom(4 * (n + 1));
    }
    return int32_t(st.vertexCount++);
}

}  // namespace

// Called per vertex: every address and length follows from the vertex
// count, which makeRoom keeps each stream of the format in step with.
int32_t allocVertex(const void* vertex) {
    RendererState& s = state();
    ImmediateStreams& st = s.streams;
    const uint32_t format = s.vertexFormat;
    const uint32_t n = st.vertexCount;
    if (n >= st.roomUntil || format != st.roomFormat || !vertex) [[unlikely]]
        return allocVertexWithRoom(s, vertex);
    const auto* p = static_cast<const uint8_t*>(vertex);
    float* position = st.positions.data() + 4 * size_t(n);
    std::memcpy(position, p, 3 * sizeof(float));
    position[3] = 0.0f;
    st.positions.resizeInRoom(4 * (size_t(n) + 1));
    p += 3 * sizeof(float);
    if (format & kTexCoordBit) {
        std::memcpy(st.texCoords.data() + 2 * size_t(n), p, 2 * sizeof(float));
        st.texCoords.resizeInRoom(2 * (size_t(n) + 1));
        p += 2 * sizeof(float);
    }
    if (format & kColourBit) {
        std::memcpy(st.colours.data() + 4 * size_t(n), p, 4);
        st.colours.resizeInRoom(4 * (size_t(n) + 1));
    }
    st.vertexCount = n + 1;
    return int32_t(n);
}

namespace {

// Indices that the copy below did not take: runs, or a list with an index
// it cannot vouch for; the full check says what it refuses.
[[gnu::noinline]] void drawCheckedPrimitives(RendererState& s, const uint32_t* words, int32_t count) {
    ImmediateStreams& st = s.streams;
    if (!acceptIndexStream(words, count, st.vertexCount, s.primitiveType == 2,
                           st.indices.empty() ? nullptr : st.indices.data()))
        return;
    if (st.indices.empty()) st.runHeaderFirst = words[0] >= kFirstRunWord;
    st.indices.append(words, size_t(count));
    s.pending = true;
}

[[gnu::noinline]] void drawPrimitivesWithRoom(RendererState& s, const int32_t* indices, int32_t count) {
    if (!indices || count <= 0) return;
    s.streams.indices.reserve(s.streams.indices.size() + size_t(count));
    drawPrimitives(indices, count);
}

}  // namespace

// Called per draw: a plain list joining a plain list (the usual call) is
// checked while it is copied: every index below the vertex count and below
// any run header word, so that it cannot be one.
void drawPrimitives(const int32_t* indices, int32_t count) {
    RendererState& s = state();
    ImmediateStreams& st = s.streams;
    const size_t before = st.indices.size();
    if (!indices || count <= 0 || size_t(count) > st.indices.capacity() - before) [[unlikely]]
        return drawPrimitivesWithRoom(s, indices, count);
    const auto* words = reinterpret_cast<const uint32_t*>(indices);
    uint32_t* out = st.indices.data() + before;
    const uint32_t limit = std::min(st.vertexCount, kFirstRunWord);
    bool outside = st.runHeaderFirst;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t w = words[i];
        out[i] = w;
        outside |= w >= limit;
    }
    if (!outside) [[likely]] {
        st.indices.resizeInRoom(before + size_t(count));
        s.pending = true;
        return;
    }
    drawCheckedPrimitives(s, words, count);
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
    st.clearIndices();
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
