#pragma once
// Rotation quaternions (x, y, z, w, w last; the identity is (0, 0, 0, 1))
// and the joint pose record.
#include <emmintrin.h>

#include <cstdint>

#include "tvx/framework/mat3.h"

struct Quaternion {
    float x, y, z, w;

    void assign(const Quaternion& q) { *this = q; }
    // The Hamilton product a⊗b: as a rotation, b first. this may be a or b.
    void setProduct(const Quaternion& a, const Quaternion& b) {
        const float ax = a.x, ay = a.y, az = a.z, aw = a.w;
        const float bx = b.x, by = b.y, bz = b.z, bw = b.w;
        x = aw * bx + ax * bw + ay * bz - az * by;
        y = aw * by - ax * bz + ay * bw + az * bx;
        z = aw * bz + ax * by - ay * bx + az * bw;
        w = aw * bw - ax * bx - ay * by - az * bz;
    }
    // The quaternion of a rotation matrix, computed in double precision; not
    // normalised.
    void fromMatrix(const mat3& m);
    // The rotation matrix of this quaternion (assumed of unit length).
    void toMatrix(mat3& out) const {
        const float xx = x * x, yy = y * y, zz = z * z;
        const float xy = x * y, xz = x * z, yz = y * z;
        const float wx = w * x, wy = w * y, wz = w * z;
        out.m[0] = 1 - 2 * (yy + zz);
        out.m[1] = 2 * (xy - wz);
        out.m[2] = 2 * (xz + wy);
        out.m[3] = 2 * (xy + wz);
        out.m[4] = 1 - 2 * (xx + zz);
        out.m[5] = 2 * (yz - wx);
        out.m[6] = 2 * (xz - wy);
        out.m[7] = 2 * (yz + wx);
        out.m[8] = 1 - 2 * (xx + yy);
    }
    // The four-component dot product, in double precision.
    // Products exact in double, summed x, y, z, w in turn.
    double dot(const Quaternion& b) const {
        const __m128 fa = _mm_loadu_ps(&x), fb = _mm_loadu_ps(&b.x);
        const __m128d xy = _mm_mul_pd(_mm_cvtps_pd(fa), _mm_cvtps_pd(fb));
        const __m128d zw = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(fa, fa)), _mm_cvtps_pd(_mm_movehl_ps(fb, fb)));
        return ((_mm_cvtsd_f64(xy) + _mm_cvtsd_f64(_mm_unpackhi_pd(xy, xy))) + _mm_cvtsd_f64(zw)) +
               _mm_cvtsd_f64(_mm_unpackhi_pd(zw, zw));
    }
};
static_assert(sizeof(Quaternion) == 16);

// Ten 32-bit fields: rotation, position, blending weight, event (the larger
// wins in a blend) and flags (ORed in a blend; 4 marks a scaled pose).
struct JointPose {
    Quaternion q;
    vec3 position;
    float weight;
    std::int32_t event;
    std::uint32_t flags;

    // true zeroes all ten fields; false leaves them unset.
    explicit JointPose(bool zero = true) {
        if (zero) *this = JointPose(Quaternion{0, 0, 0, 0}, vec3{0, 0, 0}, 0, 0, 0);
    }
    JointPose(const Quaternion& aq, const vec3& p, float wt, std::int32_t ev, std::uint32_t fl)
        : q(aq), position(p), weight(wt), event(ev), flags(fl) {}
    void assign(const JointPose& other) { *this = other; }
};
static_assert(sizeof(JointPose) == 40);
