/*
 * Turns a material's layers into an ordered list of draw passes and plays that list over a set of
 * primitives through OpenGL. build() gathers layers and flags, plan() fills the list, where only
 * the first two layers can share a pass, and draw() sets up fog, array locking, depth and culling
 * around one drawPass() per pass. The depth function and the array lock carry over from pass to
 * pass and are undone after the last. Separate functions check incoming index words and draw them
 * as runs or as triangles.
 */
#include "engine/render/pass_plan.h"

#include <vector>

#include "engine/render/dyn_array.h"
#include "engine/render/frame_arena.h"
#include "engine/render/gl_table.h"
#include "engine/render/material.h"
#include "engine/render/material_layer.h"
#include "engine/render/material_manager.h"
#include "engine/render/renderer_state.h"
#include "engine/render/scene_params.h"
#include "vorn2/runtime.h"

s_MaterialLayer* passFallbackLayer = nullptr;

namespace {

// A run header keeps the primitive mode plus one in these bits, so even GL_POINTS, which is 0,
// leaves them non-zero. 0x60000004 thus heads a GL_TRIANGLE_STRIP of four indices.
constexpr uint32_t kRunBits = 0xF0000000u;

}  // namespace

// The first word decides the form of the whole stream, and it must match that of `pending`,
// because s_MetaPrimitiveList::draw() also picks one form for a whole list from its first word.
// With `triangles` set, words[0] is read whatever `count` is, so it must exist.
bool acceptIndexStream(const uint32_t* words, int32_t count, uint32_t vertexCount, bool triangles,
                       const uint32_t* pending) {
    const bool runs = triangles && (words[0] & kRunBits);
    if (pending && runs != bool(pending[0] & kRunBits)) {
        slog("^1drawPrimitives: %s refused after %s", runs ? "runs" : "a plain list", runs ? "a plain list" : "runs");
        return false;
    }
    for (int32_t i = 0; i < count;) {
        if (runs) {
            const uint32_t header = words[i++];
            const uint32_t mode = (header >> 28) - 1, n = header & ~kRunBits;
            // Comparing n with the words left, rather than i + n with count, cannot overflow.
            if ((header & kRunBits) == 0 || mode > GL_POLYGON || n > uint32_t(count - i)) {
                slog("^1drawPrimitives: run header %08x at %d of %d words refused", header, int(i - 1), int(count));
                return false;
            }
            for (const uint32_t* p = words + i; p < words + i + n; ++p)
                if (*p >= vertexCount) {
                    slog("^1drawPrimitives: index %d of %d vertices refused", int(*p), int(vertexCount));
                    return false;
                }
            i += int32_t(n);
        } else if (words[i++] >= vertexCount) {
            slog("^1drawPrimitives: index %d of %d vertices refused", int(words[i - 1]), int(vertexCount));
            return false;
        }
    }
    return true;
}

// Returns a triangle count: n - 2 for each run, as in a strip or fan, and count / 3 for a plain
// list.
int32_t s_MetaPrimitiveList::draw() {
    if (count <= 0 || !indices) return 0;
    if (indices[0] & 0xF0000000u) {
        int32_t drawn = 0;
        int32_t i = 0;
        while (i < count) {
            uint32_t header = indices[i++];
            int32_t n = int32_t(header & 0x0FFFFFFFu);
            // A run longer than what is left is cut to the rest.
            if (n > count - i) n = count - i;
            GLenum mode = GLenum((header >> 28) - 1);
            if (n > 0) vgl->glDrawElements(mode, n, GL_UNSIGNED_INT, indices + i);
            drawn += n > 2 ? n - 2 : 0;
            i += n;
        }
        return drawn;
    }
    // The strips reach the driver as one list of their triangles: the same
    // triangles in the same order as a draw per strip, without the driver's
    // cost per call (an immediate-mode frame makes thousands of short
    // strips).
    // Where no triangle joins the one before, that list is the given one.
    const int32_t whole = count - count % 3;
    // stripTriangles() would only reproduce the input here, so the copy is skipped. A loose tail
    // is dropped: 8 indices draw as 6.
    if (noTriangleJoins(indices, count)) {
        if (whole > 0) vgl->glDrawElements(GL_TRIANGLES, GLsizei(whole), GL_UNSIGNED_INT, indices);
        return count / 3;
    }
    // Shared by all calls so that its storage is reused, hence two draws must not run at the same
    // time.
    static DynArray<uint32_t> triangles;
    triangles.clear();
    // The first triangle yields one output triangle and each later one at most two, so the result
    // always fits: 6 indices in give at most 9 out, with room for 12.
    triangles.reserve(2 * size_t(count));
    const int32_t n = stripTriangles(indices, count, triangles.data());
    if (n > 0) vgl->glDrawElements(GL_TRIANGLES, GLsizei(n), GL_UNSIGNED_INT, triangles.data());
    return count / 3;
}

// This must stay the same join test as in stripTriangles(), since draw() skips the rebuild when it
// returns true. Until a first join happens, the strip's last two entries are simply the previous
// triangle's first two corners, so looking at neighbours is enough.
bool noTriangleJoins(const uint32_t* idx, int32_t count) {
    for (int32_t t = 3; t + 3 <= count; t += 3) {
        const uint32_t a = idx[t - 3], b = idx[t - 2], c = idx[t - 1], p0 = idx[t], p1 = idx[t + 1];
        if (c == p0 || c == p1) {
            const uint32_t x = c == p0 ? p1 : p0;
            if (x == a || x == b) return false;
        }
    }
    return true;
}

// Follows the strips hidden in a triangle list and writes them out as separate triangles,
// returning the number of indices written. For 0 1 2, 2 1 3 the shared edge is 2-1: push(2) writes
// 0 1 2, and the closing push(3), on an odd step, writes 2 1 3.
int32_t stripTriangles(const uint32_t* idx, int32_t count, uint32_t* out) {
    if (count < 3) return 0;
    uint32_t* o = out;
    // The strip's last two entries, its length, and the corner that would
    // come next; each entry from the third on closes a triangle with the
    // two before it.
    uint32_t a = idx[0], b = idx[1], c = idx[2];
    int32_t n = 2;
    auto push = [&](uint32_t v) {
        // A strip's winding flips with every entry, so odd steps swap the two older corners to
        // undo it.
        if (n & 1) {
            o[0] = b, o[1] = a;
        } else {
            o[0] = a, o[1] = b;
        }
        o[2] = v;
        o += 3;
        a = b;
        b = v;
        ++n;
    };
    for (int32_t t = 3; t + 3 <= count; t += 3) {
        const uint32_t p0 = idx[t], p1 = idx[t + 1], p2 = idx[t + 2];
        // Once a strip has 128 entries it takes no more joins, and the next triangle starts a new
        // one.
        if (n < 128 && (c == p0 || c == p1)) {
            const uint32_t x = c == p0 ? p1 : p0;
            // The next triangle turns on the strip's last edge, or on the
            // one before it with a repeated corner.
            if (x == b) {
                push(c);
                c = p2;
                continue;
            }
            if (x == a) {
                // For 0 1 2, 0 2 3 this push writes 0 1 0, which has no area; the pushes after it
                // write 0 1 2 and 0 2 3.
                push(a);
                push(c);
                c = p2;
                continue;
            }
        }
        // The waiting corner must close the old strip before a and b are overwritten.
        push(c);
        a = p0;
        b = p1;
        n = 2;
        c = p2;
    }
    push(c);
    return int32_t(o - out);
}

s_MaterialPasses::~s_MaterialPasses() {
    clear();
    while (freeNodes) {
        Pass* next = freeNodes->next;
        delete freeNodes;
        freeNodes = next;
    }
}

// Nodes move to the free list for append() to reuse. The destructor calls this first, so every
// node is then on the one list it deletes.
void s_MaterialPasses::clear() {
    while (passes) {
        Pass* p = passes;
        passes = p->next;
        dropLayerRef(p->layer);
        p->layer = nullptr;
        p->next = freeNodes;
        freeNodes = p;
    }
    flags &= ~(kExtraLayer | kAlphaTest | kBit8 | kNoFog | kNoOpaque | kNoZClip);
}

// A pair counts once, as a single drawPass() draws both of its layers.
int32_t s_MaterialPasses::passCount() const {
    int32_t n = 0;
    for (const Pass* p = passes; p; p = p->next)
        if (p->flags & s_MaterialLayer::kAlone) ++n;
        else if (p->next) { ++n; p = p->next; }
    return n;
}

void s_MaterialPasses::append(s_MaterialLayer* layer, uint32_t passFlags) {
    Pass* node = freeNodes;
    if (node)
        freeNodes = node->next;
    else
        node = new Pass;
    node->next = nullptr;
    node->layer = layer;
    node->flags = passFlags;
    addLayerRef(layer);
    Pass** tail = &passes;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

void s_MaterialPasses::build(const s_Material* material, s_MaterialLayer* extra) {
    if (passes) clear();
    std::vector<s_MaterialLayer*> collected;
    if (material) {
        // A copy, so the extra layer can be added without changing the material's own list.
        collected = material->layers;
        uint32_t m = material->flags;
        if (m & s_Material::kAlphaTest) flags |= kAlphaTest;
        if (m & s_Material::kLayerBit4000) flags |= kBit8;
        if (m & s_Material::kNoFog) flags |= kNoFog;
        if (m & s_Material::kNoOpaqueLayer) flags |= kNoOpaque;
        if (m & s_Material::kNoZClip) flags |= kNoZClip;
        if (m & s_Material::kObjectTime) flags |= kObjectTime;
        flags = (flags & ~(kCullBack | kCullFront)) | (m & s_Material::kCullBack ? kCullBack : 0) |
                (m & s_Material::kCullFront ? kCullFront : 0);
    }
    if (extra) {
        flags |= kExtraLayer;
        collected.push_back(extra);
    }
    plan(collected.data(), int32_t(collected.size()));
}

void s_MaterialPasses::plan(s_MaterialLayer* const* layers, int32_t n) {
    flags &= ~kTinted;
    bool first = true;
    int32_t i = 0;
    while (i < n) {
        uint32_t s = layers[i]->getState();
        // The first layer without kDrawable ends the plan, even if later ones have it.
        if (!(s & s_MaterialLayer::kDrawable)) break;
        s_MaterialLayer* partner = nullptr;
        // Only the first layer may take a partner on the second texture unit. With such a pair,
        // three layers become two passes: 0 with 1, then 2 alone.
        if (first && !(s & s_MaterialLayer::kAlone) && i + 1 < n && (s & 0x3)) {
            uint32_t s2 = layers[i + 1]->getState();
            if (s2 && (s2 & 0x88) == 0x88) partner = layers[i + 1];
        }
        if (s & s_MaterialLayer::kTinted) flags |= kTinted;
        uint32_t f = s & ~0x88u;
        // passCount() and draw() rely on kAlone to tell a single layer from one whose next node is
        // its partner.
        if (!partner) f |= s_MaterialLayer::kAlone;
        append(layers[i], f);
        if (partner) append(partner, 0x488);
        first = false;
        i += partner ? 2 : 1;
    }
    // Reached when there are no layers or the first is not drawable. Without a fallback layer the
    // list stays empty and draw() returns at once.
    if (!passes && passFallbackLayer) {
        append(passFallbackLayer, 0x441);
        flags &= ~kTinted;
    }
}

void s_MaterialPasses::drawPass(r_StreamState& state, s_PrimitiveList& list, s_MaterialLayer* a, uint32_t fa,
                                s_MaterialLayer* b, uint32_t fb, bool multiPass) {
    // The 0x488 that plan() gives a partner lacks bit 0x4, so that bit of fa decides: a blended
    // pass leaves depth alone, an unblended one writes it.
    if ((fa + fb) & 0x4)
        vgl->glEnable(GL_BLEND);
    else
        vgl->glDisable(GL_BLEND);
    if (!(fa & 0x4)) {
        vgl->glDepthMask(GL_TRUE);
        state.depthWritten = 1;
    } else {
        vgl->glDepthMask(GL_FALSE);
    }
    vgl->glActiveTextureARB(GL_TEXTURE0_ARB);
    vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
    vgl->glEnable(GL_TEXTURE_2D);
    a->apply(fa);
    vgl->glActiveTextureARB(GL_TEXTURE1_ARB);
    if (b) {
        vgl->glEnable(GL_TEXTURE_2D);
        vgl->glClientActiveTextureARB(GL_TEXTURE1_ARB);
        vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        b->apply(fb);
    } else {
        vgl->glDisable(GL_TEXTURE_2D);
    }
    // A lone pass locks only now, after the layers have been applied; for several passes draw()
    // has already locked the positions.
    if (!state.noArrayLocking && vgl->glLockArraysEXT && !multiPass && !state.arraysLocked) {
        vgl->glLockArraysEXT(0, GLsizei(state.vertexCount));
        state.arraysLocked = 1;
    }
    list.draw();
    if (b) {
        vgl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    vgl->glActiveTextureARB(GL_TEXTURE0_ARB);
    if (fa & s_MaterialLayer::kColourArray) vgl->glDisableClientState(GL_COLOR_ARRAY);
    // Once depth is laid down, later passes touch only pixels whose depth matches it exactly,
    // which works because they draw the same vertices.
    if (state.depthWritten) vgl->glDepthFunc(GL_EQUAL);
}

void s_MaterialPasses::draw(r_StreamState& state, s_PrimitiveList& list) {
    if (!passes) return;
    rcore::state().statistics[rcore::kFrameLayeredDraws] += 1;
    state.materialTime = flags & kObjectTime ? state.objectTime : state.frameTime;
    state.arraysLocked = 0;
    state.depthWritten = 0;
    uint8_t* savedCursor = frameArena.cursor();
    if (flags & kAlphaTest) vgl->glEnable(GL_ALPHA_TEST);
    bool multiPass = passCount() > 1;
    bool fogWanted = state.fogOn && !(flags & (kNoFog | kNoOpaque));
    bool fogPass = false;
    // GL fog suits a single pass only. Over several it would mix the fog colour in once per pass,
    // so fog is then drawn as one last pass of its own.
    if (fogWanted && !multiPass) {
        vgl->glEnable(GL_FOG);
    } else {
        vgl->glDisable(GL_FOG);
        if (fogWanted && engineFogLayer) {
            fogPass = true;
            multiPass = true;
        }
    }
    vgl->glVertexPointer(3, GL_FLOAT, 16, state.positions);
    if (!state.noArrayLocking && vgl->glLockArraysEXT && multiPass) {
        vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
        // The lock covers the arrays enabled at that moment. Texture coordinates are kept out of
        // it, since each pass may point to different ones.
        vgl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        vgl->glLockArraysEXT(0, GLsizei(state.vertexCount));
        state.arraysLocked = 1;
        vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    vgl->glDepthFunc(flags & kNoZClip ? GL_ALWAYS : GL_LEQUAL);
    const bool cullingChanged = beginCulling(flags);
    for (Pass* p = passes; p; p = p->next) {
        if (p->flags & s_MaterialLayer::kAlone || !p->next) {
            drawPass(state, list, p->layer, p->flags, nullptr, 0, multiPass);
        } else {
            drawPass(state, list, p->layer, p->flags, p->next->layer, p->next->flags, multiPass);
            p = p->next;
        }
    }
    if (fogPass) drawPass(state, list, engineFogLayer, engineFogLayer->getState(), nullptr, 0, multiPass);
    if (SceneParams::instance().renderTriEdges) drawWireframeOverlay(list);
    if (state.arraysLocked) vgl->glUnlockArraysEXT();
    if (flags & kAlphaTest) vgl->glDisable(GL_ALPHA_TEST);
    endDraw(cullingChanged);
    // Comes after the last draw and the unlock, because arrays placed in the arena during the
    // passes must last until then.
    frameArena.restore(savedCursor);
}

// Counts on culling being enabled for back faces on entry, so kCullBack needs no call and wins if
// both bits are set. With neither bit, both sides are drawn. The result tells endDraw() whether
// there is anything to restore.
bool s_MaterialPasses::beginCulling(uint32_t flags) {
    if (flags & kCullBack) return false;
    if (flags & kCullFront)
        vgl->glCullFace(GL_FRONT);
    else
        vgl->glDisable(GL_CULL_FACE);
    return true;
}

void s_MaterialPasses::endDraw(bool cullingChanged) {
    if (cullingChanged) {
        vgl->glEnable(GL_CULL_FACE);
        vgl->glCullFace(GL_BACK);
    }
    // Leave the stream's defaults for the next draw.
    vgl->glDepthFunc(GL_LEQUAL);
    // Depth writes must be on again, as glClear also obeys the depth mask.
    vgl->glDepthMask(GL_TRUE);
    vgl->glDisable(GL_BLEND);
    vgl->glMatrixMode(GL_MODELVIEW);
}
