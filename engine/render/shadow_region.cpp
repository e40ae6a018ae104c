/*
 * Builds the planes that bound a box's shadow from a point light, and picks a plane for clipping a
 * light's reach. A plane is four floats, normal then offset, and planeAt gives the signed value of
 * a point against it. Boxes are six floats, the minimum corner then the maximum. Faces are
 * numbered 2 * axis for the maximum side and one more for the minimum side, and the functions here
 * share that numbering with the edge table.
 */
#include "engine/render/shadow_region.h"

#include <cmath>

#include "engine/render/box_corners.h"

namespace {

constexpr float kNoHit = 3.37e38f;

float planeAt(const float* p, const float* x) { return p[0] * x[0] + p[1] * x[1] + p[2] * x[2] + p[3]; }

void setPlane(float* out, float a, float b, float c, float d) {
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

}  // namespace

// Writes the lit faces' planes first, then one plane per silhouette edge. Three lit faces have six
// silhouette edges, so `planes` needs room for 9 planes and `points` for 7 corners.
void computeBoxShadowPlanes(float* planes, int32_t* planeCount, float* points, int32_t* silhouetteCount,
                            int32_t* pointCount, const float* box, const float* light) {
    bool extended[3];
    for (int a = 0; a < 3; ++a) extended[a] = box[3 + a] - box[a] > 0.1f;
    bool lit[6] = {};
    int32_t nPlanes = 0, nSilhouette = 0, nLit = 0;
    for (int a = 0; a < 3; ++a) {
        // A face has area only if the box extends along both other axes. A box of 10 x 10 x 0 can
        // thus have only its z faces lit.
        if (!extended[(a + 1) % 3] || !extended[(a + 2) % 3]) continue;
        float* p = planes + 4 * nPlanes;
        if (light[a] > box[3 + a]) {
            lit[2 * a] = true;
            setPlane(p, 0, 0, 0, -box[3 + a]);
            p[a] = 1.0f;
        } else if (light[a] < box[a]) {
            lit[2 * a + 1] = true;
            setPlane(p, 0, 0, 0, box[a]);
            p[a] = -1.0f;
        } else {
            continue;
        }
        ++nPlanes;
        ++nLit;
    }
    *planeCount = nPlanes;
    *silhouetteCount = 0;
    if (nLit == 0) return;

    float rel[8][3], abs[8][3];
    for (int i = 0; i < 8; ++i) {
        boxCorner(box, i, abs[i]);
        for (int k = 0; k < 3; ++k) rel[i][k] = abs[i][k] - light[k];
    }
    // With three lit faces the corner they share is the one nearest the
    // light: found as the corner common to the first two edges between
    // lit faces.
    bool searching = nLit == 3, seenFirst = false;
    int firstA = -1, firstB = -1, marker = -1;
    for (const BoxEdge& e : kBoxEdges) {
        const bool lit1 = lit[e.f1], lit2 = lit[e.f2];
        if (lit1 != lit2) {
            const float* a = rel[e.a];
            const float* b = rel[e.b];
            // The cross product of the two corners, taken relative to the light, is normal to the
            // plane through the light and the edge.
            float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (len != 0.0f)
                for (float& v : n) v /= len;
            int corner = e.a;
            // Turning the normal when the second face is the lit one, and taking the edge's other
            // end, gives each silhouette edge the same sense seen from its lit side.
            if (!lit1) {
                for (float& v : n) v = -v;
                corner = e.b;
            }
            setPlane(planes + 4 * nPlanes, n[0], n[1], n[2], -(n[0] * light[0] + n[1] * light[1] + n[2] * light[2]));
            ++nPlanes;
            for (int k = 0; k < 3; ++k) points[3 * nSilhouette + k] = abs[corner][k];
            ++nSilhouette;
        } else if (lit1 && searching) {
            if (!seenFirst) {
                seenFirst = true;
                firstA = e.a;
                firstB = e.b;
            } else {
                // Whichever end of the first edge this one shares: checking
                // only its second end would miss the corners numbered low.
                if (e.a == firstA || e.b == firstA)
                    marker = firstA;
                else if (e.a == firstB || e.b == firstB)
                    marker = firstB;
                searching = false;
            }
        }
    }
    *planeCount = nPlanes;
    *silhouetteCount = nSilhouette;
    *pointCount = nSilhouette;
    // The shared corner goes after the silhouette points and is counted only in pointCount.
    if (nLit == 3 && marker >= 0) {
        for (int k = 0; k < 3; ++k) points[3 * nSilhouette + k] = abs[marker][k];
        ++*pointCount;
    }
}

// Finds where the line from start through end leaves the box: the smallest exit over the axes. For
// a box 0..10 on x, start 5 and end 25 give t = 0.25 and face 0. An end inside the box gives t
// above 1; equal points give -1.
int32_t boxExitFace(const float* box, const float* start, const float* end, float* t) {
    float best = kNoHit;
    int32_t face = -1;
    for (int a = 0; a < 3; ++a) {
        const float d = end[a] - start[a];
        float at;
        int32_t f;
        if (d > 0.0f) {
            at = (box[3 + a] - start[a]) / d;
            f = 2 * a;
        } else if (d < 0.0f) {
            at = (box[a] - start[a]) / d;
            f = 2 * a + 1;
        } else {
            continue;
        }
        if (at < best) {
            best = at;
            face = f;
        }
    }
    if (t) *t = best;
    return face;
}

// Returns 2 for a plane derived from `planes`, 1 for a face of `a`, and 0 with `out` untouched
// when neither applies. `planes` must hold four planes.
int32_t chooseLightClipPlane(float* out, const float* a, const float* light, const float* b, const float* planes) {
    const float c[3] = {(b[0] + b[3]) * 0.5f, (b[1] + b[4]) * 0.5f, (b[2] + b[5]) * 0.5f};
    float q[3];
    int inside = 0;
    for (int k = 0; k < 3; ++k) {
        const bool in = light[k] >= b[k] - 1.0f && light[k] <= b[3 + k] + 1.0f;
        inside += in;
        // On axes where the light is within `b`, widened by 1, the centre replaces it, so the line
        // does not move along them.
        q[k] = in ? c[k] : light[k];
    }
    int32_t face = -1;
    if (inside < 3) {
        float t;
        face = boxExitFace(a, q, c, &t);
    }
    bool candidate = false;
    float chosen[4];
    for (int i = 0; i < 4; ++i) {
        const float* p = planes + 4 * i;
        float nearCorner[3], farCorner[3];
        for (int k = 0; k < 3; ++k) {
            nearCorner[k] = p[k] > 0.0f ? b[k] : b[3 + k];
            farCorner[k] = p[k] > 0.0f ? b[3 + k] : b[k];
        }
        // Passes when even the lowest corner of `b` lies further along the normal than the light.
        // The last plane to pass wins.
        if (planeAt(p, nearCorner) > planeAt(p, light)) {
            const float far = planeAt(p, farCorner);
            // Moves the plane out to the furthest corner. With normal +x, offset -5 and `b` from 2
            // to 8, far is 3 and the offset becomes -8, then -8.1 below.
            setPlane(chosen, p[0], p[1], p[2], far > 0.0f ? p[3] - far : p[3]);
            candidate = true;
        }
    }
    if (candidate) {
        setPlane(out, chosen[0], chosen[1], chosen[2], chosen[3] - 0.1f);
        return 2;
    }
    if (face < 0) return 0;
    const int axis = face / 2;
    setPlane(out, 0, 0, 0, 0);
    if (face % 2 == 0) {
        out[axis] = 1.0f;
        // The plane lies one unit outside the face: a maximum of 10 gives offset -11.
        out[3] = -a[3 + axis] - 1.0f;
    } else {
        out[axis] = -1.0f;
        out[3] = a[axis] - 1.0f;
    }
    return 1;
}
