// Mesh shader calls: drawing a record's runs, and the ambient draw through
// the render kit.
#include <cstring>

#include "engine/render/material.h"
#include "engine/render/render_kit.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/shadow_region.h"
#include "engine/render/scene_params.h"
#include "engine/scene/shader_call.h"
#include "engine/scene/shader_call_list.h"

// Copies the rect, arrays and ambient colour but keeps only pointers to the record and transform,
// which must outlive the call.
TriMeshShaderCall::TriMeshShaderCall(ShaderCallRecord* record_, const float* transform, const ScreenRect& rect,
                                     const uint32_t arrays[7], const uint8_t ambient[4], float time)
    : transform_(transform), rect_(rect), time_(time) {
    record = record_;
    std::memcpy(arrays_, arrays, sizeof arrays_);
    std::memcpy(ambient_, ambient, sizeof ambient_);
}

// Draws all runs with one call and returns the triangle count, worked out from the run lengths
// rather than taken from primitiveCount.
int32_t TriMeshShaderCall::drawRuns() {
    // Signed and unsigned counts share their representation.
    drawElementsListsU32(GLenum(record->primitiveMode), reinterpret_cast<const int32_t*>(record->runLengths),
                         record->runStarts, record->runs);
    int32_t primitives = 0;
    for (int32_t r = 0; r < record->runs; ++r) {
        const int32_t n = int32_t(record->runLengths[r]);
        // A strip of 5 indices gives 3 triangles and one of 2 gives none; in other modes 7 indices
        // give 2 triangles.
        primitives += record->primitiveMode == ShaderCallList::kTriangleStrip ? (n > 2 ? n - 2 : 0) : n / 3;
    }
    return primitives;
}

int32_t TriMeshShaderCall::passClass() const { return (record->materialFlags & s_Material::kNoOpaqueLayer) ? 12 : 0; }

s_Material* TriMeshShaderCall::material() const { return record->material; }

// Self-illumination wins when a material has both flags. With neither, only the optional edges are
// drawn here, though the primitives are still counted. The object time is set before the kit
// draws.
void TriMeshShaderCall::draw() {
    rcore::state().statistics[rcore::kFramePrimitives] += record->primitiveCount;
    rcore::shader_set(rcore::kParamObjectTime, time_);
    if (record->materialFlags & s_Material::kSelfIllum) renderKit->drawSelfIllumination(this);
    else if (record->materialFlags & s_Material::kNoOpaqueLayer) renderKit->drawLayered(this);
    if (SceneParams::instance().renderTriEdges) renderKit->drawEdges(this, 0.0f, 1.0f, 0.0f);
}

void TriMeshShaderCall::getArrays(uint32_t out[7]) const { std::memcpy(out, arrays_, sizeof arrays_); }

void TriMeshShaderCall::getAmbient(uint8_t out[4]) const { std::memcpy(out, ambient_, sizeof ambient_); }
