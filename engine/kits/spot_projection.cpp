/*
 * Builds the matrices that turn positions into light filter coordinates, one perspective for spots
 * and one scaled box for point lights.
 */
#include "engine/kits/spot_projection.h"

#include <algorithm>
#include <cmath>

#include "engine/render/gl_table.h"
#include "engine/scene/render_view.h"
#include "engine/scene/shared/light.h"

void spotFilterProjection(float coneAngle, float out[16]) {
    constexpr float kWidest = 3.1398f;  // 179.9 degrees
    const float c = 0.5f / std::tan(std::fmin(coneAngle, kWidest) * 0.5f);
    // Column by column: s/q = 0.5 + c * x / z. A 90 degree cone has c = 0.5, so its edge x = z
    // lands on 1.
    const float projection[16] = {c, 0, 0, 0, 0, c, 0, 0, 0.5f, 0.5f, -0.25f, 1, 0, 0, 0.25f, 0};
    std::copy(projection, projection + 16, out);
}

void multLightFilterProjection(const Light* light, const float at[3], const float* transform) {
    const float inverseRange = light && light->radius > 0.0f ? 1.0f / light->radius : 0.0f;
    if (!light || light->coneAngle == 0.0f) {
        // GL applies these last to first: at the range, 16 + 16 = 32, and 32 / 32 = 1.
        vgl->glScalef(1.0f / 32.0f, 1.0f / 32.0f, 1.0f / 32.0f);
        vgl->glTranslatef(16.0f, 16.0f, 16.0f);
        vgl->glScalef(16.0f * inverseRange, 16.0f * inverseRange, 16.0f * inverseRange);
        vgl->glTranslatef(-at[0], -at[1], -at[2]);
        return;
    }
    float projection[16];
    spotFilterProjection(light->coneAngle, projection);
    vgl->glMultMatrixf(projection);
    vgl->glScalef(inverseRange, inverseRange, inverseRange);
    multMatrix3x4(light->reverse);
    if (transform) multMatrix3x4(transform);
}
