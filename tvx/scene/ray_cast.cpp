// Ray tests of one convex bound and of a collision map.
#include "tvx/scene/ray_cast.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "tvx/scene/collision_map.h"
#include "tvx/scene/model_bound.h"

namespace {

// Each component is read before it is written, so out may be the same array as a or b, which
// clipSegmentToBox relies on. cross needs a separate out.
void lerp(const float a[3], const float b[3], float t, float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = a[k] + t * (b[k] - a[k]);
}

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

// Mirrors the axes on which the segment runs downwards, so that the minimum plane always cuts the
// start and the maximum plane the end. With start 10, end 0 and box 2 to 6 on one axis, the values
// become -10, 0 and -6 to -2; the cuts give -6 and -2, which turn back into 6 and 2. The points
// are changed in place and may be partly cut when the answer is false, so callers that need the
// originals pass copies.
bool clipSegmentToBox(const int32_t box[6], float start[3], float end[3]) {
    float lo[3], hi[3];
    bool mirrored[3];
    for (int k = 0; k < 3; ++k) {
        mirrored[k] = end[k] < start[k];
        if (mirrored[k]) {
            start[k] = -start[k];
            end[k] = -end[k];
            lo[k] = -float(box[k + 3]);
            hi[k] = -float(box[k]);
        } else {
            lo[k] = float(box[k]);
            hi[k] = float(box[k + 3]);
        }
    }
    bool inside = true;
    for (int k = 0; k < 3 && inside; ++k) {
        // The maximum plane moves the end, the minimum plane the start.
        if (start[k] > hi[k]) {
            inside = false;
        } else if (end[k] > hi[k]) {
            if (end[k] == start[k]) {
                inside = false;
            } else {
                float t = (hi[k] - start[k]) / (end[k] - start[k]);
                lerp(start, end, t, end);
                end[k] = hi[k];
            }
        }
        if (!inside) break;
        if (end[k] < lo[k]) {
            inside = false;
        } else if (start[k] < lo[k]) {
            if (end[k] == start[k]) {
                inside = false;
            } else {
                float t = (lo[k] - start[k]) / (end[k] - start[k]);
                lerp(start, end, t, start);
                // Set to the plane itself, since the interpolation may round to a value beside it
                // and boxFace later compares the entry point with the plane for equality.
                start[k] = lo[k];
            }
        }
    }
    for (int k = 0; k < 3; ++k)
        if (mirrored[k]) {
            start[k] = -start[k];
            end[k] = -end[k];
        }
    return inside;
}

// True means clear, and result is then left untouched. A bound without topology counts as clear
// here; qx_ScenePS::castRay tests such a bound by its box instead.
bool qx_ModelBound::castRay(RayCastResult& result, const float start[3], const float end[3]) const {
    if (!hasTopology() || numFaces == 0) return true;
    float s[3] = {start[0], start[1], start[2]}, e[3] = {end[0], end[1], end[2]};
    const BoundTransform* t = (flags & kFixed) ? nullptr : transform_;
    if (t) {
        t->toLocal(start, s);
        t->toLocal(end, e);
    }
    const float* v = localVertices();
    std::vector<uint8_t> marks(numFaces, 0);
    for (int i = 0; i < numEdges; ++i) {
        float a[3], b[3], c[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = v[3 * edges[size_t(2 * i)] + k] - s[k];
            b[k] = v[3 * edges[size_t(2 * i + 1)] + k] - s[k];
        }
        // c is the normal of the plane through the ray's start and this edge, so the sign below
        // tells on which side of the edge the ray passes. The two faces of an edge get opposite
        // bits: a face that the ray's line goes through gathers one bit only, a face that it
        // misses gathers both.
        cross(a, b, c);
        const bool front = dot(c, s) <= dot(c, e);
        const uint8_t f1 = edgeFaces[size_t(2 * i)], f2 = edgeFaces[size_t(2 * i + 1)];
        // The marks of a face gather over its edges; the entry face is the
        // one that no edge marks as facing away.
        if (f1 != 255 && f1 < numFaces) marks[f1] |= front ? 1 : 2;
        if (f2 != 255 && f2 < numFaces) marks[f2] |= front ? 2 : 1;
    }
    int candidate = -1;
    for (int f = 0; f < numFaces; ++f)
        if (!(marks[size_t(f)] & 1)) candidate = f;
    if (candidate < 0) return true;
    // faceEdges is packed face after face: with edge counts 4, 4 and 3, the edges of face 2 begin
    // at 8.
    size_t first = 0;
    for (int f = 0; f < candidate; ++f) first += faceEdgeCounts[size_t(f)];
    if (faceEdgeCounts[size_t(candidate)] < 2 || first + 2 > faceEdges.size()) return true;
    const uint8_t e0 = faceEdges[first], e1 = faceEdges[first + 1];
    int p0 = edges[size_t(2 * e0)], p1 = edges[size_t(2 * e0 + 1)];
    int q0 = edges[size_t(2 * e1)], q1 = edges[size_t(2 * e1 + 1)];
    int shared, pi, ri;
    if (p0 == q0 || p0 == q1) {
        shared = p0;
        pi = p1;
        ri = p0 == q0 ? q1 : q0;
    } else if (p1 == q0 || p1 == q1) {
        shared = p1;
        pi = p0;
        ri = p1 == q0 ? q1 : q0;
    } else {
        return true;
    }
    float rq[3], pq[3], n[3];
    for (int k = 0; k < 3; ++k) {
        rq[k] = v[3 * ri + k] - v[3 * shared + k];
        pq[k] = v[3 * pi + k] - v[3 * shared + k];
    }
    cross(rq, pq, n);
    float len = std::sqrt(dot(n, n));
    // Also rejects a face whose first two edges lie on one line, which gives no plane, and a
    // length that is not a number.
    if (!(len > 0)) return true;
    for (float& c : n) c /= len;
    const float d = -dot(n, &v[3 * shared]);
    const float ds = dot(n, s) + d, de = dot(n, e) + d;
    if (ds == de) return true;
    // Reversing n negates both distances, so hitT does not depend on its direction: ds 3 and de -1
    // give 3 / 4 = 0.75. A start inside the bound has the entry face behind it, so hitT is
    // negative and the ray is clear.
    const float hitT = ds / (ds - de);
    if (!(hitT >= 0.0f && hitT < 1.0f)) return true;
    result.hit.fraction = hitT;
    lerp(start, end, hitT, result.hit.point);
    result.bound = const_cast<qx_ModelBound*>(this);
    if (t) {
        for (int r = 0; r < 3; ++r) result.hit.normal[r] = dot(&t->rotation[3 * r], n);
        result.hit.d = -dot(result.hit.normal, result.hit.point);
    } else {
        std::memcpy(result.hit.normal, n, sizeof n);
        result.hit.d = d;
    }
    return false;
}

bool qx_CollisionMap::castRay(RayCastResult& result, const float start[3], const float end[3], uint32_t rayFlags,
                              bool wantBound) {
    result.bound = nullptr;
    result.material = -1;
    bool clear = true;
    // Without a tree the bounds are cast one by one and the smallest fraction wins, which is a
    // fair comparison because they all get the same start and end.
    if (!tree_) {
        if (!positioned_) position();
        float best = 3.37e38f;
        for (int32_t i = 0; i < firstCount && size_t(i) < bounds.size(); ++i) {
            const qx_ModelBound* b = bounds[size_t(i)].get();
            if (b->isLeaving()) continue;
            RayCastResult r;
            if (!b->castRay(r, start, end) && r.hit.fraction < best) {
                best = r.hit.fraction;
                result = r;
                clear = false;
            }
        }
    } else {
        float s[3] = {start[0], start[1], start[2]}, e[3] = {end[0], end[1], end[2]};
        if (transform_) {
            transform_->toLocal(start, s);
            transform_->toLocal(end, e);
        }
        clear = BSP_Tree_castRay_const(tree_, &result.hit, s, e, uint16_t((rayFlags >> 29) & 3u));
        if (!clear) {
            // The tree is tested in the map's own space, so the point and normal go back to world
            // space, and d must be worked out again from both.
            if (transform_) {
                float p[3], n[3];
                transform_->toWorld(result.hit.point, p);
                for (int r = 0; r < 3; ++r) n[r] = dot(&transform_->rotation[3 * r], result.hit.normal);
                std::memcpy(result.hit.point, p, sizeof p);
                std::memcpy(result.hit.normal, n, sizeof n);
                result.hit.d = -dot(n, p);
            }
            if (result.hit.hull >= 0 && wantBound) {
                result.bound = boundAtPoint(result.hit.hull, result.hit.point);
                if (result.bound) result.material = result.bound->faceMaterialAt(result.hit.point, false);
            }
        } else {
            std::memcpy(result.hit.point, end, 3 * sizeof(float));
        }
    }
    // The hull number belongs to this map's tree. It is cleared only after boundAtPoint has used
    // it, so that no caller looks it up in another map.
    result.hit.hull = -1;
    return clear;
}
