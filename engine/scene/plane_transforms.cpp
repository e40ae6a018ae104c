#include "engine/scene/plane_transforms.h"

#include <cmath>

#include "engine/scene/transform.h"

namespace {
// A point of the plane is carried by `move`; the normal by the transpose of
// the other transform's rotation, which is the inverse-transpose of `move`'s
// rotation when the pair is consistent.
void carryPlanes(const float* move, const float* normalRotation, const float* in, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        const float* p = in + 4 * i;
        const float point[3] = {-p[3] * p[0], -p[3] * p[1], -p[3] * p[2]};
        const float* r = normalRotation;
        float n[3] = {r[0] * p[0] + r[3] * p[1] + r[6] * p[2], r[1] * p[0] + r[4] * p[1] + r[7] * p[2],
                      r[2] * p[0] + r[5] * p[1] + r[8] * p[2]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length != 0.0f)
            for (float& v : n) v /= length;
        float moved[3];
        transformPoint(move, point, moved);
        float* q = out + 4 * i;
        q[0] = n[0];
        q[1] = n[1];
        q[2] = n[2];
        q[3] = -(n[0] * moved[0] + n[1] * moved[1] + n[2] * moved[2]);
    }
}
}  // namespace

void transformPlanes(const float* forward, const float* reverse, const float* in, float* out, int count) {
    carryPlanes(reverse, forward, in, out, count);
}

void transformPlaneList(const float* forward, const float* reverse, const float* in, float* out, int count) {
    carryPlanes(forward, reverse, in, out, count);
}
