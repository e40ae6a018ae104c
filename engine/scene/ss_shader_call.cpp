/*
 * Draws a static submesh's shader call by turning its visible face groups into ranges of index
 * data. drawRuns issues the geometry and keeps the primitive count of its first use; draw adds
 * that count to the frame statistics and has the render kit draw the extra layers and edges. The
 * layers take their time from one file-wide scene pointer, set through setDrawnStaticScene.
 */
#include "engine/scene/ss_shader_call.h"

#include <cstring>

#include "engine/render/material.h"
#include "engine/render/render_kit.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/shadow_region.h"
#include "engine/runtime/clock.h"
#include "engine/render/scene_params.h"
#include "engine/scene/shader_call_list.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/triangle_mesh.h"

namespace {

// Not owned: time() reads createdAt through it, so it must be replaced or set to null before that
// scene is destroyed.
const MeshInstanceData* gDrawnScene = nullptr;

}  // namespace

void setDrawnStaticScene(const MeshInstanceData* owner) { gDrawnScene = owner; }

const MeshInstanceData* drawnStaticScene() { return gDrawnScene; }

SSShaderCall::SSShaderCall(ShaderCallRecord* call, const float* transform, const SSSubmesh* s,
                           const SSGroupEntry* const* e, const ScreenRect& rect)
    : submesh(s), entries(e), transform_(transform), rect_(rect) {
    record = call;
}

int32_t SSShaderCall::drawRuns() {
    const GLenum mode = GLenum(record->primitiveMode & 0xF);
    const SSFace* faces = submesh->faces.data();
    int32_t primitives = 0;
    // A group's runs go from its first face's firstRun up to, but not including, its last face's
    // endRun, so a group needs at least one face. Groups covering runs 3 up to 5, 5 up to 9 and 12
    // up to 13 give two draws: runs 3 to 8, then run 12. Merging relies on the indices of
    // successive runs lying back to back.
    for (const SSGroupEntry* const* e = entries; *e;) {
        const uint32_t start = faces[(*e)->firstFace].firstRun;
        uint32_t end = faces[(*e)->endFace - 1].endRun;
        for (++e; *e && faces[(*e)->firstFace].firstRun == end; ++e) end = faces[(*e)->endFace - 1].endRun;
        const uint32_t* first = record->runStarts[start];
        const uint32_t* last = record->runStarts[end - 1] + record->runLengths[end - 1];
        primitives += drawElementsU32(mode, first, int32_t(last - first));
    }
    if (primitiveCount < 0) primitiveCount = primitives;
    return primitives;
}

int32_t SSShaderCall::passClass() const { return (record->materialFlags & s_Material::kNoOpaqueLayer) ? 12 : 0; }

s_Material* SSShaderCall::material() const { return record->material; }

void SSShaderCall::draw() {
    // The count is -1 until drawRuns has run, and then nothing is added.
    if (primitiveCount > 0) rcore::state().statistics[rcore::kFramePrimitives] += uint32_t(primitiveCount);
    // A material without an opaque layer is in no depth or lit pass: its
    // own layers draw it, as a mesh's call of one is drawn.
    if (record->materialFlags & s_Material::kSelfIllum) {
        rcore::shader_set(rcore::kParamObjectTime, time());
        renderKit->drawSelfIllumination(this);
    } else if (record->materialFlags & s_Material::kNoOpaqueLayer) {
        rcore::shader_set(rcore::kParamObjectTime, time());
        renderKit->drawLayered(this);
    }
    if (SceneParams::instance().renderTriEdges) renderKit->drawEdges(this, 0.0f, 1.0f, 0.0f);
}

void SSShaderCall::getArrays(uint32_t out[7]) const {
    const uint32_t buffer = submesh->drawCalls.buffer;
    if (!buffer) {
        std::memset(out, 0, 7 * sizeof(uint32_t));
        return;
    }
    // Positions, normals and texture coordinates share one buffer, so it is repeated before each
    // offset.
    const uint32_t words[7] = {record->vertexCount,          buffer, uint32_t(record->positionOffset), buffer,
                               uint32_t(record->normalOffset), buffer, uint32_t(record->texcoordOffset)};
    std::memcpy(out, words, sizeof words);
}

float SSShaderCall::time() const {
    const u_Clock* clock = gClockSlots[kClockGame];
    if (!gDrawnScene || !clock) return 0.0f;
    return float(u_Clock_seconds(*clock, u_Time_diff(u_Clock_sample(kClockGame), gDrawnScene->createdAt)));
}
