// Composition of 3x4 transforms: the bits of the plain arithmetic, and the
// module-wide product routine honoured when another one is in its place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "tvx/framework/transform.h"

namespace {

// R = Ra·Rb and t = Ra·tb + ta, each sum from the left, as the Part's
// formulas read.
Transform plainCompose(const Transform& a, const Transform& b) {
    Transform r;
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c)
            r.rotation.at(i, c) = a.rotation.at(i, 0) * b.rotation.at(0, c) + a.rotation.at(i, 1) * b.rotation.at(1, c) +
                                  a.rotation.at(i, 2) * b.rotation.at(2, c);
        // Reads x, y and z as three consecutive floats, which relies on vec3 keeping them in that
        // order without gaps.
        const float* tb = &b.position.x;
        (&r.position.x)[i] = a.rotation.at(i, 0) * tb[0] + a.rotation.at(i, 1) * tb[1] + a.rotation.at(i, 2) * tb[2] +
                             (&a.position.x)[i];
    }
    return r;
}

TEST(Transform, ComposeGivesThePlainArithmeticsBitsAndMayAlias) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1, 1);
    // Products of two entries reach from about 2^-150 to 2^132, so the cases cover underflow and
    // overflow of float as well as ordinary values.
    std::uniform_int_distribution<int> exponent(-75, 66);
    auto fill = [&](Transform& t) {
        for (float& x : t.rotation.m) x = std::ldexp(u(rng), exponent(rng));
        t.position = vec3{std::ldexp(u(rng), exponent(rng)), std::ldexp(u(rng), exponent(rng)),
                          std::ldexp(u(rng), exponent(rng))};
    };
    for (int i = 0; i < 20000; ++i) {
        Transform a, b;
        fill(a);
        fill(b);
        if (i % 16 == 0) {  // an infinity met by a zero
            // Successive special cases walk through the nine entries: case 0 puts the infinity in
            // entry 0 and the zero in entry 4, case 16 uses 1 and 5.
            b.rotation.m[(i / 16) % 9] = INFINITY;
            a.rotation.m[(i / 16 + 4) % 9] = 0;
        }
        const Transform want = plainCompose(a, b);
        Transform out, left = a, right = b;
        composeTransforms(out, a, b);
        composeTransforms(left, left, b);
        composeTransforms(right, a, right);
        // Comparing bytes tells -0 from 0 and accepts identical NaNs, which == would reject.
        for (const Transform* got : {&out, &left, &right})
            ASSERT_EQ(std::memcmp(got, &want, sizeof want), 0) << "case " << i;
    }
}

int gReplacedProducts = 0;
// Ignores its operands and returns twice the identity, a result the real product of the test's
// rotations cannot give.
void replacedProduct(mat3& out, const mat3&, const mat3&) {
    ++gReplacedProducts;
    out = mat3{{2, 0, 0, 0, 2, 0, 0, 0, 2}};
}

TEST(Transform, ComposeGoesThroughAReplacedProductRoutine) {
    const Transform a{mat3{{0, -1, 0, 1, 0, 0, 0, 0, 1}}, vec3{1, 2, 3}};
    const Transform b{mat3::kIdentity, vec3{1, 0, 0}};
    mat3MultiplyRoutine = replacedProduct;
    Transform out;
    composeTransforms(out, a, b);
    // The routine is shared by the whole module, so it is put back before the checks and later
    // tests compose normally.
    mat3MultiplyRoutine = mat3MultiplyRowMajor;
    EXPECT_EQ(gReplacedProducts, 1);
    EXPECT_TRUE(out.rotation.equals(mat3{{2, 0, 0, 0, 2, 0, 0, 0, 2}}));
    // The position still comes from a's own rotation: it turns (1, 0, 0) into (0, 1, 0), and
    // adding (1, 2, 3) gives (1, 3, 3).
    EXPECT_EQ(out.position, (vec3{1, 3, 3}));
}

}  // namespace
