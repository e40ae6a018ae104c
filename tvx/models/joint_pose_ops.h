#pragma once
// The pose arithmetic of skeletal animation over the framework's
// `JointPose`: poses from keys and transforms, spherical interpolation,
// weighted accumulation and the 40-byte record.
#include <cstdint>

#include "tvx/framework/quaternion.h"
#include "tvx/models/anim_key.h"
#include "vorn2/streams.h"

// A joint pose with a scale; flag 4 says the scale differs from (1, 1, 1).
struct ScaledJointPose : JointPose {
    vec3 scale{1, 1, 1};

    static constexpr uint32_t kScaled = 4;

    // Copies the scale and updates the scaled flag.
    void setScale(const vec3& s);
    void updateScaledFlag();
};

namespace jointpose {

// Rotation from the key's angles through the rotation-sequence code,
// position from the key, weight 1, the key's event, flags 3.
void fromKey(JointPose& out, uint32_t rotationCode, const AnimKey& key);
// As above with the key's scale (the scaled flag left as it is).
void fromKey(ScaledJointPose& out, uint32_t rotationCode, const AnimKey& key);
// Rotation from the 3x3 part of a 3x4 transform, position from its last
// three elements; weight, event and flags 0.
void fromMatrix(JointPose& out, const float transform[12]);

// The shorter arc from a to b at t (the quaternion not normalised);
// position and weight linear, the larger event, the flags ORed. out may be
// a or b.
void slerp(JointPose& out, const JointPose& a, float t, const JointPose& b);
void slerp(ScaledJointPose& out, const ScaledJointPose& a, float t, const ScaledJointPose& b);
// Blends b into the running pose by their weights: accumulating poses one
// after another gives their weight-averaged pose.
void accumulate(JointPose& self, const JointPose& b);
void accumulate(ScaledJointPose& self, const ScaledJointPose& b);

// 40 bytes little-endian: quaternion, position, weight, event, flags. A
// read that finds fewer bytes gives false and leaves the pose as it was.
bool read(JointPose& pose, GenericIORef* stream);
void write(const JointPose& pose, GenericIORef* stream);

}  // namespace jointpose
