// Screen rectangles of boxes and polygons, the planes along a rectangle's
// edges and point-set culling. These are culling work: they follow the
// view's culling copy, which r_vislock freezes.
#include <cmath>
#include <cstring>

#include "engine/render/box_corners.h"
#include "engine/scene/oriented_box.h"
#include "engine/scene/render_view.h"
#include "engine/scene/transform.h"

namespace {

// Window coordinates from points barely in front of the eye can be far
// beyond any screen, or not numbers at all: they are held to the
// rectangle's own range, a lost bound counting as unbounded.
int32_t toCoord(float f, bool low) {
    if (std::isnan(f)) return low ? -32767 : 32767;
    // Rounds outwards so that the rectangle never loses a covered pixel: 10.2 to 20.1 becomes 10
    // to 21. The range is checked before the cast, because converting a float that does not fit an
    // integer is undefined.
    const double v = low ? std::floor(double(f)) : std::ceil(double(f));
    if (v < -32767.0) return -32767;
    if (v > 32767.0) return 32767;
    return int32_t(v);
}

// Projects camera-space points; those at or behind the limit are cut off
// at it along the given edges.
class RectBuilder {
public:
    RectBuilder(float viewDistance, float limit, bool strict) : v_(viewDistance), limit_(limit), strict_(strict) {}

    // Decides about points exactly at the limit: strict counts them as behind, otherwise they are
    // in front. addEdge has to follow the same rule.
    bool inFront(const float* p) const { return strict_ ? p[2] > limit_ : p[2] >= limit_; }
    void addPoint(const float* p) {
        if (!inFront(p)) return;
        add(double(p[0]) * v_ / p[2], double(p[1]) * v_ / p[2]);
        ++front_;
    }
    void addEdge(const float* a, const float* b) {
        // Orders the ends by depth, so an edge gives the same cut in either direction.
        if (a[2] > b[2]) std::swap(a, b);
        const bool crosses = strict_ ? (a[2] < limit_ && limit_ < b[2]) : (a[2] < limit_ && limit_ <= b[2]);
        if (!crosses) return;
        // With depths 1 and 5 and the limit at 2, t is 0.25; x running from 0 to 8 is cut at 2,
        // which a view distance of 320 projects to 2 * 320 / 2 = 320.
        const double t = (double(limit_) - a[2]) / (double(b[2]) - a[2]);
        const double x = a[0] * (1.0 - t) + b[0] * t, y = a[1] * (1.0 - t) + b[1] * t;
        add(x * v_ / limit_, y * v_ / limit_);
    }
    int front() const { return front_; }
    ScreenRect rect() const {
        if (!any_) return ScreenRect{0, 0, 0, 0};
        return ScreenRect{toCoord(r_[0], true), toCoord(r_[1], true), toCoord(r_[2], false), toCoord(r_[3], false)};
    }

private:
    void add(double x, double y) {
        if (any_) {
            extendFloatRect(r_, float(x), float(y));
            return;
        }
        // The first point sets both sides, because extendFloatRect only works on a rectangle that
        // already holds a point.
        r_[0] = r_[2] = float(x);
        r_[1] = r_[3] = float(y);
        any_ = true;
    }

    double v_;
    float limit_;
    bool strict_;
    float r_[4] = {0, 0, 0, 0};
    bool any_ = false;
    int front_ = 0;
};

}  // namespace

ScreenRect r_View::boxRect(const float* box) const {
    const OrientedBox ob = OrientedBox::fromTransformedBounds(box, cullReverse);
    float corners[8][3];
    // Bits 4, 2 and 1 of the index add the first, second and third edge vector, so corner 5 is c +
    // e[0] + e[2]. The pairs in kBoxEdges must use the same numbering.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k)
            corners[i][k] = ob.c[k] + ((i & 4) ? ob.e[0][k] : 0.0f) + ((i & 2) ? ob.e[1][k] : 0.0f) +
                            ((i & 1) ? ob.e[2][k] : 0.0f);
    RectBuilder rect(cullViewDistance, cullNear, true);
    for (const auto& c : corners) rect.addPoint(c);
    // Edges matter only when the near plane splits the box; with all corners on one side none of
    // them crosses it.
    if (rect.front() > 0 && rect.front() < 8)
        for (const BoxEdge& e : kBoxEdges) rect.addEdge(corners[e.a], corners[e.b]);
    return rect.rect();
}

ScreenRect r_View::polygonRect(const float* points, int count, bool nearTiny, const float* transform) const {
    if (!points || count <= 0) return ScreenRect{0, 0, 0, 0};
    const float* t = transform ? transform : cullReverse;
    RectBuilder rect(cullViewDistance, nearTiny ? 0.000001f : cullNear, false);
    float prev[3], cam[3];
    for (int i = 0; i < count; ++i) {
        transformPoint(t, points + 3 * i, cam);
        rect.addPoint(cam);
    }
    // The first pass has counted the points in front; only a polygon with points on both sides is
    // walked again for its cut edges.
    if (rect.front() > 0 && rect.front() < count) {
        transformPoint(t, points, prev);
        for (int i = 1; i <= count; ++i) {
            // The modulo closes the outline: with 4 points, the last edge runs from point 3 back
            // to point 0.
            transformPoint(t, points + 3 * (i % count), cam);
            rect.addEdge(prev, cam);
            std::memcpy(prev, cam, sizeof prev);
        }
    }
    return rect.rect();
}

void r_View::rectPlanes(float x0, float x1, float y1, float y0, float* planes) const {
    const double v = cullViewDistance;
    // Normals in camera space, pointing out of the rectangle's pyramid. For x0 = -4 and v = 3 the
    // left one is (-0.6, 0, -0.8), so a point straight ahead gives a negative value and is inside.
    const double n[4][3] = {{-v, 0, x0}, {v, 0, -double(x1)}, {0, v, -double(y1)}, {0, -v, y0}};
    const double len[4] = {std::sqrt(double(x0) * x0 + v * v), std::sqrt(double(x1) * x1 + v * v),
                           std::sqrt(double(y1) * y1 + v * v), std::sqrt(double(y0) * y0 + v * v)};
    const float* eye = cullForward + 9;
    for (int i = 0; i < 4; ++i) {
        float local[3];
        for (int k = 0; k < 3; ++k) local[k] = len[i] != 0.0 ? float(n[i][k] / len[i]) : 0.0f;
        float* p = planes + 4 * i;
        rotateVector(cullForward, local, p);
        // Chosen so that the eye, the translation part of cullForward, lies on the plane.
        p[3] = -(p[0] * eye[0] + p[1] * eye[1] + p[2] * eye[2]);
    }
}

bool r_View::pointsOutside(const float* points, int count, const float* fourPlanes) const {
    return fourPlanes ? pointsOutsidePlanes(points, count, fourPlanes, 4)
                      : pointsOutsidePlanes(points, count, cullPlanes[4], 1);
}

// The else branches rely on min <= max: starting from an inverted rectangle, a single point would
// move the lower side and leave the upper one unset.
void extendFloatRect(float* rect, float x, float y) {
    if (x < rect[0]) rect[0] = x;
    else if (x > rect[2]) rect[2] = x;
    if (y < rect[1]) rect[1] = y;
    else if (y > rect[3]) rect[3] = y;
}

// A cautious test: points that are all out of view, but behind different planes, still return
// false. A true result therefore means they can be skipped, while false does not prove that they
// are visible.
bool pointsOutsidePlanes(const float* points, int count, const float* planes, int planeCount) {
    for (int i = 0; i < planeCount; ++i) {
        const float* p = planes + 4 * i;
        bool allOutside = true;
        for (int k = 0; k < count && allOutside; ++k) {
            const float* q = points + 3 * k;
            allOutside = p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] >= 0.0f;
        }
        if (allOutside) return true;
    }
    return false;
}
