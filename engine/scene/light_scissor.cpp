/*
 * Works out the screen rectangle a light can affect and the planes along its edges. It starts from
 * the projected region box and cuts that by the rooms' limit, by the tangents of the light's
 * sphere and by the window. Whatever has no area at the end becomes kEmptyRect.
 */
#include <algorithm>
#include <cmath>

#include "engine/scene/light_data.h"
#include "engine/render/scene_params.h"
#include "engine/scene/solvers.h"
#include "engine/scene/transform.h"

namespace {

// Window coordinates of the two planes through the eye that touch the
// sphere (centre c in camera space, radius r) along one axis; false unless
// there are two.
bool tangents(double along, double depth, double r, double v, double* lowHigh) {
    // A plane through the eye at window coordinate p touches the sphere when (along * v - depth *
    // p)^2 = r^2 * (v^2 + p^2), which gives this quadratic in p. With along 0, depth 5, r 3 and v
    // 100 it reads 16 * p^2 = 90000, so p is -75 and 75.
    double roots[2];
    if (solveQuadratic(depth * depth - r * r, -2.0 * along * depth * v, (along * along - r * r) * v * v, roots) != 2)
        return false;
    lowHigh[0] = std::min(roots[0], roots[1]);
    lowHigh[1] = std::max(roots[0], roots[1]);
    return true;
}

// Held to the rectangle's range, so that a far-off tangent cannot overflow.
int32_t clampCoord(double v) { return int32_t(std::clamp(v, -32767.0, 32767.0)); }

}  // namespace

void r_LightData::computeScissor(const ScreenRect* limit) {
    const uint32_t flags = SceneParams::instance().flags;
    if (flags & SceneParams::kVisLock) return;
    const r_View& view = renderView;
    ScreenRect r = view.boxRect(regionBox);
    if (limit && limit->x0 != 32767) {
        r.x1 = std::min(r.x1, limit->x1);
        r.y1 = std::min(r.y1, limit->y1);
        r.x0 = std::max(r.x0, limit->x0);
        r.y0 = std::max(r.y0, limit->y0);
        // Rectangles that don't overlap collapse to zero width or height here, which the last test
        // turns into kEmptyRect.
        if (r.x1 < r.x0) r.x1 = r.x0;
        if (r.y1 < r.y0) r.y1 = r.y0;
    }
    if (!(flags & SceneParams::kNoScissor) && light && light->coneAngle == 0.0f) {
        float c[3];
        transformPoint(view.cullReverse, light->position(), c);
        const double radius = light->radius;
        double xs[2], ys[2];
        // The whole sphere has to lie in front of the eye; otherwise its tangents don't bound what
        // it covers, and the rectangle stays as it is.
        if (c[2] - radius > 0.0 && tangents(c[1], c[2], radius, view.cullViewDistance, ys) &&
            tangents(c[0], c[2], radius, view.cullViewDistance, xs)) {
            // Rounded outward so that partly covered pixels stay in: 10.2 to 20.7 becomes 10 to
            // 21.
            r.x0 = std::max(r.x0, clampCoord(std::floor(xs[0])));
            r.x1 = std::min(r.x1, clampCoord(std::ceil(xs[1])));
            r.y0 = std::max(r.y0, clampCoord(std::floor(ys[0])));
            r.y1 = std::min(r.y1, clampCoord(std::ceil(ys[1])));
            if (r.x1 < r.x0) r.x1 = r.x0;
            if (r.y1 < r.y0) r.y1 = r.y0;
        }
    }
    if (r.x0 < view.cullLeft) r.x0 = clampCoord(std::trunc(view.cullLeft));
    if (r.x1 > view.cullRight) r.x1 = clampCoord(std::trunc(view.cullRight));
    if (r.y0 < view.cullTop) r.y0 = clampCoord(std::trunc(view.cullTop));
    if (r.y1 > view.cullBottom) r.y1 = clampCoord(std::trunc(view.cullBottom));
    if (r.x1 <= r.x0 || r.y1 <= r.y0) r = kEmptyRect;
    scissorRect = r;
    // Built for the empty rectangle too, so the planes always match scissorRect.
    view.rectPlanes(float(r.x0), float(r.x1), float(r.y1), float(r.y0), scissorPlanes);
}
