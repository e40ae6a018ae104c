/*
 * Checks the scene's geometry routines on small inputs whose results can be worked out by hand,
 * along with random rigid transforms that must undo themselves. Transforms are 12 floats, a 3 by 3
 * rotation followed by a translation, and most tests that need one get it from a helper as a
 * forward and reverse pair. Planes are four floats, a normal and an offset d, with n . p + d as
 * the signed distance. Much of the value lies in the edge cases: touching faces, degenerate
 * polygons, repeated roots and work done in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "engine/scene/mat3.h"
#include "engine/scene/oriented_box.h"
#include "engine/scene/plane_transforms.h"
#include "engine/scene/polygon.h"
#include "engine/scene/solvers.h"
#include "engine/scene/transform.h"

namespace {

// A rigid transform pair from an axis, an angle and a translation.
void rigidPair(const double* axis, double angle, const float* t, float* forward, float* reverse) {
    // The reverse is derived from the finished forward transform, so the two always match. The
    // callers pass an axis of length 1, which keeps the matrix a pure rotation, as a rigid inverse
    // requires.
    mat3 m;
    m.setAxisAngle(axis, angle);
    for (int i = 0; i < 9; ++i) forward[i] = m.m[i];
    for (int i = 0; i < 3; ++i) forward[9 + i] = t[i];
    invertRigidTransform(forward, reverse);
}

TEST(OrientedBox, PlaneTests) {
    const float unit[6] = {0, 0, 0, 1, 1, 1};
    const OrientedBox box = OrientedBox::fromBounds(unit);
    struct Case {
        const char* what;
        // The box counts as outside when no corner has a negative distance, so touching the plane
        // is not enough to be inside. For {1, 1, 1, 0} the corner sums run from 0 to 3 and the box
        // is outside; with d = -1.5 they run from -1.5 to 1.5 and it straddles.
        float plane[4];
        bool outside;
    } cases[] = {
        {"face in the plane, rest outside", {1, 0, 0, 0}, true},
        {"face in the plane, rest inside", {-1, 0, 0, 0}, false},
        {"wholly outside", {0, 1, 0, 2}, true},
        {"wholly inside", {0, -1, 0, -2}, false},
        {"straddling", {0, 0, 1, -0.5f}, false},
        {"diagonal touching one corner", {1, 1, 1, 0}, true},
        {"diagonal through the middle", {1, 1, 1, -1.5f}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(box.outsideAnyPlane(c.plane, 1), c.outside) << c.what;
    EXPECT_FALSE(box.outsideAnyPlane(cases[0].plane, 0)) << "no planes";
    // The first plane cuts the box at z = 0.5 and cannot exclude it, so the loop has to go on to
    // the second.
    const float two[8] = {0, 0, 1, -0.5f, 1, 0, 0, 0};
    EXPECT_TRUE(box.outsideAnyPlane(two, 2)) << "the second plane excludes it";
}

TEST(OrientedBox, SeparationFromBounds) {
    const float unit[6] = {0, 0, 0, 1, 1, 1};
    struct Case {
        const char* what;
        // Boxes that share just a face count as separated, in keeping with the plane test, where
        // touching is outside as well.
        float other[6];
        bool separated;
    } cases[] = {
        {"sharing the face x = 1", {1, 0, 0, 2, 1, 1}, true},
        {"sharing the face y = 0", {0, -1, 0, 1, 0, 1}, true},
        {"overlapping", {0.5f, 0.5f, 0.5f, 2, 2, 2}, false},
        {"inside", {0.2f, 0.2f, 0.2f, 0.8f, 0.8f, 0.8f}, false},
        {"apart along z", {0, 0, 3, 1, 1, 4}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrientedBox::fromBounds(unit).separatedFromBounds(c.other), c.separated) << c.what;

    // Turned by 45 degrees about z: x reaches from -0.7071 to 0.7071.
    const double z[3] = {0, 0, 1};
    const float t[3] = {0, 0, 0};
    float fwd[12], rev[12];
    rigidPair(z, std::numbers::pi / 4, t, fwd, rev);
    const OrientedBox turned = OrientedBox::fromTransformedBounds(unit, fwd);
    // The two boxes start on either side of the turned corner at 0.7071: 0.7 still overlaps it by
    // a hair and 0.72 clears it. A test against unrotated bounds, which reach to x = 1, would get
    // the second one wrong.
    const float right[6] = {0.7f, -5, -5, 5, 5, 5};
    const float far[6] = {0.72f, -5, -5, 5, 5, 5};
    EXPECT_FALSE(turned.separatedFromBounds(right));
    EXPECT_TRUE(turned.separatedFromBounds(far));
}

TEST(OrientedBox, BoundsOfTransformedBoxes) {
    const float box[6] = {0, 0, 0, 2, 1, 3};
    const double z[3] = {0, 0, 1};
    const float t[3] = {10, 0, -1};
    float fwd[12], rev[12];
    rigidPair(z, std::numbers::pi / 2, t, fwd, rev);
    float out[6];
    boundsOfTransformedBox(out, box, fwd);
    // (x, y) turns to (-y, x).
    const float expected[6] = {9, 0, -1, 10, 2, 2};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], expected[i], 1e-5) << i;

    // The same box taken through OrientedBox must give the same bounds, which ties the two routes
    // together.
    OrientedBox moved = OrientedBox::fromBounds(box);
    moved.transform(fwd);
    float again[6];
    moved.getBounds(again);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(again[i], expected[i], 1e-5) << i;
}

TEST(BoundingBox, AddPointsWalksBackwards) {
    const float points[9] = {5, 5, 5, -1, 2, 9, 3, -4, 0};
    // The box starts as the last point in both halves, since addPoints widens an existing box and
    // does not begin one. A start of all zeros would wrongly keep the origin inside.
    float box[6] = {3, -4, 0, 3, -4, 0};
    BoundingBox::addPoints(box, points, 3);
    const float expected[6] = {-1, -4, 0, 5, 5, 9};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], expected[i]) << i;
}

TEST(Solvers, Table) {
    struct Case {
        // The result is the number of roots, 0 when there is no unknown left (0, 0, 5) and -1 when
        // the roots are not real (1, 0, 1). With a = 0 it falls back to the linear case. A
        // repeated root can be reported either way: x^2 = 0 gives one root and x^2 + 2x + 1 = 0
        // gives two equal ones. Where two differ, the one of larger magnitude comes first in these
        // cases, as in -3 before 1.
        double a, b, c;
        int result;
        double x0, x1;
    } cases[] = {
        {1, 0, 0, 1, 0, 0},  {1, 0, 1, -1, 0, 0},  {0, 2, -4, 1, 2, 0},
        {0, 0, 5, 0, 0, 0},  {1, -3, 2, 2, 2, 1},  {2, 4, -6, 2, -3, 1},
        {1, 2, 1, 2, -1, -1},
    };
    for (const Case& c : cases) {
        double x[2] = {99, 99};
        ASSERT_EQ(solveQuadratic(c.a, c.b, c.c, x), c.result) << c.a << " " << c.b << " " << c.c;
        // Entries beyond the reported count are not compared, as callers may not rely on them.
        if (c.result >= 1) {
            EXPECT_DOUBLE_EQ(x[0], c.x0);
        }
        if (c.result == 2) {
            EXPECT_DOUBLE_EQ(x[1], c.x1);
        }
    }
    double x = 0;
    // The arguments are a and b of a x + b = 0: with a = 0 there is no root, and 4x + 2 = 0 gives
    // -0.5.
    EXPECT_EQ(solveLinear(0, 1, &x), 0);
    EXPECT_EQ(solveLinear(4, 2, &x), 1);
    EXPECT_DOUBLE_EQ(x, -0.5);
}

TEST(Polygon, PlaneFits) {
    const float square[12] = {0, 0, 2, 1, 0, 2, 1, 1, 2, 0, 1, 2};
    float plane[4];
    ASSERT_TRUE(polygonPlane(plane, square, 4));
    EXPECT_FLOAT_EQ(plane[2], 1.0f);
    // The square lies at z = 2, so with normal (0, 0, 1) the offset has to be -2 for its points to
    // have distance 0.
    EXPECT_FLOAT_EQ(plane[3], -2.0f);
    float n[3];
    polygonNormal(n, square, 4);
    EXPECT_FLOAT_EQ(n[2], 2.0f) << "twice the area along +z for counter-clockwise vertices";

    const float collinear[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    // Points on one line have a zero normal that cannot be normalised, so the fit fails and does
    // not divide by zero.
    EXPECT_FALSE(polygonPlane(plane, collinear, 3));
    EXPECT_FALSE(polygonPlane(plane, square, 2));
    float unit[3];
    EXPECT_FALSE(polygonUnitNormal(unit, collinear, 3));
    // With no vertices the normal must still be written, as zeros.
    polygonNormal(unit, square, 0);
    EXPECT_EQ(unit[0] * unit[0] + unit[1] * unit[1] + unit[2] * unit[2], 0.0f);
}

TEST(Polygon, PointInPolygonEitherWinding) {
    const float ccw[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const float cw[12] = {0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0};
    const double up[3] = {0, 0, 1};
    struct Case {
        float point[3];
        bool inside;
    } cases[] = {
        {{0.5f, 0.5f, 0}, true},  {{0.1f, 0.9f, 0}, true},  {{0.5f, 0.5f, 0.05f}, true},
        {{1.5f, 0.5f, 0}, false}, {{-2, -2, 0}, false},     {{0.5f, 1.01f, 0}, false},
    };
    // Reversing the winding flips the sign of the angle sum, and the answer must not depend on it.
    for (const float* poly : {ccw, cw})
        for (const Case& c : cases) {
            const double sum = polygonAngleSum(poly, 4, c.point, up);
            EXPECT_EQ(pointInPolygon(poly, 4, c.point, up), c.inside) << c.point[0] << "," << c.point[1];
            // The full turn of 2 pi is exact just for points in the polygon's plane. The point
            // 0.05 above it counts as inside although its angles add up to a little less, so its
            // sum is not checked.
            if (c.inside && c.point[2] == 0) {
                EXPECT_NEAR(std::fabs(sum), 2 * std::numbers::pi, 1e-6);
            } else if (!c.inside) {
                EXPECT_NEAR(sum, 0.0, 1e-6);
            }
        }
    // Two vertices enclose nothing, even for a point that the full square contains.
    EXPECT_FALSE(pointInPolygon(ccw, 2, cases[0].point, up));
}

TEST(PlaneTransforms, RoundTripAndMeaning) {
    // The fixed seed repeats the same sequence on every run, and the round number in the messages
    // identifies a failing one.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int round = 0; round < 200; ++round) {
        double axis[3] = {u(rng), u(rng), u(rng)};
        const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        for (double& a : axis) a /= len;
        const float t[3] = {10 * u(rng), 10 * u(rng), 10 * u(rng)};
        float fwd[12], rev[12];
        rigidPair(axis, 3 * u(rng), t, fwd, rev);

        float n[3] = {u(rng), u(rng), u(rng)};
        const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const float world[4] = {n[0] / nl, n[1] / nl, n[2] / nl, 5 * u(rng)};
        float local[4], back[4];
        // Both calls take the pair in the same order: transformPlanes goes from world to local and
        // transformPlaneList from local back to world. Swapping the pair in one of them would
        // break the round trip.
        transformPlanes(fwd, rev, world, local, 1);
        transformPlaneList(fwd, rev, local, back, 1);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], world[i], 2e-5) << round << " " << i;

        // A local point keeps its signed distance to the plane in world space.
        const float p[3] = {3 * u(rng), 3 * u(rng), 3 * u(rng)};
        float q[3];
        transformPoint(fwd, p, q);
        // The round trip alone would pass if both directions shared a mistake. Comparing
        // distances, n . p + d in local space with n . q + d in world space, fixes what the local
        // plane means.
        const float dl = local[0] * p[0] + local[1] * p[1] + local[2] * p[2] + local[3];
        const float dw = world[0] * q[0] + world[1] * q[1] + world[2] * q[2] + world[3];
        EXPECT_NEAR(dl, dw, 1e-4) << round;
    }
    // In place, with a zero normal left unnormalised.
    const double z[3] = {0, 0, 1};
    const float t[3] = {1, 2, 3};
    float fwd[12], rev[12];
    rigidPair(z, 0.0, t, fwd, rev);
    float planes[8] = {0, 0, 1, 0, 0, 0, 0, 0};
    // Source and destination are the same array, so each plane has to be read in full before its
    // result is written.
    transformPlaneList(fwd, rev, planes, planes, 2);
    // The plane z = 0 moves up with the translation's z of 3 and becomes z - 3 = 0. A NaN from
    // dividing by the zero normal would fail the check on the second plane.
    EXPECT_FLOAT_EQ(planes[3], -3.0f);
    EXPECT_EQ(planes[4] * planes[4] + planes[5] * planes[5] + planes[6] * planes[6], 0.0f);
}

TEST(Mat3, RotationsAndProducts) {
    const double z[3] = {0, 0, 1};
    mat3 m;
    m.setAxisAngle(z, std::numbers::pi / 2);
    float v[3] = {1, 0, 0};
    m.transformInPlace(v);
    EXPECT_NEAR(v[0], 0, 1e-7);
    EXPECT_NEAR(v[1], 1, 1e-7);
    // The inverse of a rotation is its transpose, so the product must come out as the identity,
    // whose diagonal sits at indices 0, 4 and 8.
    mat3 inverse = m;
    inverse.transpose();
    float product[9];
    mat3Multiply(product, m.m, inverse.m);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(product[i], (i % 4 == 0) ? 1.0f : 0.0f, 1e-6) << i;
    const float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float b[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    mat3Multiply(product, a, b);
    // Rows of the first matrix meet columns of the second: the first entry is 1 * 9 + 2 * 6 + 3 *
    // 3 = 30. The other order would give different numbers.
    const float expected[9] = {30, 24, 18, 84, 69, 54, 138, 114, 90};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(product[i], expected[i]);
    float w[3];
    mat3{{1, 2, 3, 4, 5, 6, 7, 8, 9}}.transform(w, v);
    // v is close to (0, 1, 0) after the turn above, so the product picks out the matrix's second
    // column, whose first entry is 2.
    EXPECT_NEAR(w[0], 2, 1e-6);
}

TEST(Transforms, ComposeAndInvert) {
    const double axis[3] = {0, 1, 0};
    const float t[3] = {1, -2, 5};
    float fwd[12], rev[12], both[12];
    rigidPair(axis, 0.7, t, fwd, rev);
    // Forward is applied first and reverse second, so rotation and translation must both cancel.
    // The points below repeat the check through transformPoint.
    composeTransforms(rev, fwd, both);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(both[i], (i < 9 && i % 4 == 0) ? 1.0f : 0.0f, 1e-6) << i;
    const float p[3] = {0.5f, 1, 2};
    float q[3], r[3];
    transformPoint(fwd, p, q);
    transformPoint(rev, q, r);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], p[i], 1e-6);

    // Two different turns and moves, so that the order of the product
    // shows: a ∘ b applies b first.
    const double otherAxis[3] = {1, 0, 0};
    const float u[3] = {-3, 4, 0.5f};
    float fwdB[12], revB[12], ab[12], ba[12];
    rigidPair(otherAxis, -1.1, u, fwdB, revB);
    composeTransforms(fwd, fwdB, ab);
    composeTransforms(fwdB, fwd, ba);
    float viaB[3], thenA[3], direct[3], reversed[3];
    transformPoint(fwdB, p, viaB);
    transformPoint(fwd, viaB, thenA);
    transformPoint(ab, p, direct);
    transformPoint(ba, p, reversed);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(direct[i], thenA[i], 1e-5) << i;
    // The differences are added over the three axes, since a single coordinate could happen to
    // agree for both orders.
    float gap = 0;
    for (int i = 0; i < 3; ++i) gap += std::fabs(reversed[i] - thenA[i]);
    EXPECT_GT(gap, 0.1f) << "the other order lands elsewhere";
}

}  // namespace
