// Pose arithmetic: interpolation, accumulation, the scaled flag and the
// 40-byte record.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include "tvx/models/joint_pose_ops.h"

namespace {

JointPose pose(Quaternion q, vec3 p, float weight, int32_t event, uint32_t flags) {
    return JointPose(q, p, weight, event, flags);
}

const float kHalf = std::sqrt(0.5f);

TEST(JointPoseOps, Slerp) {
    const JointPose a = pose({0, 0, 0, 1}, {0, 0, 0}, 1, 3, 1);
    const JointPose b = pose({0, 0, kHalf, kHalf}, {2, 4, 6}, 0, 1, 4);
    JointPose out;
    // Equal rotations stay put at any t.
    jointpose::slerp(out, a, 0.3f, a);
    EXPECT_FLOAT_EQ(out.q.w, 1);
    // The ends are the inputs' rotations; the event is the larger even at t = 0.
    jointpose::slerp(out, a, 0, b);
    EXPECT_FLOAT_EQ(out.q.w, 1);
    EXPECT_EQ(out.event, 3);
    EXPECT_EQ(out.flags, 5u);
    jointpose::slerp(out, a, 1, b);
    EXPECT_NEAR(out.q.z, kHalf, 1e-6);
    // Half way: 45 degrees about Z, position and weight linear.
    jointpose::slerp(out, a, 0.5f, b);
    EXPECT_NEAR(out.q.z, std::sin(M_PI / 8), 1e-6);
    EXPECT_NEAR(out.q.w, std::cos(M_PI / 8), 1e-6);
    EXPECT_FLOAT_EQ(out.position.y, 2);
    EXPECT_FLOAT_EQ(out.weight, 0.5f);
    // q and -q are one rotation: half way is q, not zero.
    const JointPose minus = pose({0, 0, 0, -1}, {0, 0, 0}, 1, 0, 0);
    jointpose::slerp(out, a, 0.5f, minus);
    EXPECT_FLOAT_EQ(out.q.w, 1);
    // The shorter arc: b negated gives the same rotation.
    const JointPose bNeg = pose({0, 0, -kHalf, -kHalf}, {2, 4, 6}, 0, 1, 4);
    jointpose::slerp(out, a, 0.5f, bNeg);
    EXPECT_NEAR(out.q.z, std::sin(M_PI / 8), 1e-6);
    // out may be an input.
    JointPose inPlace = a;
    jointpose::slerp(inPlace, inPlace, 0.5f, b);
    EXPECT_NEAR(inPlace.q.z, std::sin(M_PI / 8), 1e-6);
}

TEST(JointPoseOps, AccumulateAveragesByWeight) {
    JointPose sum = pose({0, 0, 0, 1}, {0, 0, 0}, 1, 2, 0);
    jointpose::accumulate(sum, pose({0, 0, kHalf, kHalf}, {2, 0, 0}, 1, 1, 4));
    EXPECT_FLOAT_EQ(sum.weight, 2);
    EXPECT_NEAR(sum.q.z, std::sin(M_PI / 8), 1e-6);
    EXPECT_FLOAT_EQ(sum.position.x, 1);
    EXPECT_EQ(sum.event, 2);
    EXPECT_EQ(sum.flags, 7u);
    // Weight 0 changes only the event and the flags.
    JointPose kept = pose({0, 0, 0, 1}, {1, 1, 1}, 0.5f, 1, 0);
    jointpose::accumulate(kept, pose({1, 0, 0, 0}, {9, 9, 9}, 0, 8, 0));
    EXPECT_FLOAT_EQ(kept.q.w, 1);
    EXPECT_FLOAT_EQ(kept.position.x, 1);
    EXPECT_FLOAT_EQ(kept.weight, 0.5f);
    EXPECT_EQ(kept.event, 8);
    EXPECT_EQ(kept.flags, 3u);
    // Three poses one after another: their average.
    JointPose three = pose({0, 0, 0, 1}, {0, 0, 0}, 1, 0, 0);
    jointpose::accumulate(three, pose({0, 0, 0, 1}, {3, 0, 0}, 1, 0, 0));
    jointpose::accumulate(three, pose({0, 0, 0, 1}, {6, 0, 0}, 1, 0, 0));
    EXPECT_FLOAT_EQ(three.position.x, 3);

    ScaledJointPose s1, s2;
    s1.weight = 1;
    s2.weight = 3;
    s1.q = s2.q = Quaternion{0, 0, 0, 1};
    s2.setScale(vec3{2, 2, 2});
    jointpose::accumulate(s1, s2);
    EXPECT_FLOAT_EQ(s1.scale.x, 1.75f);
    EXPECT_NE(s1.flags & ScaledJointPose::kScaled, 0u);
}

// The shorter-arc arithmetic written out the plain way: the library's
// acos and sines, each weight with its own sine, every product in double.
Quaternion plainArc(const Quaternion& a, const Quaternion& b, double t) {
    const double d = a.dot(b);
    double s0, s1;
    if (d <= -0.9999) {
        s0 = 1 - t;
        s1 = -t;
    } else if (d >= 0.9999) {
        s0 = 1 - t;
        s1 = t;
    } else {
        const double theta = std::acos(std::fabs(d));
        s0 = std::sin((1 - t) * theta) / std::sin(theta);
        s1 = std::sin(t * theta) / std::sin(theta);
        if (d < 0) s1 = -s1;
    }
    return Quaternion{float(s0 * a.x + s1 * b.x), float(s0 * a.y + s1 * b.y), float(s0 * a.z + s1 * b.z),
                      float(s0 * a.w + s1 * b.w)};
}

// Floats in the order of their values as integers: the difference counts
// representable floats between two values.
int64_t floatOrder(float f) {
    int32_t i;
    std::memcpy(&i, &f, 4);
    return i < 0 ? int64_t(INT32_MIN) - i : i;
}

void expectSameBits(const Quaternion& got, const Quaternion& want, int i) {
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
        << "case " << i << ": (" << got.x << ", " << got.y << ", " << got.z << ", " << got.w << ") against (" << want.x
        << ", " << want.y << ", " << want.z << ", " << want.w << ")";
}

Quaternion randomUnit(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-1, 1);
    Quaternion q{u(rng), u(rng), u(rng), u(rng)};
    const float n = float(std::sqrt(q.dot(q)));
    return Quaternion{q.x / n, q.y / n, q.z / n, q.w / n};
}

// The arcs' own sines and arc cosine stay within a few double roundings of
// the exact values over the whole range the arcs use.
TEST(JointPoseOps, ArcSinesAndAnglesAreDoublePrecise) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 1);
    double worstSine = 0, worstAngle = 0, worstSinTheta = 0;
    for (int i = 0; i < 20000; ++i) {
        // Both ends of each range exactly, then random points, a third of
        // them close to the near end of the arcs' band.
        const double x = i == 0 ? 1.5707963267948966 : i == 1 ? 1e-300 : u(rng) * 1.5707963267948966;
        const double c = i == 0 ? 0 : i == 1 ? 0.9999 : i % 3 ? u(rng) * 0.9999 : 0.9999 - u(rng) * 1e-3;
        const __m128d s = jointpose::arc::sines(_mm_set_pd(x * 0.5, x));
        const long double wantLo = sinl((long double)x), wantHi = sinl((long double)x * 0.5L);
        worstSine = std::max({worstSine, double(fabsl(_mm_cvtsd_f64(s) - wantLo) / wantLo),
                              double(fabsl(_mm_cvtsd_f64(_mm_unpackhi_pd(s, s)) - wantHi) / wantHi)});
        double theta, sinTheta;
        jointpose::arc::angleOf(c, theta, sinTheta);
        const long double angle = acosl((long double)c);
        worstAngle = std::max(worstAngle, double(fabsl(theta - angle) / angle));
        worstSinTheta = std::max(worstSinTheta, double(fabsl(sinTheta - sinl(angle)) / sinl(angle)));
    }
    // A double rounding is 1.1e-16 of the value.
    EXPECT_LT(worstSine, 4e-16);
    EXPECT_LT(worstAngle, 4e-16);
    EXPECT_LT(worstSinTheta, 4e-16);
}

// Slerp and accumulation against the plain arithmetic: every component
// within one float of it, nearly all of them the same bits (the arcs'
// functions differ from the library's far below a float's rounding), and
// the ends of an arc exactly the inputs.
TEST(JointPoseOps, ArcsFollowThePlainArithmetic) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    int64_t worst = 0, differing = 0, components = 0;
    auto compare = [&](const Quaternion& got, const Quaternion& want) {
        const float* g = &got.x;
        const float* w = &want.x;
        for (int k = 0; k < 4; ++k, ++components) {
            const int64_t apart = std::llabs(floatOrder(g[k]) - floatOrder(w[k]));
            worst = std::max(worst, apart);
            differing += apart != 0;
        }
    };
    // Ends, the half way of every even blend, and random fractions; a few
    // outside [0, 1], which extrapolate.
    const float fixed[] = {0, 0.25f, 0.5f, 0.75f, 1};
    for (int i = 0; i < 40000; ++i) {
        const Quaternion a = randomUnit(rng);
        Quaternion b = randomUnit(rng);
        if (i % 4 == 1) {  // near neighbours, as keys of one track are
            b = Quaternion{a.x + 0.02f * u(rng), a.y + 0.02f * u(rng), a.z + 0.02f * u(rng), a.w};
        } else if (i % 4 == 2) {  // one rotation in both signs
            b = Quaternion{-a.x, -a.y, -a.z, -a.w};
        }
        const float t = i % 3 == 0 ? fixed[(i / 3) % 5] : i % 11 == 0 ? 2 * u(rng) : 0.5f * (u(rng) + 1);
        JointPose out;
        jointpose::slerp(out, pose(a, {0, 0, 0}, 1, 0, 0), t, pose(b, {0, 0, 0}, 1, 0, 0));
        compare(out.q, plainArc(a, b, t));
        if (t == 0) expectSameBits(out.q, a, i);
        if (t == 1 && a.dot(b) >= 0) expectSameBits(out.q, b, i);
        if (t == 1 && a.dot(b) < 0) expectSameBits(out.q, Quaternion{-b.x, -b.y, -b.z, -b.w}, i);

        // Accumulation blends by the weights' share: equal weights meet half way.
        const float wa = i % 2 ? 1.0f : 0.5f * (u(rng) + 1.5f), wb = i % 2 ? 1.0f : 0.5f * (u(rng) + 1.5f);
        JointPose sum = pose(a, {0, 0, 0}, wa, 0, 0);
        jointpose::accumulate(sum, pose(b, {0, 0, 0}, wb, 0, 0));
        compare(sum.q, plainArc(a, b, wb / (wa + wb)));
        if (HasFailure()) break;
    }
    EXPECT_LE(worst, 1);
    EXPECT_LT(differing * 10000, components) << differing << " of " << components << " components differ";
}

// Pairs interpolated often keep their arc: a slerp over the arc taken once
// must give the bits of the direct slerp at every fraction, the scaled form
// its scale too.
TEST(JointPoseOps, ArcsTakenOnceGiveTheSameBits) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int i = 0; i < 4000; ++i) {
        const Quaternion a = randomUnit(rng);
        Quaternion b = randomUnit(rng);
        if (i % 4 == 1) {
            b = Quaternion{a.x + 0.02f * u(rng), a.y + 0.02f * u(rng), a.z + 0.02f * u(rng), a.w};
        } else if (i % 4 == 2) {
            b = Quaternion{-a.x, -a.y, -a.z, -a.w};
        } else if (i % 8 == 3) {
            b = a;
        }
        ScaledJointPose pa, pb;
        pa.q = a;
        pb.q = b;
        pa.setScale(vec3{1 + u(rng), 1, 1});
        pb.setScale(vec3{1, 1 + u(rng), 1});
        const PoseArc arc = jointpose::arcBetween(a, b);
        for (const float t : {0.0f, 0.5f, 1.0f, 0.5f * (u(rng) + 1), 0.5f * (u(rng) + 1), 1.5f}) {
            JointPose out, direct;
            jointpose::slerp(out, pa, t, pb, arc);
            jointpose::slerp(direct, pa, t, pb);
            expectSameBits(out.q, direct.q, i);
            ScaledJointPose scaled, plain;
            jointpose::slerp(scaled, pa, t, pb, arc);
            jointpose::slerp(plain, pa, t, pb);
            EXPECT_EQ(std::memcmp(&scaled, &plain, sizeof scaled), 0) << "case " << i << " at " << t;
        }
        if (HasFailure()) break;
    }
}

TEST(JointPoseOps, ScaledFlag) {
    ScaledJointPose p;
    p.setScale(vec3{1.001f, 1.001f, 1.0f});
    EXPECT_EQ(p.flags & ScaledJointPose::kScaled, 0u);
    p.setScale(vec3{1.002f, 1.002f, 1.0f});
    EXPECT_NE(p.flags & ScaledJointPose::kScaled, 0u);
    ScaledJointPose a, b, out;
    a.q = b.q = Quaternion{0, 0, 0, 1};
    b.setScale(vec3{3, 1, 1});
    jointpose::slerp(out, a, 0.5f, b);
    EXPECT_FLOAT_EQ(out.scale.x, 2);
    EXPECT_NE(out.flags & ScaledJointPose::kScaled, 0u);
}

TEST(JointPoseOps, FromKeyAndMatrix) {
    AnimKey key;
    key.angles = vec3{0, 0, float(M_PI / 2)};
    key.position = vec3{1, 2, 3};
    key.event = 6;
    key.scale = vec3{2, 2, 2};
    ScaledJointPose p;
    jointpose::fromKey(p, 0x3 | 2 << 2, key);  // one rotation about Z by angle 2
    EXPECT_NEAR(std::fabs(p.q.z), kHalf, 1e-6);
    EXPECT_NEAR(std::fabs(p.q.w), kHalf, 1e-6);
    EXPECT_FLOAT_EQ(p.weight, 1);
    EXPECT_EQ(p.event, 6);
    EXPECT_EQ(p.flags, 3u);
    EXPECT_FLOAT_EQ(p.scale.x, 2);
    EXPECT_FLOAT_EQ(p.position.z, 3);
    const float transform[12] = {0, -1, 0, 1, 0, 0, 0, 0, 1, 4, 5, 6};
    JointPose m;
    jointpose::fromMatrix(m, transform);
    EXPECT_NEAR(m.q.z, kHalf, 1e-6);
    EXPECT_NEAR(m.q.w, kHalf, 1e-6);
    EXPECT_FLOAT_EQ(m.position.y, 5);
    EXPECT_EQ(m.weight, 0);
}

TEST(JointPoseOps, RecordRoundTripsBitForBit) {
    JointPose original = pose({0.1f, -0.2f, 0.3f, -0.9f}, {1e-30f, -5, 7.5f}, 0.25f, -3, 0x80000007u);
    uint32_t nanBits = 0x7FC01234u;
    std::memcpy(&original.position.y, &nanBits, 4);
    GenericIORef* io = new_ArrayIO(true, 64);
    jointpose::write(original, io);
    EXPECT_EQ(GenericOI_Size(io), 40);
    const uint8_t* bytes = ArrayIO_buffer(io);
    EXPECT_EQ(bytes[32], 0xFD);  // the event, little-endian
    GenericOI_Seek(io, 0, 0);
    JointPose back;
    ASSERT_TRUE(jointpose::read(back, io));
    EXPECT_EQ(std::memcmp(&back, &original, sizeof back), 0);
    JointPose untouched = back;
    EXPECT_FALSE(jointpose::read(untouched, io));  // nothing left
    EXPECT_EQ(std::memcmp(&back, &untouched, sizeof back), 0);
    delete_GenericIO(io);
}

}  // namespace
