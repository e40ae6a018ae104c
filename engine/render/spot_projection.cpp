/*
 * Fills a 16-float texture matrix from a cone angle, capped where the tangent would blow up.
 */
#include "engine/render/spot_projection.h"

#include <algorithm>
#include <cmath>

void spotFilterProjection(float coneAngle, float out[16]) {
    constexpr float kWidest = 3.1398f;  // 179.9 degrees
    // At the cone's edge x / z = tan(angle / 2), so c * x / z + 0.5 = 1.
    const float c = 0.5f / std::tan(std::fmin(coneAngle, kWidest) * 0.5f);
    const float projection[16] = {c, 0, 0, 0, 0, c, 0, 0, 0.5f, 0.5f, -0.25f, 1, 0, 0, 0.25f, 0};
    std::copy(projection, projection + 16, out);
}
