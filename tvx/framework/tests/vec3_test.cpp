/*
 * Pins down the arithmetic of the float, double and integer vectors, with segments and planes as
 * operands. Many methods write their result into the object they are called on, so some checks
 * fill it with other values first to show it is overwritten. Integer forms truncate toward zero,
 * and zero divisors or lengths give fixed results instead of NaN or a trap. Comparisons are exact,
 * so the inputs are chosen to make rounding visible or absent.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "tvx/framework/vec3.h"

namespace {

TEST(Vec3, MajorAndMinorAxesLetTiesGoToTheLaterAxis) {
    // Axes are ranked by absolute value: in (-3, 1, 2) the major axis is x, although -3 is the
    // smallest number.
    struct Case {
        vec3 v;
        int major, minor;
    } cases[] = {
        {{2, 2, 1}, 1, 2}, {{2, 1, 2}, 2, 1}, {{1, 1, 1}, 2, 2}, {{1, 2, 1}, 1, 2},
        {{-3, 1, 2}, 0, 1}, {{0, -5, 0}, 1, 2}, {{0.5f, 4, 0.25f}, 1, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.majorAxis(), c.major) << c.v.x << "," << c.v.y << "," << c.v.z;
        EXPECT_EQ(c.v.minorAxis(), c.minor) << c.v.x << "," << c.v.y << "," << c.v.z;
    }
    vec3i vi{-7, 3, 7};
    EXPECT_EQ(vi.majorAxis(), 2);
    vi.majorComponent() = 1;
    EXPECT_EQ(vi.z, 1);
    // After z became 1 the vector is (-7, 3, 1), so z is now the minor axis and the same component
    // is written again.
    vi.minorComponent() = 9;
    EXPECT_EQ(vi.z, 9);
}

TEST(Vec3, NearlyEqualsIsStrictlyBelowTheTolerance) {
    // 0.5 is exact in binary, so the difference equals the tolerance and must fail.
    EXPECT_FALSE((vec3{1, 0, 0}).nearlyEquals(vec3{1.5f, 0, 0}, 0.5f));
    EXPECT_TRUE((vec3{1, 0, 0}).nearlyEquals(vec3{1.25f, 0, 0}, 0.5f));
    EXPECT_FALSE((vec3i{1, 0, 0}).nearlyEquals(vec3i{2, 0, 0}, 1));
    EXPECT_TRUE((vec3d{1, -2, 3}).nearlyEquals(vec3d{1, -2, 3.1}, 0.2));
}

TEST(Vec3, ZeroDivisorsAndZeroLengthsGiveDefinedResults) {
    vec3 p;
    // The factor would be 0/0 for a zero axis; the result is the zero vector instead.
    p.setProjection(vec3{1, 2, 3}, vec3{0, 0, 0});
    EXPECT_EQ(p, (vec3{0, 0, 0}));
    vec3i pi;
    pi.setProjection(vec3i{1, 2, 3}, vec3i{0, 0, 0});
    EXPECT_EQ(pi, (vec3i{0, 0, 0}));
    EXPECT_EQ((vec3i{4, 5, 6}).divScalar(0), (vec3i{0, 0, 0}));
    vec3i q{4, 5, 6};
    q.divComponents(vec3i{2, 0, -3});
    // Each component is handled alone: 4/2 = 2, 5/0 gives 0, and 6/-3 = -2.
    EXPECT_EQ(q, (vec3i{2, 0, -2}));

    vec3d z{0, 0, 0};
    z.normalize();
    EXPECT_EQ(z, (vec3d{0, 0, 0}));
    // The receiver supplies the length and the argument is scaled. A zero receiver leaves v alone,
    // while (0, 0, 2) halves it to (1.5, 2, 0).
    vec3 v{3, 4, 0};
    (vec3{0, 0, 0}).scaleByInverseLength(v);
    EXPECT_EQ(v, (vec3{3, 4, 0}));
    (vec3{0, 0, 2}).scaleByInverseLength(v);
    EXPECT_EQ(v, (vec3{1.5f, 2, 0}));
}

TEST(Vec3, ProjectionAndIntegerForms) {
    vec3 p;
    // The factor is (4 · 2)/(2 · 2) = 2, applied to the axis (0, 2, 0).
    p.setProjection(vec3{3, 4, 5}, vec3{0, 2, 0});
    EXPECT_EQ(p, (vec3{0, 4, 0}));
    // The integer factor is an integer division: (3·1 + 4·1)/(1 + 1) = 3.
    vec3i pi;
    pi.setProjection(vec3i{3, 4, 0}, vec3i{1, 1, 0});
    EXPECT_EQ(pi, (vec3i{3, 3, 0}));
    // The root of 26, about 5.1, truncates to 5, and the root of 3 to 1.
    EXPECT_EQ((vec3i{3, 4, 1}).length(), 5);
    EXPECT_EQ((vec3i{1, 1, 1}).length(), 1);
    vec3i n{0, 9, 12};
    n.normalize();
    EXPECT_EQ(n, (vec3i{0, 0, 0}));  // 9/15 and 12/15 truncate
    EXPECT_EQ((vec3i{7, -7, 1}).divScalar(2), (vec3i{3, -3, 0}));
    // Integer sums wrap in 32 bits instead of overflowing.
    EXPECT_EQ((vec3i{INT32_MAX, 0, 0}).add(vec3i{1, 0, 0}).x, INT32_MIN);
}

TEST(Vec3, FloatArithmeticRunsInDoublePrecision) {
    // 1e8 + 1 - 1e8 loses the 1 in float arithmetic, keeps it in double.
    const vec3 a{1e8f, 0, 0};
    const vec3 b{1, 0, 0};
    EXPECT_EQ((vec3{1e8f, 1, -1e8f}).dot(vec3{1, 1, 1}), 1.0f);
    EXPECT_EQ((vec3{1e8f, 1, 0}).sub(vec3{1e8f, 0, 0}).length(), 1.0f);
    // divScalar multiplies by the reciprocal rounded to float.
    EXPECT_EQ((vec3{1, 0, 0}).divScalar(3).x, float(1.0 * double(float(1.0 / 3.0))));
    // Floats near 1e8 are 8 apart, so a + b is stored as 1e8 again and the 1 is gone before the
    // subtraction.
    EXPECT_EQ(a.add(b).sub(a).x, 0.0f);  // each stored sum is rounded
}

TEST(Vec3, CrossesOfVectorsAndSegments) {
    EXPECT_EQ(vec3::unitX.cross(vec3::unitY), vec3::unitZ);
    // Segments count by direction, end minus start: s1 is (1, 0, 0) and s2 is (0, 1, 0), wherever
    // they lie.
    const segment3 s1{{1, 1, 1}, {2, 1, 1}};
    const segment3 s2{{5, 5, 5}, {5, 6, 5}};
    vec3 c;
    c.setSegmentCross(s1, s2);
    EXPECT_EQ(c, vec3::unitZ);
    // The vector is the left operand: Y × X is -Z, and swapping the operands would flip the sign.
    c.setCrossWithSegment(vec3::unitY, s1);
    EXPECT_EQ(c, vec3::unitNegZ);
    vec3i ci;
    ci.setCross(vec3i::unitZ, vec3i::unitX);
    EXPECT_EQ(ci, vec3i::unitY);
}

TEST(Vec3, IntersectPlanes) {
    // x = 1, y = 2, z = 3 as planes (a, b, c, d) with a·x + b·y + c·z + d = 0.
    const plane3 px{1, 0, 0, -1}, py{0, 1, 0, -2}, pz{0, 0, 1, -3};
    vec3 p;
    EXPECT_TRUE(p.intersectPlanes(px, py, pz));
    EXPECT_EQ(p, (vec3{1, 2, 3}));
    // Parallel normals have no single common point.
    p.set(9, 9, 9);
    // On failure the point is cleared to zero, not left at its old value, so callers must check
    // the result to tell this from a real meeting point at the origin.
    EXPECT_FALSE(p.intersectPlanes(px, plane3{2, 0, 0, 5}, pz));
    EXPECT_EQ(p, (vec3{0, 0, 0}));
    vec3i pi{9, 9, 9};
    EXPECT_FALSE(pi.intersectPlanes(plane3i{1, 0, 0, 1}, plane3i{1, 0, 0, 2}, plane3i{1, 0, 0, 3}));
    EXPECT_EQ(pi, (vec3i{0, 0, 0}));
    EXPECT_TRUE(pi.intersectPlanes(plane3i{2, 0, 0, -7}, plane3i{0, 1, 0, 4}, plane3i{0, 0, 1, 0}));
    EXPECT_EQ(pi, (vec3i{3, -4, 0}));  // 7/2 truncates
    vec3d pd;
    // x + y = 3 and x - y = 1 meet at x = 2, y = 1.
    EXPECT_TRUE(pd.intersectPlanes(plane3d{1, 1, 0, -3}, plane3d{1, -1, 0, -1}, plane3d{0, 0, 1, 0}));
    EXPECT_EQ(pd, (vec3d{2, 1, 0}));
}

TEST(Vec3, TwoDimensionalUseTouchesXAndY) {
    vec3 v{2, 3, 7};
    v.add2D(vec3{1, 1, 100});
    EXPECT_EQ(v, (vec3{3, 4, 7}));
    v.sub2D(vec3{1, 1, 100});
    EXPECT_EQ(v, (vec3{2, 3, 7}));
    EXPECT_EQ(v.lengthSquared2D(), 13.0f);
    // Unlike add2D and sub2D, which keep z at 7, mul2D clears it.
    v.mul2D(vec3{2, 2, 2});
    EXPECT_EQ(v, (vec3{4, 6, 0}));
    vec3i vi;
    vi.setFrom2D(vec3i{5, 6, 7});
    EXPECT_EQ(vi, (vec3i{5, 6, 0}));
    // A zero divisor gives 0 here as well.
    vi.div2D(vec3i{2, 0, 1});
    EXPECT_EQ(vi, (vec3i{2, 0, 0}));
}

TEST(Vec3, SegmentFillers) {
    const float four[4] = {1, 2, 3, 4};
    segment3 s;
    // The four floats run on from start into end.x, and the rest of end becomes 0.
    s.setFrom4(four);
    EXPECT_EQ(s.start, (vec3{1, 2, 3}));
    EXPECT_EQ(s.end, (vec3{4, 0, 0}));
    // The x and y of the three points fill the six floats in sequence, so (3, 4) is split between
    // start.z and end.x; the z values of 9 are dropped.
    s.setFrom2D(vec3{1, 2, 9}, vec3{3, 4, 9}, vec3{5, 6, 9});
    EXPECT_EQ(s.start, (vec3{1, 2, 3}));
    EXPECT_EQ(s.end, (vec3{4, 5, 6}));
}

TEST(Vec3, FiniteChecks) {
    EXPECT_TRUE(isFiniteVector(1, -2, 3));
    EXPECT_FALSE(isFiniteVector(1, NAN, 3));
    EXPECT_FALSE(isFiniteVector(1, 2, -INFINITY));
    // The product exceeds the largest double and becomes infinity.
    EXPECT_FALSE(isFiniteNumber(1e308 * 10));
}

}  // namespace
