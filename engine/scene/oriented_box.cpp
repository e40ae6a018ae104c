/*
 * Builds boxes of a corner and three edges, moves them, and tests them against planes and
 * axis-aligned bounds. The tests need no list of eight corners: along a direction, the box starts
 * at its corner's projection plus the negative edge projections and ends at that plus the positive
 * ones.
 */
#include "engine/scene/oriented_box.h"

#include <cmath>

#include "engine/scene/transform.h"

void BoundingBox::addPoints(float* box, const float* points, int count) {
    for (int i = count - 1; i >= 0; --i)
        for (int a = 0; a < 3; ++a) {
            const float value = points[3 * i + a];
            // The else relies on a box that starts at a point: in an inverted start box, a value
            // that lowers the minimum would not raise the maximum.
            if (value < box[a])
                box[a] = value;
            else if (value > box[3 + a])
                box[3 + a] = value;
        }
}

OrientedBox OrientedBox::fromBounds(const float* box) {
    OrientedBox b{};
    for (int a = 0; a < 3; ++a) {
        b.c[a] = box[a];
        b.e[a][a] = box[3 + a] - box[a];
    }
    return b;
}

OrientedBox OrientedBox::fromTransformedBounds(const float* box, const float* t) {
    OrientedBox b;
    transformPoint(t, box, b.c);
    for (int i = 0; i < 3; ++i) {
        const float size = box[3 + i] - box[i];
        // Edge i is column i of the rotation, scaled by the box's size on axis i.
        for (int a = 0; a < 3; ++a) b.e[i][a] = size * t[3 * a + i];
    }
    return b;
}

void OrientedBox::transform(const float* t) {
    transformPoint(t, c, c);
    for (auto& edge : e) rotateVector(t, edge, edge);
}

float OrientedBox::lowProjection(const float* n) const {
    float sum = 0.0f;
    for (const auto& edge : e) {
        const float p = n[0] * edge[0] + n[1] * edge[1] + n[2] * edge[2];
        if (std::signbit(p)) sum += p;
    }
    return sum;
}

float OrientedBox::highProjection(const float* n) const {
    float sum = 0.0f;
    for (const auto& edge : e) {
        const float p = n[0] * edge[0] + n[1] * edge[1] + n[2] * edge[2];
        if (!std::signbit(p)) sum += p;
    }
    return sum;
}

bool OrientedBox::outsideAnyPlane(const float* planes, int count) const {
    for (int i = 0; i < count; ++i) {
        const float* p = planes + 4 * i;
        const float d = p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3];
        // With the corner at distance 2 and a low projection of -3, the nearest part lies at -1
        // and the plane does not reject the box. The first test saves the projections when the
        // corner is already inside.
        if (d >= 0.0f && d + lowProjection(p) >= 0.0f) return true;
    }
    return false;
}

bool OrientedBox::separatedFromBounds(const float* box) const {
    for (int a = 0; a < 3; ++a) {
        float low = 0.0f, high = 0.0f;
        for (const auto& edge : e) {
            if (std::signbit(edge[a]))
                low += edge[a];
            else
                high += edge[a];
        }
        // A corner 2 above the bounds with negative edges summing to -1 still clears them by 1.
        // The box's own axes are not tried, so false can also come back for boxes that do not
        // meet.
        const float above = c[a] - box[3 + a];
        if (above >= 0.0f && above + low >= 0.0f) return true;
        const float below = box[a] - c[a];
        if (below >= 0.0f && below - high >= 0.0f) return true;
    }
    return false;
}

void OrientedBox::getBounds(float* box) const {
    for (int a = 0; a < 3; ++a) box[a] = box[3 + a] = c[a];
    for (const auto& edge : e)
        for (int a = 0; a < 3; ++a) {
            if (edge[a] >= 0.0f)
                box[3 + a] += edge[a];
            else
                box[a] += edge[a];
        }
}

void boundsOfTransformedBox(float* out, const float* box, const float* transform) {
    // The box is read completely before the result is written, so out may be the same array as
    // box.
    OrientedBox::fromTransformedBounds(box, transform).getBounds(out);
}
