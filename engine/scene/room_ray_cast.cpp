// A ray cast through one room and on through its portals.
#include <cmath>

#include "engine/scene/geometry.h"
#include "engine/scene/plane_transforms.h"
#include "engine/scene/polygon.h"
#include "engine/scene/room.h"
#include "engine/scene/room_graph.h"
#include "engine/scene/transform.h"
#include "vorn2/runtime.h"

namespace {

// Serves both as the greatest distance of a hit from a portal's plane and as the step past the hit
// into the next room.
constexpr float kPortalSlack = 0.1f;
// Lies above any fraction of the segment, which ends at 1, so a real hit always compares lower.
constexpr float kNotHit = 2.0f;
// Rooms one cast may enter, attached rooms included: a level whose
// transforms or portals lead the ray in circles, or whose attached rooms
// branch into each other, still ends quickly.
constexpr int kMaxRoomCasts = 1024;

void resetHit(RayCastHit& hit) {
    hit.hull = hit.submesh = hit.room = -1;
    hit.fraction = 0.0f;
    hit.traceCount = 0;
    hit.traces = nullptr;
}

}  // namespace

// From (2, 0, 0) to (10, 0, 0) the normal is (-1, 0, 0) and d is 2, a plane that holds the
// starting point. Equal points skip the division and leave a zero normal.
void blockRayAtStart(RayCastHit& hit, const float* from, const float* to) {
    float n[3] = {from[0] - to[0], from[1] - to[1], from[2] - to[2]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length != 0.0f)
        for (float& v : n) v /= length;
    hit.fraction = 0.0f;
    for (int i = 0; i < 3; ++i) {
        hit.normal[i] = n[i];
        hit.point[i] = from[i];
    }
    hit.d = -(n[0] * from[0] + n[1] * from[1] + n[2] * from[2]);
}

bool v_Room::blockedAtStart(RayCastHit& hit, const float* from, const float* to) {
    blockRayAtStart(hit, from, to);
    hit.room = index;
    return false;
}

bool v_Room::castRay(RayCastHit& hit, const float* from, const float* to, int32_t mask) {
    // The counter is passed by reference through the whole recursion, so branches share it and
    // can't each spend the full number.
    int budget = kMaxRoomCasts;
    return castRay(hit, from, to, mask, budget);
}

bool v_Room::castRay(RayCastHit& hit, const float* from, const float* to, int32_t mask, int& budget) {
    BSP_Tree* t = tree();
    if (!t) return blockedAtStart(hit, from, to);
    if (budget <= 0) {
        // Logs only when the counter is found at 0; the -1 set next keeps later calls of the same
        // cast silent.
        if (budget == 0) slog("^1v_Room: a ray cast entered %d rooms; stopped in room %d", kMaxRoomCasts, index);
        budget = -1;
        return blockedAtStart(hit, from, to);
    }
    --budget;
    float localFrom[3], localTo[3];
    if (untransformed) {
        for (int i = 0; i < 3; ++i) localFrom[i] = from[i], localTo[i] = to[i];
    } else {
        transformPoint(reverse(), from, localFrom);
        transformPoint(reverse(), to, localTo);
    }

    RayCastHit best{};
    resetHit(best);
    best.fraction = kNotHit;
    // Attached rooms are tried before this room's own tree. They get the world points, since each
    // applies its own transform, and the hit with the lowest fraction waits in best.
    for (RoomPortal& p : portals) {
        if (p.kind != RoomPortal::kAttached || !p.target) continue;
        RayCastHit inner{};
        resetHit(inner);
        if (!p.target->castRay(inner, from, to, mask, budget) && inner.fraction < best.fraction) best = inner;
    }

    TraceBuffer& scratch = graph->treeTraces;
    const bool clear = t->castRay(hit, localFrom, localTo, uint16_t(mask), scratch);
    // All rooms of the graph share the scratch buffer, so its segments are copied out before a
    // portal leads to another tree cast.
    graph->appendTraces(scratch, *this);
    hit.traceCount = 0;
    hit.traces = nullptr;
    if (clear) {
        if (best.fraction == kNotHit) {
            hit.fraction = 1.0f;
            for (int i = 0; i < 3; ++i) hit.point[i] = to[i];
            return true;
        }
        hit = best;
        return false;
    }
    // On equal fractions the hit of this room's own tree stands.
    if (best.fraction < hit.fraction) {
        hit = best;
        return false;
    }

    const float dir[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // The slack as a fraction of the ray: at length 10 it is 0.01, so a hit at 0.995 lies within
    // the slack of the end and the ray counts as clear.
    const float e = length > 0.0f ? kPortalSlack / length : 0.0f;
    if (length > 0.0f && e + hit.fraction >= 1.0f) {
        for (int i = 0; i < 3; ++i) hit.point[i] = to[i];
        return true;
    }
    // Portal planes and polygons are in room space, so the local point is kept for them while
    // hit.point moves to world space.
    const float localHit[3] = {hit.point[0], hit.point[1], hit.point[2]};
    if (!untransformed) transformPoint(forward(), localHit, hit.point);
    if (length > 0.0f) {
        const float next[3] = {hit.point[0] + dir[0] * e, hit.point[1] + dir[1] * e, hit.point[2] + dir[2] * e};
        // A tree hit that lies on an open portal isn't a wall: the cast goes on in the target room
        // from the advanced point, with the same hit record and budget.
        for (RoomPortal& p : portals) {
            if (p.kind != RoomPortal::kOpen || !p.target) continue;
            const float distance =
                p.plane[0] * localHit[0] + p.plane[1] * localHit[1] + p.plane[2] * localHit[2] + p.plane[3];
            const double normal[3] = {p.plane[0], p.plane[1], p.plane[2]};
            if (std::fabs(distance) <= kPortalSlack &&
                pointInPolygon(p.vertices.data(), p.vertexCount(), localHit, normal))
                return p.target->castRay(hit, next, to, mask, budget);
        }
    }
    // The point is already in world space here; the normal and d have to follow together as one
    // plane.
    if (!untransformed) {
        float plane[4] = {hit.normal[0], hit.normal[1], hit.normal[2], hit.d};
        transformPlaneList(forward(), reverse(), plane, plane, 1);
        for (int i = 0; i < 3; ++i) hit.normal[i] = plane[i];
        hit.d = plane[3];
    }
    hit.submesh = submesh;
    hit.room = index;
    return false;
}
