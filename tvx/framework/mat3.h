#pragma once
// The 3x3 float matrix of rotations: row-major (row r, column c at 3r + c),
// acting on column vectors, so a rotation's columns are the images of the
// X, Y and Z axes and (A·B)·v applies B first. Angles are in radians.
#include <xmmintrin.h>

#include <cstdint>

#include "tvx/framework/vec3.h"

// Sines of three angles a0, a1, a2, then their cosines.
struct EulerSinCos {
    double s0, s1, s2, c0, c1, c2;

    EulerSinCos() = default;
    EulerSinCos(float a0, float a1, float a2);
    EulerSinCos(double a0, double a1, double a2);

    double sine(int i) const { return i == 0 ? s0 : i == 1 ? s1 : s2; }
    double cosine(int i) const { return i == 0 ? c0 : i == 1 ? c1 : c2; }
};

// A rotation-sequence code: 6-bit groups from the lowest; in each, bits 0-1
// the axis (1 X, 2 Y, 3 Z, 0 ends), bits 2-3 the angle index, bit 4 negates
// the angle, bit 5 rotates about the current matrix's row of that axis.
std::uint32_t invertRotationSequence(std::uint32_t code);

struct mat3 {
    float m[9];

    static const mat3 kIdentity;

    float& at(int r, int c) { return m[3 * r + c]; }
    float at(int r, int c) const { return m[3 * r + c]; }
    vec3 column(int c) const { return vec3{m[c], m[3 + c], m[6 + c]}; }
    vec3 row(int r) const { return vec3{m[3 * r], m[3 * r + 1], m[3 * r + 2]}; }
    void setColumn(int c, const vec3& v) {
        m[c] = v.x;
        m[3 + c] = v.y;
        m[6 + c] = v.z;
    }
    void setColumns(const vec3& x, const vec3& y, const vec3& z) {
        setColumn(0, x);
        setColumn(1, y);
        setColumn(2, z);
    }
    void setIdentity() { *this = kIdentity; }

    // By expansion along the first row.
    float determinant() const;
    // The determinant expanded along the third row is below 0: the matrix
    // mirrors.
    bool hasNegativeDeterminant() const;
    // out = adjugate / determinant; false, out untouched, when the
    // determinant is exactly 0.
    bool invert(mat3& out) const;
    // The cofactor matrix, not transposed.
    void getAdjoint(mat3& out) const;

    mat3& operator+=(const mat3& b);
    mat3& operator-=(const mat3& b);
    void transpose();

    bool isIdentity() const;
    bool equals(const mat3& b) const;
    // A difference equal to the tolerance still counts as equal.
    bool nearlyEquals(const mat3& b, float tolerance) const;

    void setRotationX(double a);
    void setRotationY(double a);
    void setRotationZ(double a);
    void setRotationXSinCos(double s, double c);
    void setRotationYSinCos(double s, double c);
    void setRotationZSinCos(double s, double c);
    // About a unit axis u: c·I + (1 − c)·u·uᵀ + s·[u]×.
    void setAxisAngle(const vec3& axis, double a);
    void setAxisAngleSinCos(const vec3& axis, double s, double c);
    // Rz(a1) · Ry(−a2) · Rz(a0), and its transpose.
    void setEuler(const EulerSinCos& e);
    void setEulerTransposed(const EulerSinCos& e);
    void setRotationSequence(std::uint32_t code, const EulerSinCos& e);
    void setRotationSequenceInverse(std::uint32_t code, const EulerSinCos& e);
    // The column of `axis` (0-2) becomes the unit direction, the others a
    // right-handed frame with one horizontal axis; any other axis gives the
    // zero matrix.
    void setAxisDirection(const vec3& dir, int axis);

    void transform(vec3& out, const vec3& v) const {
        // All of it read before anything is stored: out may alias either.
        const float vx = v.x, vy = v.y, vz = v.z;
        const float x = m[0] * vx + m[1] * vy + m[2] * vz;
        const float y = m[3] * vx + m[4] * vy + m[5] * vz;
        const float z = m[6] * vx + m[7] * vy + m[8] * vz;
        out.x = x;
        out.y = y;
        out.z = z;
    }
    void transformInPlace(vec3& v) const { transform(v, v); }
    void transformD(vec3d& out, const vec3d& v) const;
    void transformInPlaceD(vec3d& v) const { transformD(v, v); }
    // The upper-left 2x2 block times (x, y).
    void transform2D(vec3& out, const vec3& v) const;
    void transform2DInPlace(vec3& v) const { transform2D(v, v); }
    void transform2D(vec3d& out, const vec3d& v) const;
    void transform2DInPlace(vec3d& v) const { transform2D(v, v); }
    void transformPairInPlace(segment3& pair) const;
    void transformPairInPlace(segment3d& pair) const;
    // M times the normalised direction, kept of unit length with its z; a
    // zero direction gives (0, 0, 1).
    void rotateUnitDirection(vec3& out, const vec3& dir) const;

    // The scale along each axis, and the row lengths.
    void getColumnLengths(vec3& out) const;
    void getRowLengths(vec3& out) const;
};
static_assert(sizeof(mat3) == 36);

inline bool mat3::invert(mat3& out) const {
    // The cofactors written out: this is on the per-frame path.
    const float c00 = m[4] * m[8] - m[5] * m[7], c01 = m[5] * m[6] - m[3] * m[8], c02 = m[3] * m[7] - m[4] * m[6];
    const float d = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (d == 0) return false;
    const float inv = 1.0f / d;
    const mat3 r{{c00 * inv, (m[2] * m[7] - m[1] * m[8]) * inv, (m[1] * m[5] - m[2] * m[4]) * inv,  //
                  c01 * inv, (m[0] * m[8] - m[2] * m[6]) * inv, (m[2] * m[3] - m[0] * m[5]) * inv,  //
                  c02 * inv, (m[1] * m[6] - m[0] * m[7]) * inv, (m[0] * m[4] - m[1] * m[3]) * inv}};
    out = r;
    return true;
}

namespace mat3lanes {

// Lane n of v in all four lanes.
template <int n>
inline __m128 spread(__m128 v) {
    return _mm_shuffle_ps(v, v, n * 0x55);
}

}  // namespace mat3lanes

// out = a·b (row i of out = row i of a times b). Each row of out is a sum
// of b's rows weighted by row i of a, (a(i,0)·b(0) + a(i,1)·b(1)) +
// a(i,2)·b(2), four lanes at a time: every element the scalar sums in
// their order.
inline void mat3MultiplyRowMajor(mat3& out, const mat3& a, const mat3& b) {
    using mat3lanes::spread;
    // Everything read before anything is stored: out may alias a or b. No
    // load or store reaches past the ninth element.
    const __m128 b0 = _mm_loadu_ps(b.m), b1 = _mm_loadu_ps(b.m + 3);
    const __m128 b2 = _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(b.m + 6)),
                                    _mm_load_ss(b.m + 8));
    const __m128 a0 = _mm_loadu_ps(a.m), a4 = _mm_loadu_ps(a.m + 4), a8 = _mm_load_ss(a.m + 8);
    auto row = [&](__m128 x, __m128 y, __m128 z) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, b0), _mm_mul_ps(y, b1)), _mm_mul_ps(z, b2));
    };
    const __m128 r0 = row(spread<0>(a0), spread<1>(a0), spread<2>(a0));
    const __m128 r1 = row(spread<3>(a0), spread<0>(a4), spread<1>(a4));
    const __m128 r2 = row(spread<2>(a4), spread<3>(a4), spread<0>(a8));
    // A row's fourth lane is overwritten by the next row.
    _mm_storeu_ps(out.m, r0);
    _mm_storeu_ps(out.m + 3, r1);
    _mm_storel_pi(reinterpret_cast<__m64*>(out.m + 6), r2);
    _mm_store_ss(out.m + 8, _mm_movehl_ps(r2, r2));
}

// The module-wide product routine, which every product of the game module
// goes through, so that another routine can be put in its place.
extern void (*mat3MultiplyRoutine)(mat3& out, const mat3& a, const mat3& b);

// out = a·b through the routine in place; the plain routine is inlined.
inline void mat3Multiply(mat3& out, const mat3& a, const mat3& b) {
    if (mat3MultiplyRoutine == &mat3MultiplyRowMajor)
        mat3MultiplyRowMajor(out, a, b);
    else
        mat3MultiplyRoutine(out, a, b);
}
