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

// The matrix's elements in double precision, in the pairs the cases share.
struct Elements {
    __m128d e01, e23, e45, e8;  // (m0, m1), (m2, m3), (m4, m5), (m8, -)
    __m128d e61, e75;           // (m6, m1), (m7, m5)
};

// Case 3 is the positive trace, 0-2 the largest diagonal element's axis i.
// Each places s/2 and the three numerators times 0.5/s by a fixed shuffle:
// numerators (m2 ± m6, m3 ± m1) and m7 ± m5, signed by the case.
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
    const __m128d sums = _mm_add_pd(e.e23, e.e61), differences = _mm_sub_pd(e.e23, e.e61);
    const __m128d m5 = _mm_unpackhi_pd(e.e75, e.e75);
    __m128d pair, single;
    if (C == 3 || C == 0) {
        pair = C == 3 ? differences : sums;
        single = _mm_sub_sd(e.e75, m5);
    } else {
        // Lane 0 from the first: (m2 - m6, m3 + m1) for 1, (m2 + m6, m3 - m1) for 2.
        pair = C == 1 ? _mm_move_sd(sums, differences) : _mm_move_sd(differences, sums);
        single = _mm_add_sd(e.e75, m5);
    }
    // (pair, single, s) by (f, f, f, 0.5) in double, then rounded to floats.
    const __m128d lo = _mm_mul_pd(pair, _mm_unpacklo_pd(f, f));
    const __m128d hi = _mm_mul_pd(_mm_unpacklo_pd(single, s), _mm_move_sd(_mm_set1_pd(0.5), f));
    const __m128 v = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
    constexpr int kOrder = C == 3   ? _MM_SHUFFLE(3, 1, 0, 2)
                           : C == 0 ? _MM_SHUFFLE(2, 0, 1, 3)
                           : C == 1 ? _MM_SHUFFLE(0, 2, 3, 1)
                                    : _MM_SHUFFLE(1, 3, 2, 0);
    _mm_storeu_ps(&q.x, _mm_shuffle_ps(v, v, kOrder));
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
    e.e8 = _mm_cvtps_pd(c);
    const __m128d e67 = _mm_cvtps_pd(_mm_movehl_ps(b, b));
    e.e61 = _mm_shuffle_pd(e67, e.e01, 2);
    e.e75 = _mm_unpackhi_pd(e67, e.e45);
    const __m128d s04 = _mm_add_sd(e.e01, e.e45);
    const __m128d trace = _mm_add_sd(s04, e.e8);
    if (_mm_comigt_sd(trace, _mm_setzero_pd())) {
        fromCase<3>(*this, e, trace);
        return;
    }
    // One compare for the three questions: m4 > m0, m8 > m0, m8 > m4 in
    // bits 0-2; the axis of each answer two bits of kAxis (ties keep the
    // lower index: i = 2 when m8 beats the larger of m0 and m4).
    const __m128 m4m8 = _mm_shuffle_ps(b, c, 0), m0m4 = _mm_shuffle_ps(a, b, 0);  // (m4, m4, m8, m8), (m0, m0, m4, m4)
    const __m128 lhs = _mm_shuffle_ps(m4m8, m4m8, _MM_SHUFFLE(2, 2, 2, 0));
    const __m128 rhs = _mm_shuffle_ps(m0m4, m0m4, _MM_SHUFFLE(2, 2, 0, 0));
    const unsigned answers = unsigned(_mm_movemask_ps(_mm_cmpgt_ps(lhs, rhs))) & 7u;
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
