#pragma once
// Shadow volumes of the hardware kits: which of a caster's triangles face
// away from the light (they form the caps), and the volume's sides drawn as
// quad strips along the silhouette, the edges between a triangle that faces
// the light and one that does not. All scratch memory comes from the frame
// arena; the caller sets its cursor back once the volume is drawn.
#include <cstddef>
#include <cstdint>

#include "engine/render/dyn_array.h"
#include "engine/render/gl_table.h"
#include "engine/render/scene_params.h"

struct SilhouetteEdge {
    int32_t a, b;                  // vertices, counted from the caster's first
    int32_t triangle0, triangle1;  // -1: no triangle on that side
};

// One plane for a run of index lists: all of them face away or none does.
struct ShadowPlaneGroup {
    float plane[4];
    int32_t firstList, endList;
};

// One shadow volume as the shadow-volume objects hand it to the kit.
struct RenderShadowParams {
    uint8_t nearCap = 0;
    uint8_t farCap = 0;
    uint8_t extruded = 0;  // the vertex buffer holds extruded copies
    const void* light = nullptr;
    const float* transform = nullptr;  // forward then reverse 3 x 4; null: world space
    const float* clipPlane = nullptr;
    const int32_t* screenRect = nullptr;
    int32_t extrusionDistance = 0;  // vertices from a vertex to its extruded copy
    uint32_t vertexBuffer = 0;
    const float* positions = nullptr;  // x, y, z, w per vertex, in system memory
    uint32_t positionOffset = 0;       // bytes to vertex 0, in both
    int32_t firstVertex = 0;
    int32_t endVertex = 0;
    int32_t indexListCount = 0;
    const uint32_t* const* indexLists = nullptr;
    const int32_t* indexCounts = nullptr;
    int32_t primitiveKind = 4;  // 4 triangles, 5 triangle strips
    int32_t edgeCount = 0;
    const SilhouetteEdge* edges = nullptr;
    int32_t triangleCount = 0;  // or plane-group count
    const float* planes = nullptr;  // a, b, c, d per triangle, in index-list order
    const ShadowPlaneGroup* planeGroups = nullptr;
    // Out: the facing-away triangles of strip lists, re-stripped.
    int32_t capIndexCount = 0;
    uint32_t* capIndices = nullptr;
};

// The cap runs of the last classification: where each starts and how many
// indices it has.
DynArray<const uint32_t*>& shadowCapStarts();
DynArray<int32_t>& shadowCapLengths();

// Primitives the shadow volumes sent (or would have sent) since start.
extern uint32_t shadowPrimitiveCount;

// One flag per triangle (or plane group), 1 when it faces away from the
// light at `light` (object space); the entry before the first is 0, so a
// triangle number of -1 reads as not facing away. Fills the cap runs. Null
// when the caster has neither plane groups nor triangle planes, or the
// frame's memory is used up.
const uint8_t* markBackFaces(RenderShadowParams& params, const float light[3]);

// Frame memory the sides of the volume take at most (`streamed`: the
// streamed form, counting its stream memory as frame memory), so that a
// caller can skip a volume it could not close.
size_t silhouetteScratchBytes(const RenderShadowParams& params, bool streamed);

// Counts one draw of `primitives` primitives into the stencil buffer:
// `send` issues it once with per-face stencil operations, else twice, back
// faces up and front faces down on depth failure. With "r_show_shadows"
// the two passes colour back faces blue and front faces red; with
// "r_render_shadows" off nothing is sent, but the count grows as if it were.
template <class Send>
void drawStencilPasses(uint32_t primitives, Send send) {
    const uint32_t switches = SceneParams::instance().flags;
    const bool visible = switches & SceneParams::kShowShadows;
    const bool sending = !(switches & SceneParams::kNoShadows);
    if (vgl->glStencilOpSeparateATI && !visible) {
        shadowPrimitiveCount += primitives;
        if (sending) send();
        return;
    }
    shadowPrimitiveCount += 2 * primitives;
    if (!sending) return;
    vgl->glCullFace(GL_FRONT);
    if (visible)
        vgl->glColor3f(0.0f, 0.0f, 0.5f);
    else
        vgl->glStencilOp(GL_KEEP, GL_INCR, GL_KEEP);
    send();
    vgl->glCullFace(GL_BACK);
    if (visible)
        vgl->glColor3f(0.5f, 0.0f, 0.0f);
    else
        vgl->glStencilOp(GL_KEEP, GL_DECR, GL_KEEP);
    send();
}

// The sides from the silhouette, with indices into a vertex buffer that
// holds the extruded copies (the caller has set the vertex array). With
// "r_show_shadows" the sides are drawn in colour instead of counted into the
// stencil buffer; with "r_render_shadows" off nothing is sent, but the
// primitive counter grows as if it were.
void drawSilhouetteIndexed(const RenderShadowParams& params, const uint8_t* backFaces);
// The sides built as vertex pairs (x, y, z, 1) and (x, y, z, 0) in the
// buffer manager's stream memory, from the system-memory positions.
// Chains beyond the 48 bytes reserved per vertex of the range are left out.
void drawSilhouetteStreamed(const RenderShadowParams& params, const uint8_t* backFaces);
