// Pose arithmetic: interpolation, accumulation, the scaled flag and the
// 40-byte record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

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
