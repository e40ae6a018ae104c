/*
 * Turns the game's camera into the view record and loads it into GL. setCamera refreshes the
 * render copy on each call and the culling copy only while kVisLock is off, so culling can stay
 * behind while the picture moves. loadProjection reads the render copy alone.
 */
#include "engine/scene/render_view.h"

#include <cmath>
#include <cstring>

#include "engine/render/gl_table.h"
#include "engine/render/scene_params.h"
#include "engine/scene/transform.h"

r_View renderView;

namespace {

void setPlane(float* p, float a, float b, float c, float d, bool normalise) {
    const float len = std::sqrt(a * a + b * b + c * c);
    if (normalise && len != 0.0f) {
        a /= len;
        b /= len;
        c /= len;
        d /= len;
    }
    p[0] = a;
    p[1] = b;
    p[2] = c;
    p[3] = d;
}

// A camera without a window at the near plane (view distance 0, or no
// width or height) has no perspective: those elements stay 0 instead of
// dividing by nothing, so nothing it draws reaches the screen.
float ratio(double num, double den) {
    const double q = num / den;
    return std::isfinite(q) ? float(q) : 0.0f;
}

}  // namespace

void r_View::setCamera(const EngineCamera& camera) {
    if (camera.transforms) {
        std::memcpy(forward, camera.transforms, sizeof forward);
        std::memcpy(reverse, camera.transforms + 12, sizeof reverse);
    } else {
        setIdentityTransform(forward);
        setIdentityTransform(reverse);
    }
    left = camera.left;
    bottom = camera.bottom;
    right = camera.right;
    top = camera.top;
    nearClip = camera.nearClip;
    farClip = camera.farClip;
    viewDistance = camera.viewDistance;

    // The window edges are measured at the view distance and scaled back to the near plane. With
    // edges at -320 and 320, view distance 320 and near 4, they become -4 and 4, and the first
    // element is 8 / 8 = 1.
    const double s = double(nearClip) / double(viewDistance);
    const double l = left * s, r = right * s, b = bottom * s, t = top * s, n = nearClip;
    std::memset(projection, 0, sizeof projection);
    projection[0] = ratio(2.0 * n, r - l);
    projection[5] = ratio(2.0 * n, t - b);
    projection[8] = ratio(-(r + l), r - l);
    projection[9] = ratio(-(t + b), t - b);
    // Together with element 14 this gives depth 1 - 2 * near / z: -1 at the near plane,
    // approaching 1 as z grows, so nothing is cut off at a far distance.
    projection[10] = 1.0f;
    projection[11] = 1.0f;
    projection[14] = float(-2.0 * n);

    if (SceneParams::instance().flags & SceneParams::kVisLock) return;
    std::memcpy(cullForward, forward, sizeof cullForward);
    std::memcpy(cullReverse, reverse, sizeof cullReverse);
    std::memcpy(cullPlanes, camera.cullPlanes, sizeof cullPlanes);
    parallel = camera.kind == 1;
    cullLeft = left;
    cullBottom = bottom;
    cullRight = right;
    cullTop = top;
    cullNear = nearClip;
    cullFar = farClip;
    cullViewDistance = viewDistance;
    const float v = viewDistance;
    // Inside is <= 0: the left plane says x * v / z >= left for points in front of the eye.
    setPlane(sidePlanes[0], -v, 0, left, 0, true);
    setPlane(sidePlanes[1], v, 0, -right, 0, true);
    setPlane(sidePlanes[2], 0, v, -bottom, 0, true);
    setPlane(sidePlanes[3], 0, -v, top, 0, true);
    setPlane(nearPlane, 0, 0, -1, nearClip, false);
    setPlane(farPlane, 0, 0, 1, farClip, false);
}

void r_View::loadProjection(bool withCamera, const float* object) const {
    vgl->glMatrixMode(GL_PROJECTION);
    vgl->glLoadMatrixf(projection);
    if (withCamera) {
        // The object's transform applies first, then the camera's. GL_PROJECTION stays the current
        // matrix mode on return.
        float combined[12];
        if (object)
            composeTransforms(reverse, object, combined);
        else
            std::memcpy(combined, reverse, sizeof combined);
        multMatrix3x4(combined);
    } else if (object) {
        multMatrix3x4(object);
    }
}

void multMatrix3x4(const float* t) {
    // The transform holds three rows of rotation and then the translation; GL wants columns, hence
    // the swapped order.
    const float m[16] = {t[0], t[3], t[6], 0, t[1], t[4], t[7], 0, t[2], t[5], t[8], 0, t[9], t[10], t[11], 1};
    vgl->glMultMatrixf(m);
}
