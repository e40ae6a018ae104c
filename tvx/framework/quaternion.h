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
    // normalised. Inline: the loops converting many matrices keep
    // converting while one conversion's square root and divide run.
    inline void fromMatrix(const mat3& m);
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

namespace quaternionaxes {

// The correctly rounded square root, without std::sqrt's errno test: the
// callers never pass a negative number.
inline double root(double r) {
    const __m128d v = _mm_set_sd(r);
    return _mm_cvtsd_f64(_mm_sqrt_sd(v, v));
}

// From the largest diagonal element's axis i, with j and k the next two in
// turn: fixed indices keep every element in a register.
template <int I>
inline void fromAxis(Quaternion& q, const mat3& m) {
    constexpr int J = (I + 1) % 3, K = (J + 1) % 3;
    const double radicand = double(m.at(I, I)) - (double(m.at(K, K)) + m.at(J, J)) + 1.0;
    // With the largest diagonal element chosen the radicand is at least 1;
    // only a matrix holding NaN fails this, and gives the identity.
    if (!(radicand > 0)) {
        q = Quaternion{0, 0, 0, 1};
        return;
    }
    const double s = root(radicand);
    const double f = 0.5 / s;
    float v[3];
    v[I] = float(s / 2);
    v[J] = float((double(m.at(I, J)) + m.at(J, I)) * f);
    v[K] = float((double(m.at(I, K)) + m.at(K, I)) * f);
    q = Quaternion{v[0], v[1], v[2], float((double(m.at(K, J)) - m.at(J, K)) * f)};
}

}  // namespace quaternionaxes

inline void Quaternion::fromMatrix(const mat3& m) {
    const double t = double(m.m[0]) + m.m[4] + m.m[8];
    if (t > 0) {
        const double s = quaternionaxes::root(t + 1.0);
        const double k = 0.5 / s;
        w = float(s / 2);
        x = float((double(m.m[7]) - m.m[5]) * k);
        y = float((double(m.m[2]) - m.m[6]) * k);
        z = float((double(m.m[3]) - m.m[1]) * k);
        return;
    }
    int i = m.m[4] > m.m[0] ? 1 : 0;
    if (m.m[8] > m.at(i, i)) i = 2;
    if (i == 0)
        quaternionaxes::fromAxis<0>(*this, m);
    else if (i == 1)
        quaternionaxes::fromAxis<1>(*this, m);
    else
        quaternionaxes::fromAxis<2>(*this, m);
}
