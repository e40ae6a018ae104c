/*
 * Derives planes from vertex loops and tests points by the angles the edges span around them.
 * polygonPlane relies on polygonUnitNormal, which scales the sum from polygonNormal, while
 * pointInPolygon takes its normal from the caller and judges the result of polygonAngleSum.
 */
#include "engine/scene/polygon.h"

#include <cmath>
#include <numbers>

double vec3dLengthSquared(const double* v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

// Sums the cross products of neighbouring vertices, the modulo closing the loop. The unit square
// (0,0), (1,0), (1,1), (0,1) gives (0, 0, 2): twice the area, along the normal.
void polygonNormal(float* out, const float* points, int count) {
    out[0] = out[1] = out[2] = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float* p = points + 3 * i;
        const float* q = points + 3 * ((i + 1) % count);
        out[0] += p[1] * q[2] - p[2] * q[1];
        out[1] += p[2] * q[0] - p[0] * q[2];
        out[2] += p[0] * q[1] - p[1] * q[0];
    }
}

// Averages over the vertices, so a slightly bent polygon gets a plane through its middle. The
// count must not be 0.
float polygonPlaneDistance(const float* n, const float* points, int count) {
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float* p = points + 3 * i;
        sum += n[0] * p[0] + n[1] * p[1] + n[2] * p[2];
    }
    return -sum / float(count);
}

bool polygonUnitNormal(float* out, const float* points, int count) {
    polygonNormal(out, points, count);
    const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (length == 0.0f) return false;
    for (int i = 0; i < 3; ++i) out[i] /= length;
    return true;
}

bool polygonPlane(float* plane, const float* points, int count) {
    if (count < 3 || !polygonUnitNormal(plane, points, count)) return false;
    plane[3] = polygonPlaneDistance(plane, points, count);
    return true;
}

namespace {
// A target equal to the start leaves a zero vector, which adds an angle of 0 to the sum.
void unitTowards(const float* from, const float* to, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = double(to[i]) - double(from[i]);
    const double length = std::sqrt(vec3dLengthSquared(out));
    if (length != 0.0)
        for (int i = 0; i < 3; ++i) out[i] /= length;
}
}  // namespace

double polygonAngleSum(const float* points, int count, const float* point, const double* normal) {
    if (count < 1) return 0.0;
    double a[3], b[3];
    unitTowards(point, points + 3 * (count - 1), a);
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        unitTowards(point, points + 3 * i, b);
        const double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        double s = cross[0] * normal[0] + cross[1] * normal[1] + cross[2] * normal[2];
        // Rounding can push the sine just past 1, where asin would return NaN.
        s = s < -1.0 ? -1.0 : (s > 1.0 ? 1.0 : s);
        double angle = std::asin(s);
        // asin stops at 90 degrees, so a negative dot product selects the obtuse angle: for 120
        // degrees asin gives 60, and 180 - 60 restores it.
        if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] < 0.0)
            angle = s >= 0.0 ? std::numbers::pi - angle : -std::numbers::pi - angle;
        sum += angle;
        for (int k = 0; k < 3; ++k) a[k] = b[k];
    }
    return sum;
}

bool pointInPolygon(const float* points, int count, const float* point, const double* normal) {
    if (count < 3) return false;
    // π lies halfway between the two expected sums, and the absolute value accepts either winding.
    return std::fabs(polygonAngleSum(points, count, point, normal)) > std::numbers::pi;
}
