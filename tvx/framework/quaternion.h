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

// The matrix's elements in double precision, in pairs.
struct Elements {
    __m128d e01, e23, e45, e67, e8;  // (m0, m1) ... (m6, m7), (m8, -)
};

// Case 3 is the positive trace, 0-2 the largest diagonal element's axis.
// Each pairs its numerators in the order of the result, with s beside the
// one it shares a register with: after the divide only two products, two
// roundings to float and one store remain.
template <int C>
inline void fromCase(Quaternion& q, const Elements& e, __m128d radicand) {
    const __m128d r = _mm_add_sd(radicand, _mm_set_sd(1.0));
    // With the largest diagonal element chosen the radicand is at least 1;
    // only a matrix holding NaN fails this, and gives the identity.
    if (C != 3 && !_mm_comigt_sd(r, _mm_setzero_pd())) {
        q = Quaternion{0, 0, 0, 1};
        return;
    }
    // Correctly rounded, without std::sqrt's errno test.
    const __m128d s = _mm_sqrt_sd(r, r);
    const __m128d f = _mm_div_sd(_mm_set_sd(0.5), s);
    const __m128d ff = _mm_unpacklo_pd(f, f), fHalf = _mm_move_sd(_mm_set1_pd(0.5), f),
                  halfF = _mm_unpacklo_pd(_mm_set_sd(0.5), f);
    __m128d xy, zw;
    if (C == 3) {
        // (m7 - m5, m2 - m6), (m3 - m1, s)
        const __m128d a = _mm_shuffle_pd(e.e67, e.e23, 1), b = _mm_shuffle_pd(e.e45, e.e67, 1);
        xy = _mm_mul_pd(_mm_sub_pd(a, b), ff);
        zw = _mm_mul_pd(_mm_shuffle_pd(_mm_sub_pd(e.e23, e.e01), s, 1), fHalf);
    } else if (C == 0) {
        // (s, m1 + m3), (m2 + m6, m7 - m5)
        xy = _mm_mul_pd(_mm_move_sd(_mm_add_pd(e.e01, e.e23), s), halfF);
        const __m128d a = _mm_unpacklo_pd(e.e23, _mm_unpackhi_pd(e.e67, e.e67));  // (m2, m7)
        const __m128d b = _mm_unpacklo_pd(e.e67, _mm_unpackhi_pd(e.e45, e.e45));  // (m6, m5)
        zw = _mm_mul_pd(_mm_move_sd(_mm_sub_pd(a, b), _mm_add_pd(a, b)), ff);
    } else if (C == 1) {
        // (m1 + m3, s), (m5 + m7, m2 - m6)
        const __m128d n13 = _mm_add_sd(_mm_unpackhi_pd(e.e01, e.e01), _mm_unpackhi_pd(e.e23, e.e23));
        xy = _mm_mul_pd(_mm_unpacklo_pd(n13, s), fHalf);
        const __m128d a = _mm_shuffle_pd(e.e45, e.e23, 1), b = _mm_shuffle_pd(e.e67, e.e67, 1);  // (m5, m2), (m7, m6)
        zw = _mm_mul_pd(_mm_move_sd(_mm_sub_pd(a, b), _mm_add_pd(a, b)), ff);
    } else {
        // (m2 + m6, m5 + m7), (s, m3 - m1)
        const __m128d a = _mm_shuffle_pd(e.e23, e.e45, 2), b = _mm_shuffle_pd(e.e67, e.e67, 2);  // (m2, m5), (m6, m7)
        xy = _mm_mul_pd(_mm_add_pd(a, b), ff);
        zw = _mm_mul_pd(_mm_move_sd(_mm_sub_pd(e.e23, e.e01), s), halfF);
    }
    // Written as a Quaternion: a store through the intrinsic may alias any
    // object, pointers included, and would make a caller's loop reload them.
    Quaternion result;
    _mm_storeu_ps(&result.x, _mm_movelh_ps(_mm_cvtpd_ps(xy), _mm_cvtpd_ps(zw)));
    q = result;
}

}  // namespace quaternionaxes

// Each case's code is straight: the loops converting many matrices keep
// converting while one conversion's square root and divide run.
inline void Quaternion::fromMatrix(const mat3& m) {
    using quaternionaxes::fromCase;
    const __m128 a = _mm_loadu_ps(m.m), b = _mm_loadu_ps(m.m + 4), c = _mm_load_ss(m.m + 8);
    quaternionaxes::Elements e;
    e.e01 = _mm_cvtps_pd(a);
    e.e23 = _mm_cvtps_pd(_mm_movehl_ps(a, a));
    e.e45 = _mm_cvtps_pd(b);
    e.e67 = _mm_cvtps_pd(_mm_movehl_ps(b, b));
    e.e8 = _mm_cvtps_pd(c);
    const __m128d s04 = _mm_add_sd(e.e01, e.e45);
    const __m128d trace = _mm_add_sd(s04, e.e8);
    if (_mm_comigt_sd(trace, _mm_setzero_pd())) {
        fromCase<3>(*this, e, trace);
        return;
    }
    // The three questions m4 > m0, m8 > m0, m8 > m4 in bits 0-2; the axis
    // of each answer two bits of kAxis (ties keep the lower index: i = 2
    // when m8 beats the larger of m0 and m4).
    const unsigned answers =
        unsigned(_mm_movemask_pd(_mm_cmplt_pd(_mm_unpacklo_pd(e.e01, e.e01), _mm_unpacklo_pd(e.e45, e.e8)))) |
        unsigned(_mm_comigt_sd(e.e8, e.e45)) << 2;
    constexpr unsigned kAxis = (1u << 2) | (2u << 4) | (1u << 6) | (2u << 10) | (2u << 12) | (2u << 14);
    // The radicand m_ii - (m_kk + m_jj), with j and k the next two axes in turn.
    switch ((kAxis >> (2 * answers)) & 3u) {
        case 0:
            fromCase<0>(*this, e, _mm_sub_sd(e.e01, _mm_add_sd(e.e45, e.e8)));
            break;
        case 1:
            fromCase<1>(*this, e, _mm_sub_sd(e.e45, _mm_add_sd(e.e01, e.e8)));
            break;
        default:
            fromCase<2>(*this, e, _mm_sub_sd(e.e8, s04));
            break;
    }
}
