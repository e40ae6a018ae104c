#pragma once
// The caller-owned result of every ray test: the engine's cast record
// (hull, sub-mesh, map position, fraction, normal and plane, hit point,
// crossed hulls) and the bound and face material hit.
#include <cstdint>

#include "vorn2/geometry.h"

class qx_ModelBound;

struct RayCastResult {
    RayCastHit hit;
    qx_ModelBound* bound = nullptr;
    int32_t material = -1;

    RayCastResult() { reset(); }
    void reset() {
        hit = RayCastHit{};
        hit.hull = hit.submesh = hit.room = -1;
        hit.fraction = 0;
        hit.traceCount = 0;
        hit.traces = nullptr;
        bound = nullptr;
        material = -1;
    }
};

// Clips the segment to an integer box (closed); false when nothing of it
// lies inside. The clipped start is where the segment enters the box.
bool clipSegmentToBox(const int32_t box[6], float start[3], float end[3]);
