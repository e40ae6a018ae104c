#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "tvx/framework/mat3.h"

namespace {

void expectNear(const mat3& a, const mat3& b, float tol = 1e-6f) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

void expectNear(const vec3& a, const vec3& b, float tol = 1e-6f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(Mat3, NearlyEqualsCountsADifferenceEqualToTheTolerance) {
    mat3 a = mat3::kIdentity, b = mat3::kIdentity;
    b.m[0] = 1.5f;
    EXPECT_TRUE(a.nearlyEquals(b, 0.5f));
    EXPECT_FALSE(a.nearlyEquals(b, 0.25f));
    EXPECT_FALSE(a.equals(b));
    EXPECT_TRUE(a.isIdentity());
}

TEST(Mat3, InverseAdjointAndDeterminants) {
    const mat3 m{{2, 0, 1, 1, 3, 0, 0, 1, 4}};
    EXPECT_FLOAT_EQ(m.determinant(), 25.0f);
    EXPECT_FALSE(m.hasNegativeDeterminant());
    mat3 inv;
    ASSERT_TRUE(m.invert(inv));
    mat3 p;
    mat3Multiply(p, m, inv);
    expectNear(p, mat3::kIdentity);
    // The cofactor of (0, 1) is −(1·4 − 0·0).
    mat3 cof;
    m.getAdjoint(cof);
    EXPECT_EQ(cof.at(0, 1), -4.0f);
    EXPECT_EQ(cof.at(1, 0), -(0.0f * 4 - 1 * 1.0f));

    const mat3 mirror{{-1, 0, 0, 0, 1, 0, 0, 0, 1}};
    EXPECT_TRUE(mirror.hasNegativeDeterminant());

    // A singular matrix leaves the output as it was.
    const mat3 singular{{1, 2, 3, 2, 4, 6, 0, 0, 1}};
    mat3 out{{9, 9, 9, 9, 9, 9, 9, 9, 9}};
    EXPECT_FALSE(singular.invert(out));
    for (float e : out.m) EXPECT_EQ(e, 9.0f);
}

TEST(Mat3, ProductsComposeRightToLeftAndMayAlias) {
    mat3 rx, rz, a;
    rx.setRotationX(M_PI / 2);
    rz.setRotationZ(M_PI / 2);
    mat3Multiply(a, rz, rx);  // X rotation first
    vec3 v;
    a.transform(v, vec3{0, 1, 0});  // Y → Z (X rotation) → Z (Z rotation)
    expectNear(v, vec3{0, 0, 1});
    a.transform(v, vec3{1, 0, 0});  // X → X → Y
    expectNear(v, vec3{0, 1, 0});
    mat3 b = rz;
    mat3Multiply(b, b, rx);
    EXPECT_TRUE(b.equals(a));
}

// The product gives the bits of the scalar sums in their order, over a wide
// range of magnitudes (underflow to denormals, overflow to infinity,
// infinities met by zeros), with the output aliasing either factor.
TEST(Mat3, ProductsGiveThePlainSumsBitForBit) {
    auto plain = [](const mat3& a, const mat3& b) {
        mat3 r;
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c)
                r.at(i, c) = a.at(i, 0) * b.at(0, c) + a.at(i, 1) * b.at(1, c) + a.at(i, 2) * b.at(2, c);
        return r;
    };
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    std::uniform_int_distribution<int> exponent(-75, 66);
    for (int i = 0; i < 20000; ++i) {
        mat3 a, b;
        for (float& x : a.m) x = std::ldexp(u(rng), exponent(rng));
        for (float& x : b.m) x = std::ldexp(u(rng), exponent(rng));
        if (i % 16 == 0) {
            b.m[(i / 16) % 9] = INFINITY;
            a.m[(i / 16 + 4) % 9] = 0;
        }
        const mat3 want = plain(a, b);
        mat3 out, left = a, right = b;
        mat3Multiply(out, a, b);
        mat3Multiply(left, left, b);
        mat3Multiply(right, a, right);
        for (const mat3* got : {&out, &left, &right})
            ASSERT_EQ(std::memcmp(got->m, want.m, sizeof want.m), 0) << "case " << i;
    }
}

TEST(Mat3, RotationFormsAgree) {
    const double angle = 0.7;
    mat3 rx, ry, rz, ax, ay, az;
    rx.setRotationX(angle);
    ry.setRotationY(angle);
    rz.setRotationZ(angle);
    ax.setAxisAngle(vec3::unitX, angle);
    ay.setAxisAngle(vec3::unitY, angle);
    az.setAxisAngle(vec3::unitZ, angle);
    expectNear(rx, ax);
    expectNear(ry, ay);
    expectNear(rz, az);
    EXPECT_FLOAT_EQ(rx.at(1, 2), -float(std::sin(angle)));
    EXPECT_FLOAT_EQ(ry.at(0, 2), float(std::sin(angle)));
}

TEST(Mat3, EulerIsZYZ) {
    const EulerSinCos e(0.3, 0.5, 0.7);
    mat3 m, z1, y2, z0, expected;
    m.setEuler(e);
    z1.setRotationZ(0.5);
    y2.setRotationY(-0.7);
    z0.setRotationZ(0.3);
    mat3Multiply(expected, z1, y2);
    mat3Multiply(expected, expected, z0);
    expectNear(m, expected);
    mat3 t;
    t.setEulerTransposed(e);
    expected.transpose();
    expectNear(t, expected);
}

TEST(Mat3, RotationSequences) {
    const EulerSinCos e(0.4, -0.9, 1.3);
    mat3 m;
    m.setRotationSequence(0, e);
    EXPECT_TRUE(m.isIdentity());

    // X by angle 0, then Y by angle 1, then Z by angle 2: M = Rx·Ry·Rz.
    m.setRotationSequence(0xB181, e);
    mat3 rx, ry, rz, expected;
    rx.setRotationX(0.4);
    ry.setRotationY(-0.9);
    rz.setRotationZ(1.3);
    mat3Multiply(expected, rx, ry);
    mat3Multiply(expected, expected, rz);
    expectNear(m, expected);

    // The inverse sequence undoes it.
    mat3 p;
    m.setRotationSequenceInverse(0xB181, e);
    mat3Multiply(p, expected, m);
    expectNear(p, mat3::kIdentity, 1e-5f);

    // A group whose cosine is 1 contributes nothing; groups after the first
    // zero-axis group are ignored.
    const EulerSinCos still(0.0, 0.0, 0.0);
    m.setRotationSequence(0xB181, still);
    EXPECT_TRUE(m.isIdentity());
    m.setRotationSequence(0x01u | (0x3u << 12), e);  // X by 0, end, Z by 0
    expectNear(m, rx);
    // Bit 4 negates the angle.
    m.setRotationSequence(0x11, e);
    rx.setRotationX(-0.4);
    expectNear(m, rx);
}

TEST(Mat3, InvertRotationSequenceReversesAndTogglesNegation) {
    // Groups 0x01, 0x06, 0x0B become 0x1B, 0x16, 0x11 lowest first.
    EXPECT_EQ(invertRotationSequence(0x01u | (0x06u << 6) | (0x0Bu << 12)),
              0x1Bu | (0x16u << 6) | (0x11u << 12));
    EXPECT_EQ(invertRotationSequence(0), 0u);
}

TEST(Mat3, AxisDirection) {
    mat3 m;
    m.setAxisDirection(vec3{0, 0, 1}, 0);
    expectNear(m.column(0), vec3{0, 0, 1});
    expectNear(m.column(1), vec3{0, 1, 0});
    expectNear(m.column(2), vec3{-1, 0, 0});

    const vec3 d{0.6f, 0.8f, 0};
    for (int axis = 0; axis < 3; ++axis) {
        m.setAxisDirection(d, axis);
        expectNear(m.column(axis), d);
        mat3 t = m, p;
        t.transpose();
        mat3Multiply(p, t, m);
        expectNear(p, mat3::kIdentity, 1e-6f);
        EXPECT_FALSE(m.hasNegativeDeterminant()) << axis;
    }
    m.setAxisDirection(d, 3);
    for (float e : m.m) EXPECT_EQ(e, 0.0f);
}

TEST(Mat3, RotateUnitDirection) {
    mat3 r;
    r.setRotationZ(M_PI / 2);
    vec3 out;
    r.rotateUnitDirection(out, vec3{0, 0, 0});
    EXPECT_EQ(out, (vec3{0, 0, 1}));
    r.rotateUnitDirection(out, vec3{5, 0, 0});
    expectNear(out, vec3{0, 1, 0});
    // A scaling matrix still gives a unit result with its z kept.
    const mat3 s{{2, 0, 0, 0, 2, 0, 0, 0, 0.5f}};
    r = s;
    r.rotateUnitDirection(out, vec3{1, 0, 1});
    EXPECT_NEAR(out.z, 0.5f / std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(out.length(), 1.0f, 1e-6f);
}

TEST(Mat3, LengthsAndTwoDimensionalTransforms) {
    const mat3 m{{1, 0, 0, 0, 3, 0, 0, 4, 2}};
    vec3 c, r;
    m.getColumnLengths(c);
    m.getRowLengths(r);
    EXPECT_EQ(c, (vec3{1, 5, 2}));
    EXPECT_EQ(r, (vec3{1, 3, std::sqrt(20.0f)}));
    vec3 v{1, 1, 7};
    m.transform2DInPlace(v);
    EXPECT_EQ(v, (vec3{1, 3, 7}));
    segment3 s{{0, 1, 0}, {0, 0, 1}};
    m.transformPairInPlace(s);
    EXPECT_EQ(s.start, (vec3{0, 3, 4}));
    EXPECT_EQ(s.end, (vec3{0, 0, 2}));
}

}  // namespace
