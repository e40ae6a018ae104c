#pragma once
// The pose arithmetic of skeletal animation over the framework's
// `JointPose`: poses from keys and transforms, spherical interpolation,
// weighted accumulation and the 40-byte record.
#include <emmintrin.h>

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
    void updateScaledFlag() {
        const float off = std::fabs(scale.x - 1) + std::fabs(scale.y - 1) + std::fabs(scale.z - 1);
        if (off > 0.003f)
            flags |= kScaled;
        else
            flags &= ~kScaled;
    }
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
inline void slerp(ScaledJointPose& out, const ScaledJointPose& a, float t, const ScaledJointPose& b,
                  const PoseArc& arc);
void slerp(ScaledJointPose& out, const ScaledJointPose& a, float t, const ScaledJointPose& b);
// Blends b into the running pose by their weights: accumulating poses one
// after another gives their weight-averaged pose.
inline void accumulate(JointPose& self, const JointPose& b);
inline void accumulate(ScaledJointPose& self, const ScaledJointPose& b);

// 40 bytes little-endian: quaternion, position, weight, event, flags. A
// read that finds fewer bytes gives false and leaves the pose as it was.
bool read(JointPose& pose, GenericIORef* stream);
void write(const JointPose& pose, GenericIORef* stream);

// The arithmetic of the arcs, inline: the animation step runs it for every
// joint of every model.
namespace arc {

inline bool linear(double d) { return d <= -0.9999 || d >= 0.9999; }

// The sines of both lanes, each 0 <= x <= pi/2 (the angles along an arc):
// x + x*z*P(z) in z = x*x, within about one double rounding of the true sine
// there. P by Estrin's scheme: the terms of one lane do not wait on each
// other.
inline __m128d sines(__m128d x) {
    const __m128d z = _mm_mul_pd(x, x), z2 = _mm_mul_pd(z, z), z4 = _mm_mul_pd(z2, z2);
    auto pair = [&z](double c0, double c1) { return _mm_add_pd(_mm_set1_pd(c0), _mm_mul_pd(_mm_set1_pd(c1), z)); };
    const __m128d t0 = pair(-0.16666666666666666, 0.008333333333333316);
    const __m128d t1 = pair(-0.00019841269841254974, 2.7557319219163234e-06);
    const __m128d t2 = pair(-2.5052107616996182e-08, 1.6058977312464087e-10);
    const __m128d t3 = pair(-7.643970296798572e-13, 2.7314447669863995e-15);
    const __m128d p = _mm_add_pd(_mm_add_pd(t0, _mm_mul_pd(t1, z2)), _mm_mul_pd(_mm_add_pd(t2, _mm_mul_pd(t3, z2)), z4));
    return _mm_add_pd(x, _mm_mul_pd(_mm_mul_pd(x, z), p));
}

// The angle whose cosine is c, 0 <= c < 1, and its sine, within about two
// double roundings of acos c and sin(acos c). Half the angle is asin y with
// y = sin(theta/2) = sqrt((1 - c) / 2) <= sqrt(1/2): y + y*z*P(z) in z = y*y,
// P of degree 19 by Estrin's scheme, its lower ten coefficients in the low
// lane and its upper ten in the high one.
inline void angleOf(double c, double& theta, double& sinTheta) {
    const double z = (1 - c) * 0.5;
    const __m128d roots = _mm_sqrt_pd(_mm_set_pd((1 - c) * (1 + c), z));
    const __m128d z1 = _mm_set1_pd(z), z2 = _mm_mul_pd(z1, z1), z4 = _mm_mul_pd(z2, z2), z8 = _mm_mul_pd(z4, z4);
    auto pair = [&z1](double lo0, double lo1, double hi0, double hi1) {
        return _mm_add_pd(_mm_set_pd(hi0, lo0), _mm_mul_pd(_mm_set_pd(hi1, lo1), z1));
    };
    const __m128d t0 = pair(0.16666666666666666, 0.0750000000000028, -0.025581324215004246, 0.17101146220020227);
    const __m128d t1 = pair(0.04464285714211393, 0.03038194452250247, -0.6297138419141283, 1.8963187485717359);
    const __m128d t2 = pair(0.02237215476552006, 0.017352910485470593, -4.297586832199172, 7.358619925497615);
    const __m128d t3 = pair(0.01396156950707128, 0.011603298700993395, -9.158597380805825, 7.8829450923016555);
    const __m128d t4 = pair(0.00917160999006769, 0.013442391811587493, -4.201910132386749, 1.0656658840535);
    const __m128d u0 = _mm_add_pd(t0, _mm_mul_pd(t1, z2)), u1 = _mm_add_pd(t2, _mm_mul_pd(t3, z2));
    const __m128d halves = _mm_add_pd(_mm_add_pd(u0, _mm_mul_pd(u1, z4)), _mm_mul_pd(t4, z8));
    const double z10 = _mm_cvtsd_f64(z8) * _mm_cvtsd_f64(z2);
    const double poly = _mm_cvtsd_f64(halves) + z10 * _mm_cvtsd_f64(_mm_unpackhi_pd(halves, halves));
    const double y = _mm_cvtsd_f64(roots);
    theta = 2 * (y + y * z * poly);
    sinTheta = _mm_cvtsd_f64(_mm_unpackhi_pd(roots, roots));
}

inline PoseArc of(double d) {
    PoseArc arc;
    arc.d = d;
    if (!linear(d)) angleOf(std::fabs(d), arc.theta, arc.sinTheta);
    return arc;
}

// The weights of a and b along the shorter arc, both sines at once. A
// fraction outside [0, 1] takes its angles outside the polynomial's range
// and goes to std::sin.
inline void weights(const PoseArc& arc, double t, double& s0, double& s1) {
    if (arc.d <= -0.9999) {
        s0 = 1 - t;
        s1 = -t;
    } else if (arc.d >= 0.9999) {
        s0 = 1 - t;
        s1 = t;
    } else {
        if (t >= 0 && t <= 1) {
            const __m128d x = _mm_mul_pd(_mm_set_pd(t, 1 - t), _mm_set1_pd(arc.theta));
            // Through the reciprocal: the divide need not wait for the sines.
            __m128d s = _mm_mul_pd(sines(x), _mm_set1_pd(1 / arc.sinTheta));
            // s1 negated where d < 0 by its sign bit: that sign is as often
            // one as the other, and a branch on it mispredicts.
            const __m128d negative = _mm_cmplt_pd(_mm_set1_pd(arc.d), _mm_setzero_pd());
            s = _mm_xor_pd(s, _mm_and_pd(negative, _mm_set_pd(-0.0, 0.0)));
            s0 = _mm_cvtsd_f64(s);
            s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s, s));
        } else {
            s0 = std::sin((1 - t) * arc.theta) / arc.sinTheta;
            s1 = std::sin(t * arc.theta) / arc.sinTheta;
            if (arc.d < 0) s1 = -s1;
        }
    }
}

// s0·a + s1·b in double, each component rounded to float once.
inline Quaternion mix(const Quaternion& a, double s0, const Quaternion& b, double s1) {
    const __m128 fa = _mm_loadu_ps(&a.x), fb = _mm_loadu_ps(&b.x);
    const __m128d w0 = _mm_set1_pd(s0), w1 = _mm_set1_pd(s1);
    const __m128d xy = _mm_add_pd(_mm_mul_pd(w0, _mm_cvtps_pd(fa)), _mm_mul_pd(w1, _mm_cvtps_pd(fb)));
    const __m128d zw = _mm_add_pd(_mm_mul_pd(w0, _mm_cvtps_pd(_mm_movehl_ps(fa, fa))),
                                  _mm_mul_pd(w1, _mm_cvtps_pd(_mm_movehl_ps(fb, fb))));
    Quaternion q;
    _mm_storeu_ps(&q.x, _mm_movelh_ps(_mm_cvtpd_ps(xy), _mm_cvtpd_ps(zw)));
    return q;
}

inline vec3 lerp(const vec3& a, float t, const vec3& b) {
    const float u = 1 - t;
    return vec3{a.x * u + b.x * t, a.y * u + b.y * t, a.z * u + b.z * t};
}

}  // namespace arc

inline PoseArc arcBetween(const Quaternion& a, const Quaternion& b) { return arc::of(a.dot(b)); }

inline void slerp(JointPose& out, const JointPose& a, float t, const JointPose& b, const PoseArc& along) {
    double s0, s1;
    arc::weights(along, t, s0, s1);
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
    arc::weights(arcBetween(self.q, b.q), f, s0, s1);
    self.q = arc::mix(self.q, s0, b.q, s1);
    self.position = arc::lerp(self.position, f, b.position);
    self.weight = total;
    if (b.event > self.event) self.event = b.event;
    if (b.flags & ScaledJointPose::kScaled) self.flags |= ScaledJointPose::kScaled;
    self.flags |= 3;
}

inline void slerp(ScaledJointPose& out, const ScaledJointPose& a, float t, const ScaledJointPose& b,
                  const PoseArc& along) {
    const vec3 scale = arc::lerp(a.scale, t, b.scale);
    slerp(static_cast<JointPose&>(out), a, t, b, along);
    out.scale = scale;
    out.updateScaledFlag();
}

inline void accumulate(ScaledJointPose& self, const ScaledJointPose& b) {
    const float f = b.weight / (self.weight + b.weight);
    self.scale = arc::lerp(self.scale, f, b.scale);
    accumulate(static_cast<JointPose&>(self), b);
}

}  // namespace jointpose
