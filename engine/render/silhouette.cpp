/*
 * Prepares the caps of a shadow volume, made of the triangles that face away from the light, and
 * draws its sides from the silhouette edges. markBackFaces comes first: it fills the two shared
 * cap lists and returns the facing flags, which the caller passes to one of the two drawSilhouette
 * functions. Both let forEachChain join the edges between lit and unlit triangles into chains, and
 * draw each chain as a quad strip. Flags, cap strips and scratch arrays come from frameArena.
 */
#include "engine/render/silhouette.h"

#include <cstring>

#include "engine/render/buffer_manager.h"
#include "engine/render/frame_arena.h"
#include "engine/render/gl_table.h"
#include "engine/render/scene_params.h"
#include "vorn2/runtime.h"

uint32_t shadowPrimitiveCount = 0;

DynArray<const uint32_t*>& shadowCapStarts() {
    static DynArray<const uint32_t*> starts;
    return starts;
}

DynArray<int32_t>& shadowCapLengths() {
    static DynArray<int32_t> lengths;
    return lengths;
}

namespace {

void addRun(const uint32_t* start, int32_t length) {
    shadowCapStarts().append(&start, 1);
    shadowCapLengths().append(&length, 1);
}

// Tests which side of the plane the light is on: plane (0, 0, 1, -2) with the light at (0, 0, 1)
// gives -1, so the triangle faces away. Exactly 0 counts as facing the light.
bool facesAway(const float* plane, const float light[3]) {
    // Not a number compares false: it counts as facing the light.
    return plane[0] * light[0] + plane[1] * light[1] + plane[2] * light[2] + plane[3] < 0.0f;
}

// Here triangleCount counts plane groups, with one flag and one plane each. A group's index lists
// are added whole and in place, so no separate cap indices are written.
void markGroups(RenderShadowParams& p, uint8_t* flags, const float light[3]) {
    for (int32_t g = 0; g < p.triangleCount; ++g) {
        const ShadowPlaneGroup& group = p.planeGroups[g];
        if (!facesAway(group.plane, light)) continue;
        flags[g] = 1;
        int32_t first = group.firstList < 0 ? 0 : group.firstList;
        int32_t end = group.endList > p.indexListCount ? p.indexListCount : group.endList;
        for (int32_t list = first; list < end; ++list) addRun(p.indexLists[list], p.indexCounts[list]);
    }
    p.capIndexCount = 0;
    p.capIndices = nullptr;
}

void markTriangleLists(const RenderShadowParams& p, uint8_t* flags, const float light[3]) {
    int32_t triangle = 0;
    for (int32_t list = 0; list < p.indexListCount; ++list) {
        const uint32_t* indices = p.indexLists[list];
        const uint32_t* runStart = nullptr;
        int32_t runLength = 0;
        // Neighbouring triangles that face away merge into one run inside the caster's own
        // indices: away, away, facing, away gives 6 indices from k 0 and 3 from k 9. The triangle
        // number counts on across lists, but a run ends with its list.
        for (int32_t k = 0; k + 3 <= p.indexCounts[list] && triangle < p.triangleCount; k += 3, ++triangle) {
            if (facesAway(p.planes + 4 * size_t(triangle), light)) {
                flags[triangle] = 1;
                if (!runStart) runStart = indices + k;
                runLength += 3;
            } else if (runStart) {
                addRun(runStart, runLength);
                runStart = nullptr;
                runLength = 0;
            }
        }
        if (runStart) addRun(runStart, runLength);
    }
}

// Writes facing-away strip triangles as strips again, joining each to the
// run before when it shares an edge with the run's last triangle.
class CapStripWriter {
public:
    // s0_ and s1_ are the last two indices written; s2_ is the last triangle's third vertex, held
    // back until it is known how the strip goes on. Triangles 0 1 2 and 2 1 3 share the edge 1-2,
    // so 2 is written, 3 is held, and close() ends the run as 0 1 2 3.
    bool add(uint32_t a, uint32_t b, uint32_t c) {
        if (open_) {
            if ((a == s2_ && b == s1_) || (b == s2_ && a == s1_)) {
                if (!write(s2_)) return false;
                s2_ = c;
                return true;
            }
            // The shared edge is the older one, so s0_ is repeated to turn the strip: 0 1 2
            // followed by 0 2 3 is written as 0 1 0 2 3, where 0 1 0 covers no area.
            if ((a == s2_ && b == s0_) || (b == s2_ && a == s0_)) {
                uint32_t turn = s0_;
                if (!write(turn) || !write(s2_)) return false;
                s2_ = c;
                return true;
            }
            if (!close()) return false;
        }
        const uint32_t* start = write(a);
        if (!start || !write(b)) return false;
        runStart_ = start;
        // write() was still counting on from the run before, so the length is set to the two
        // indices just written.
        runLength_ = 2;
        s2_ = c;
        open_ = true;
        return true;
    }
    bool close() {
        if (!open_) return true;
        open_ = false;
        if (!write(s2_)) return false;
        addRun(runStart_, runLength_);
        return true;
    }
    int32_t total() const { return total_; }

private:
    // Where the index went; null when the frame's memory is used up.
    const uint32_t* write(uint32_t index) {
        // A run is stored as a start and a length, so its indices must lie side by side: nothing
        // else may take frame memory while a run is open.
        auto* slot = static_cast<uint32_t*>(frameArena.take(sizeof(uint32_t)));
        if (!slot) return nullptr;
        *slot = index;
        s0_ = s1_;
        s1_ = index;
        ++runLength_;
        ++total_;
        return slot;
    }
    uint32_t s0_ = 0, s1_ = 0, s2_ = 0;
    const uint32_t* runStart_ = nullptr;
    int32_t runLength_ = 0;
    int32_t total_ = 0;
    bool open_ = false;
};

// False when the frame's memory ran out before the cap was complete.
bool markStrips(RenderShadowParams& p, uint8_t* flags, const float light[3]) {
    p.capIndices = reinterpret_cast<uint32_t*>(frameArena.cursor());
    CapStripWriter writer;
    int32_t triangle = 0;
    bool ok = true;
    for (int32_t list = 0; ok && list < p.indexListCount; ++list) {
        const uint32_t* s = p.indexLists[list];
        for (int32_t k = 0; ok && k + 2 < p.indexCounts[list] && triangle < p.triangleCount; ++k) {
            uint32_t a = k % 2 == 0 ? s[k] : s[k + 1];
            uint32_t b = k % 2 == 0 ? s[k + 1] : s[k];
            uint32_t c = s[k + 2];
            if (c == s[k] || c == s[k + 1]) continue;  // degenerate: no plane of its own
            if (facesAway(p.planes + 4 * size_t(triangle), light)) {
                flags[triangle] = 1;
                ok = writer.add(a, b, c);
            }
            ++triangle;
        }
    }
    if (ok) ok = writer.close();
    p.capIndexCount = writer.total();
    return ok;
}

// Walks the silhouette edges into chains of vertices (counted from the
// caster's first), handing each chain to `draw` as it is complete.
template <class Draw>
void forEachChain(const RenderShadowParams& p, const uint8_t* backFaces, Draw draw) {
    const int32_t n = p.endVertex - p.firstVertex;
    if (n <= 0 || !p.edges || !backFaces) return;
    auto* successor = static_cast<int32_t*>(frameArena.take(sizeof(int32_t) * size_t(n)));
    auto* chain = static_cast<int32_t*>(frameArena.take(sizeof(int32_t) * (size_t(n) + 1)));
    if (!successor || !chain) return;
    std::memset(successor, 0xFF, sizeof(int32_t) * size_t(n));
    int32_t open = 0;
    // Follows the successors from v and clears each as it goes, which ends closed loops: edges
    // 0→1, 1→2, 2→0 give the chain 0 1 2 0. At most n edges are stored at once, so n + 1 entries
    // hold any chain.
    auto emit = [&](int32_t v) {
        int32_t length = 0;
        chain[length++] = v;
        while (successor[v] >= 0) {
            int32_t next = successor[v];
            successor[v] = -1;
            --open;
            v = next;
            chain[length++] = v;
        }
        draw(chain, length);
    };
    for (int32_t i = 0; i < p.edgeCount; ++i) {
        const SilhouetteEdge& e = p.edges[i];
        // Edges that name triangles or vertices outside the caster are
        // damaged data: they are left out rather than read past.
        if (e.triangle0 < -1 || e.triangle0 >= p.triangleCount || e.triangle1 < -1 || e.triangle1 >= p.triangleCount)
            continue;
        // Index -1 stands for a missing neighbour and reads the zero byte that markBackFaces puts
        // before its flags, so it counts as facing the light.
        if (backFaces[e.triangle0] == backFaces[e.triangle1]) continue;
        if (e.a < 0 || e.a >= n || e.b < 0 || e.b >= n) continue;
        int32_t from = backFaces[e.triangle1] ? e.a : e.b;
        int32_t to = backFaces[e.triangle1] ? e.b : e.a;
        // A vertex can hold only one outgoing edge, so the chain from it is drawn before the new
        // edge takes its place; otherwise the older edge would be lost.
        if (successor[from] >= 0) emit(from);
        successor[from] = to;
        ++open;
    }
    for (int32_t v = 0; open > 0 && v < n; ++v)
        if (successor[v] >= 0) emit(v);
}

}  // namespace

const uint8_t* markBackFaces(RenderShadowParams& p, const float light[3]) {
    shadowCapStarts().clear();
    shadowCapLengths().clear();
    if ((!p.planeGroups && !p.planes) || p.triangleCount < 0) return nullptr;
    // One byte more than the flags, for the entry at -1, rounded up to a multiple of four: 3
    // triangles take 4 bytes, 5 take 8.
    const size_t bytes = (size_t(p.triangleCount) + 4) & ~size_t(3);
    auto* base = static_cast<uint8_t*>(frameArena.take(bytes));
    if (!base) return nullptr;
    std::memset(base, 0, bytes);
    uint8_t* flags = base + 1;
    if (p.planeGroups)
        markGroups(p, flags, light);
    else if (p.primitiveKind == 5) {
        // Half a cap would leave the volume open: nothing is drawn then.
        if (!markStrips(p, flags, light)) return nullptr;
    }
    else
        markTriangleLists(p, flags, light);
    return flags;
}

// Has to be kept in step with what forEachChain and the two draw functions take. For 4 vertices
// the chains need 16 + 20 = 36 bytes; the indexed form adds 40, the streamed one 192.
size_t silhouetteScratchBytes(const RenderShadowParams& p, bool streamed) {
    const int32_t n = p.endVertex - p.firstVertex;
    if (n <= 0) return 0;
    // Successors and one chain, plus the indexed form's vertex pairs or the
    // streamed form's 48 bytes per vertex (stream memory that some buffer
    // managers take from the frame).
    const size_t chains = 4 * size_t(n) + 4 * (size_t(n) + 1);
    return chains + (streamed ? 48 * size_t(n) : 8 * (size_t(n) + 1));
}

void drawSilhouetteIndexed(const RenderShadowParams& p, const uint8_t* backFaces) {
    const int32_t n = p.endVertex - p.firstVertex;
    auto* indices = n > 0 ? static_cast<uint32_t*>(frameArena.take(2 * sizeof(uint32_t) * (size_t(n) + 1))) : nullptr;
    if (!indices) return;
    const uint32_t first = uint32_t(p.firstVertex);
    // Used as an index offset: with firstVertex 100, chain entry 2 and a distance of 500, the pair
    // is 102 and 602.
    const uint32_t distance = uint32_t(p.extrusionDistance);
    forEachChain(p, backFaces, [&](const int32_t* chain, int32_t length) {
        for (int32_t i = 0; i < length; ++i) {
            indices[2 * i] = first + uint32_t(chain[i]);
            indices[2 * i + 1] = first + uint32_t(chain[i]) + distance;
        }
        drawStencilPasses(uint32_t(2 * length - 2),
                          [&] { vgl->glDrawElements(GL_QUAD_STRIP, 2 * length, GL_UNSIGNED_INT, indices); });
    });
}

void drawSilhouetteStreamed(const RenderShadowParams& p, const uint8_t* backFaces) {
    const int32_t n = p.endVertex - p.firstVertex;
    if (n <= 0 || !p.positions || !bufferManager) return;
    const int32_t capacity = 3 * n;  // 16-byte entries in 48 bytes per vertex
    auto* stream = static_cast<float*>(bufferManager->allocStream(uint32_t(16 * capacity)));
    if (!stream) return;
    vgl->glVertexPointer(4, GL_FLOAT, 16, stream);
    const auto* positions =
        reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(p.positions) + p.positionOffset);
    int32_t written = 0;
    bool cut = false;
    forEachChain(p, backFaces, [&](const int32_t* chain, int32_t length) {
        // A chain that does not fit is left out whole, while a later, shorter one may still fit.
        if (2 * length > capacity - written) {
            cut = true;
            return;
        }
        const int32_t start = written;
        for (int32_t i = 0; i < length; ++i) {
            const float* from = positions + 4 * (size_t(p.firstVertex) + size_t(chain[i]));
            float* to = stream + 4 * size_t(written);
            // Each position is written twice, with w 1 and then w 0; the two copies form the
            // opposite sides of the quad strip.
            to[0] = to[4] = from[0];
            to[1] = to[5] = from[1];
            to[2] = to[6] = from[2];
            to[3] = 1.0f;
            to[7] = 0.0f;
            written += 2;
        }
        drawStencilPasses(uint32_t(2 * length - 2), [&] { vgl->glDrawArrays(GL_QUAD_STRIP, start, 2 * length); });
    });
    bufferManager->releaseStream(stream, uint32_t(16 * written));
    if (cut) {
        static bool said = false;
        if (!said) slog("Shadow silhouette longer than its stream memory: chains left out.");
        said = true;
    }
}
