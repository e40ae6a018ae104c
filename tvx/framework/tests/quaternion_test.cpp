#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#define GLM_FORCE_RADIANS
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "tvx/framework/quaternion.h"
#include "tvx/framework/transform.h"

namespace {

// Ours against glm, an independent implementation, on random data.
class AgainstGlm : public ::testing::Test {
protected:
    std::mt19937 rng{20261227};
    std::uniform_real_distribution<float> unit{-1.0f, 1.0f};

    Quaternion randomRotation() {
        glm::quat g = glm::normalize(glm::quat(unit(rng), unit(rng), unit(rng), unit(rng)));
        return Quaternion{g.x, g.y, g.z, g.w};
    }
    static glm::quat toGlm(const Quaternion& q) { return glm::quat(q.w, q.x, q.y, q.z); }
    // Our row-major element (r, c) is glm's column c, row r.
    static glm::mat3 toGlm(const mat3& m) {
        glm::mat3 g;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) g[c][r] = m.at(r, c);
        return g;
    }
    static void expectClose(float ours, double theirs, const char* what) {
        EXPECT_NEAR(ours, theirs, 1e-6 * std::max(1.0, std::fabs(theirs))) << what;
    }
};

TEST_F(AgainstGlm, ProductsMatricesAndRoundTrips) {
    for (int i = 0; i < 2000; ++i) {
        const Quaternion a = randomRotation(), b = randomRotation();
        Quaternion p;
        p.setProduct(a, b);
        const glm::quat gp = toGlm(a) * toGlm(b);
        expectClose(p.x, gp.x, "product x");
        expectClose(p.y, gp.y, "product y");
        expectClose(p.z, gp.z, "product z");
        expectClose(p.w, gp.w, "product w");

        mat3 m;
        a.toMatrix(m);
        const glm::mat3 gm = glm::mat3_cast(toGlm(a));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) expectClose(m.at(r, c), gm[c][r], "matrix");

        // Matrix to quaternion and back, up to the sign of the quaternion.
        Quaternion back;
        back.fromMatrix(m);
        const float sign = back.dot(a) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(back.x * sign, a.x, 1e-6f);
        EXPECT_NEAR(back.y * sign, a.y, 1e-6f);
        EXPECT_NEAR(back.z * sign, a.z, 1e-6f);
        EXPECT_NEAR(back.w * sign, a.w, 1e-6f);

        // The product of quaternions is the product of their matrices.
        mat3 mb, mp, mab;
        b.toMatrix(mb);
        p.toMatrix(mp);
        mat3Multiply(mab, m, mb);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(mp.m[k], mab.m[k], 1e-6f);

        const vec3 v{unit(rng) * 10, unit(rng) * 10, unit(rng) * 10};
        vec3 mv;
        m.transform(mv, v);
        const glm::vec3 gv = gm * glm::vec3(v.x, v.y, v.z);
        expectClose(mv.x, gv.x, "matrix-vector x");
        expectClose(mv.y, gv.y, "matrix-vector y");
        expectClose(mv.z, gv.z, "matrix-vector z");
    }
}

TEST_F(AgainstGlm, InversesAndTransforms) {
    for (int i = 0; i < 2000; ++i) {
        Transform a, b;
        randomRotation().toMatrix(a.rotation);
        randomRotation().toMatrix(b.rotation);
        a.position.set(unit(rng), unit(rng), unit(rng));
        b.position.set(unit(rng), unit(rng), unit(rng));

        // A scaled rotation inverts as glm does.
        mat3 scaled = a.rotation;
        for (int c = 0; c < 3; ++c) scaled.setColumn(c, scaled.column(c).mulScalar(0.5f + 0.5f * float(c)));
        mat3 inv;
        ASSERT_TRUE(scaled.invert(inv));
        const glm::mat3 ginv = glm::inverse(toGlm(scaled));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) expectClose(inv.at(r, c), ginv[c][r], "inverse");

        // Transforms against glm in double precision on the same floats.
        auto toGlm4 = [](const Transform& t) {
            glm::dmat4 g(1.0);
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) g[c][r] = t.rotation.at(r, c);
                g[3][r] = (&t.position.x)[r];
            }
            return g;
        };
        Transform ab;
        composeTransforms(ab, a, b);
        const glm::dmat4 gab = toGlm4(a) * toGlm4(b);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) expectClose(ab.rotation.at(r, c), gab[c][r], "compose rotation");
            expectClose((&ab.position.x)[r], gab[3][r], "compose position");
        }

        Transform rev;
        ASSERT_TRUE(reverseTransform(rev, a, true));
        const glm::dmat4 grev = glm::inverse(toGlm4(a));
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) expectClose(rev.rotation.at(r, c), grev[c][r], "reverse rotation");
            expectClose((&rev.position.x)[r], grev[3][r], "reverse position");
        }
        Transform generic;
        ASSERT_TRUE(reverseTransform(generic, a, false));
        for (int r = 0; r < 3; ++r) expectClose((&generic.position.x)[r], grev[3][r], "generic reverse");
    }
}

// The matrix-to-quaternion arithmetic in its plain indexed form: the
// library's must give these very bits on every branch.
Quaternion plainFromMatrix(const mat3& m) {
    const double t = double(m.m[0]) + m.m[4] + m.m[8];
    if (t > 0) {
        const double s = std::sqrt(t + 1.0);
        const double k = 0.5 / s;
        return Quaternion{float((double(m.m[7]) - m.m[5]) * k), float((double(m.m[2]) - m.m[6]) * k),
                          float((double(m.m[3]) - m.m[1]) * k), float(s / 2)};
    }
    const int next[3] = {1, 2, 0};
    int i = m.m[4] > m.m[0] ? 1 : 0;
    if (m.m[8] > m.at(i, i)) i = 2;
    const int j = next[i], k = next[j];
    const double radicand = double(m.at(i, i)) - (double(m.at(k, k)) + m.at(j, j)) + 1.0;
    if (!(radicand > 0)) return Quaternion{0, 0, 0, 1};
    const double s = std::sqrt(radicand);
    const double f = 0.5 / s;
    double q[3];
    q[i] = s / 2;
    q[j] = (double(m.at(i, j)) + m.at(j, i)) * f;
    q[k] = (double(m.at(i, k)) + m.at(k, i)) * f;
    return Quaternion{float(q[0]), float(q[1]), float(q[2]), float((double(m.at(k, j)) - m.at(j, k)) * f)};
}

// The same bits, or NaN for NaN: which NaN comes out of a sum of two is
// the compiler's choice of operand order.
bool sameComponents(const Quaternion& a, const Quaternion& b) {
    for (int i = 0; i < 4; ++i) {
        const float x = (&a.x)[i], y = (&b.x)[i];
        if (!(std::isnan(x) && std::isnan(y)) && std::memcmp(&x, &y, sizeof x) != 0) return false;
    }
    return true;
}

TEST_F(AgainstGlm, FromMatrixGivesThePlainFormsBitsOnEveryBranch) {
    // Elements where ties, signed zeros, overflow and NaN meet the branches.
    const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e-30f, 1e-45f, 1e30f, INFINITY, -INFINITY, NAN};
    std::uniform_int_distribution<int> pick(0, int(std::size(special)) - 1);
    int branches[4] = {};  // positive trace, then the largest diagonal element's axis
    for (int i = 0; i < 400000; ++i) {
        mat3 m;
        if (i % 4 == 3) {
            for (float& e : m.m) e = special[pick(rng)];
        } else if (i % 4 == 0) {
            // Any matrix, scaled and sheared as joint bases may be.
            for (float& e : m.m) e = 3 * unit(rng);
        } else {
            randomRotation().toMatrix(m);
            // Half turns and near them: a trace of -1, the diagonal branches.
            if (i % 3 == 2) m.at(i % 9 / 3, i % 9 / 3) = -std::fabs(m.at(i % 9 / 3, i % 9 / 3));
        }
        const double trace = double(m.m[0]) + m.m[4] + m.m[8];
        ++branches[trace > 0 ? 0 : 1 + (m.m[8] > std::max(m.m[0], m.m[4]) ? 2 : m.m[4] > m.m[0] ? 1 : 0)];
        Quaternion got;
        got.fromMatrix(m);
        const Quaternion want = plainFromMatrix(m);
        ASSERT_TRUE(sameComponents(got, want))
            << "case " << i << ": (" << got.x << ", " << got.y << ", " << got.z << ", " << got.w << ")";
    }
    for (int b : branches) EXPECT_GT(b, 1000);
}

TEST(Quaternion, FromMatrixBranches) {
    Quaternion q;
    q.fromMatrix(mat3::kIdentity);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
    const float half = float(std::sqrt(2.0) / 2), quarter = float(0.5 / std::sqrt(2.0));
    const struct Case {
        mat3 m;
        float x, y, z, w;
    } cases[] = {
        // Half turns about each axis.
        {{{1, 0, 0, 0, -1, 0, 0, 0, -1}}, 1, 0, 0, 0},
        {{{-1, 0, 0, 0, 1, 0, 0, 0, -1}}, 0, 1, 0, 0},
        {{{-1, 0, 0, 0, -1, 0, 0, 0, 1}}, 0, 0, 1, 0},
        // A trace of exactly 0 takes the diagonal branch; ties on the
        // diagonal keep the lower index. Each matrix gives another
        // quaternion on the branch or index not taken.
        {{{0, 1, 0, 0, 0, 0, 0, 0, 0}}, 0.5f, 0.5f, 0, 0},             // trace 0, all three tied: i = 0
        {{{0, 1, 0, 0, 0, 0, 0, 0, -1}}, half, quarter, 0, 0},         // m00 = m11 > m22: i = 0
        {{{-1, 0, 0, 0, 0, 1, 0, 0, 0}}, 0, half, quarter, 0},         // m11 = m22 > m00: i = 1
    };
    for (const Case& c : cases) {
        q.fromMatrix(c.m);
        EXPECT_EQ(q.x, c.x);
        EXPECT_EQ(q.y, c.y);
        EXPECT_EQ(q.z, c.z);
        EXPECT_EQ(q.w, c.w);
    }
    // A matrix holding NaN gives the identity rather than spreading NaN.
    q.fromMatrix(mat3{{NAN, 0, 0, 0, NAN, 0, 0, 0, NAN}});
    EXPECT_EQ(q.w, 1.0f);
}

TEST(Quaternion, ProductAppliesTheRightFactorFirst) {
    const float h = std::sqrt(0.5f);
    const Quaternion aboutX{h, 0, 0, h}, aboutZ{0, 0, h, h};
    Quaternion p;
    p.setProduct(aboutZ, aboutX);
    mat3 m;
    p.toMatrix(m);
    vec3 v;
    m.transform(v, vec3::unitY);  // Y → Z by X, Z stays by Z
    EXPECT_NEAR(v.z, 1.0f, 1e-6f);
    p.setProduct(p, Quaternion{0, 0, 0, 1});  // aliasing the output
    m.transform(v, vec3::unitY);
    EXPECT_NEAR(v.z, 1.0f, 1e-6f);
}

TEST(JointPose, ZeroingConstructorAndCopy) {
    JointPose p(true);
    EXPECT_EQ(p.q.w, 0.0f);
    EXPECT_EQ(p.weight, 0.0f);
    EXPECT_EQ(p.event, 0);
    EXPECT_EQ(p.flags, 0u);
    JointPose b(Quaternion{1, 2, 3, 4}, vec3{5, 6, 7}, 0.5f, -3, 4);
    p.assign(b);
    EXPECT_EQ(p.q.z, 3.0f);
    EXPECT_EQ(p.position.y, 6.0f);
    EXPECT_EQ(p.event, -3);
    EXPECT_EQ(p.flags, 4u);
}

}  // namespace
