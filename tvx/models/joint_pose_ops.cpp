#include "tvx/models/joint_pose_ops.h"

#include <cmath>
#include <cstring>

#include "tvx/framework/mat3.h"

void ScaledJointPose::setScale(const vec3& s) {
    scale = s;
    updateScaledFlag();
}

void ScaledJointPose::updateScaledFlag() {
    const float off = std::fabs(scale.x - 1) + std::fabs(scale.y - 1) + std::fabs(scale.z - 1);
    if (off > 0.003f)
        flags |= kScaled;
    else
        flags &= ~kScaled;
}

namespace jointpose {

namespace {

void putU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
uint32_t getU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
uint32_t floatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}
float bitsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

void fromKey(JointPose& out, uint32_t rotationCode, const AnimKey& key) {
    mat3 rotation;
    rotation.setRotationSequence(rotationCode, EulerSinCos(key.angles.x, key.angles.y, key.angles.z));
    out.q.fromMatrix(rotation);
    out.position = key.position;
    out.weight = 1.0f;
    out.event = key.event;
    out.flags = 3;
}

void fromKey(ScaledJointPose& out, uint32_t rotationCode, const AnimKey& key) {
    fromKey(static_cast<JointPose&>(out), rotationCode, key);
    out.scale = key.scale;
}

void fromMatrix(JointPose& out, const float transform[12]) {
    mat3 rotation;
    std::memcpy(rotation.m, transform, sizeof rotation.m);
    out.q.fromMatrix(rotation);
    out.position = vec3{transform[9], transform[10], transform[11]};
    out.weight = 0;
    out.event = 0;
    out.flags = 0;
}

void slerp(ScaledJointPose& out, const ScaledJointPose& a, float t, const ScaledJointPose& b, const PoseArc& arc) {
    const vec3 scale = arc::lerp(a.scale, t, b.scale);
    slerp(static_cast<JointPose&>(out), a, t, b, arc);
    out.scale = scale;
    out.updateScaledFlag();
}

void slerp(ScaledJointPose& out, const ScaledJointPose& a, float t, const ScaledJointPose& b) {
    slerp(out, a, t, b, arcBetween(a.q, b.q));
}

void accumulate(ScaledJointPose& self, const ScaledJointPose& b) {
    const float f = b.weight / (self.weight + b.weight);
    self.scale = arc::lerp(self.scale, f, b.scale);
    accumulate(static_cast<JointPose&>(self), b);
}

bool read(JointPose& pose, GenericIORef* stream) {
    uint8_t bytes[40];
    int32_t got = 0;
    if (!stream || !GenericOI_read(stream, bytes, 40, &got) || got != 40) return false;
    const float q[4] = {bitsFloat(getU32(bytes)), bitsFloat(getU32(bytes + 4)), bitsFloat(getU32(bytes + 8)),
                        bitsFloat(getU32(bytes + 12))};
    pose.q = Quaternion{q[0], q[1], q[2], q[3]};
    pose.position = vec3{bitsFloat(getU32(bytes + 16)), bitsFloat(getU32(bytes + 20)), bitsFloat(getU32(bytes + 24))};
    pose.weight = bitsFloat(getU32(bytes + 28));
    pose.event = int32_t(getU32(bytes + 32));
    pose.flags = getU32(bytes + 36);
    return true;
}

void write(const JointPose& pose, GenericIORef* stream) {
    if (!stream) return;
    uint8_t bytes[40];
    const float fields[8] = {pose.q.x,        pose.q.y,        pose.q.z,        pose.q.w,
                             pose.position.x, pose.position.y, pose.position.z, pose.weight};
    for (int i = 0; i < 8; ++i) putU32(bytes + 4 * i, floatBits(fields[i]));
    putU32(bytes + 32, uint32_t(pose.event));
    putU32(bytes + 36, pose.flags);
    GenericOI_write(stream, bytes, 40);
}

}  // namespace jointpose
