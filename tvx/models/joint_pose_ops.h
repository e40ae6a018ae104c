#pragma once
// The pose arithmetic of skeletal animation over the framework's
// `JointPose`: poses from keys and transforms, spherical interpolation,
// weighted accumulation and the 40-byte record.
#include <cmath>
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

// The arc between two rotations, taken once where the same pair is
// interpolated again and again (neighbouring keys of a track): their dot
// product and, away from the linear ends, its angle and that angle's sine.
struct PoseArc {
    double d = 1;
    double theta = 0;
    double sinTheta = 0;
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
inline void slerp(JointPose& out, const JointPose& a, float t, const JointPose& b);
// The same over the arc taken before from a's and b's rotations, with the
// same result bit for bit.
inline PoseArc arcBetween(const Quaternion& a, const Quaternion& b);
inline void slerp(JointPose& out, const JointPose& a, float t, const JointPose& b, const PoseArc& arc);
void slerp(ScaledJointPose& out, const ScaledJointPose& a, float t, const ScaledJointPose& b, const PoseArc& arc);
void slerp(ScaledJointPose& out, const ScaledJointPose& a, float t, const ScaledJointPose& b);
// Blends b into the running pose by their weights: accumulating poses one
// after another gives their weight-averaged pose.
inline void accumulate(JointPose& self, const JointPose& b);
void accumulate(ScaledJointPose& self, const ScaledJointPose& b);

// 40 bytes little-endian: quaternion, position, weight, event, flags. A
// read that finds fewer bytes gives false and leaves the pose as it was.
bool read(JointPose& pose, GenericIORef* stream);
void write(const JointPose& pose, GenericIORef* stream);

// The arithmetic of the arcs, inline: the animation step runs it for every
// joint of every model.
namespace arc {

inline bool linear(double d) { return d <= -0.9999 || d >= 0.9999; }

inline PoseArc of(double d) {
    PoseArc arc;
    arc.d = d;
    if (!linear(d)) {
        arc.theta = std::acos(d >= 0 ? d : -d);
        arc.sinTheta = std::sin(arc.theta);
    }
    return arc;
}

// The weights of a and b along the shorter arc. With oftenHalf, for
// callers whose t is often exactly 0.5 (poses of equal weight), one sine
// serves both angles there; others skip the test.
template <bool oftenHalf>
inline void weights(const PoseArc& arc, double t, double& s0, double& s1) {
    if (arc.d <= -0.9999) {
        s0 = 1 - t;
        s1 = -t;
    } else if (arc.d >= 0.9999) {
        s0 = 1 - t;
        s1 = t;
    } else {
        s0 = std::sin((1 - t) * arc.theta) / arc.sinTheta;
        s1 = oftenHalf && t == 0.5 ? s0 : std::sin(t * arc.theta) / arc.sinTheta;
        if (arc.d < 0) s1 = -s1;
    }
}

inline Quaternion mix(const Quaternion& a, double s0, const Quaternion& b, double s1) {
    return Quaternion{float(s0 * a.x + s1 * b.x), float(s0 * a.y + s1 * b.y), float(s0 * a.z + s1 * b.z),
                      float(s0 * a.w + s1 * b.w)};
}

inline vec3 lerp(const vec3& a, float t, const vec3& b) {
    const float u = 1 - t;
    return vec3{a.x * u + b.x * t, a.y * u + b.y * t, a.z * u + b.z * t};
}

}  // namespace arc

inline PoseArc arcBetween(const Quaternion& a, const Quaternion& b) { return arc::of(a.dot(b)); }

inline void slerp(JointPose& out, const JointPose& a, float t, const JointPose& b, const PoseArc& along) {
    double s0, s1;
    arc::weights<false>(along, t, s0, s1);
    const Quaternion q = arc::mix(a.q, s0, b.q, s1);
    const vec3 position = arc::lerp(a.position, t, b.position);
    const float weight = a.weight * (1 - t) + b.weight * t;
    const int32_t event = a.event > b.event ? a.event : b.event;
    const uint32_t flags = a.flags | b.flags;
    out.q = q;
    out.position = position;
    out.weight = weight;
    out.event = event;
    out.flags = flags;
}

inline void slerp(JointPose& out, const JointPose& a, float t, const JointPose& b) {
    slerp(out, a, t, b, arcBetween(a.q, b.q));
}

inline void accumulate(JointPose& self, const JointPose& b) {
    const float total = self.weight + b.weight;
    const float f = b.weight / total;
    double s0, s1;
    arc::weights<true>(arcBetween(self.q, b.q), f, s0, s1);
    self.q = arc::mix(self.q, s0, b.q, s1);
    self.position = arc::lerp(self.position, f, b.position);
    self.weight = total;
    if (b.event > self.event) self.event = b.event;
    if (b.flags & ScaledJointPose::kScaled) self.flags |= ScaledJointPose::kScaled;
    self.flags |= 3;
}

}  // namespace jointpose
