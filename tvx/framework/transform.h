#pragma once
// A 3x4 transform is a rotation followed by a position: a point p of a
// frame maps to R·p + t in its parent. A transform pair is the forward
// transform followed by its reverse, 24 floats in one block.
#include <cstddef>

#include "tvx/framework/mat3.h"

struct Transform {
    mat3 rotation;
    vec3 position;

    static const Transform kIdentity;

    void apply(vec3& out, const vec3& p) const {
        vec3 r;
        rotation.transform(r, p);
        out.set(r.x + position.x, r.y + position.y, r.z + position.z);
    }
    const float* data() const { return rotation.m; }
    float* data() { return rotation.m; }
};
static_assert(sizeof(Transform) == 48 && offsetof(Transform, position) == 36);

struct TransformPair {
    Transform forward;
    Transform reverse;

    static const TransformPair kIdentity;

    const float* data() const { return forward.rotation.m; }
};
static_assert(sizeof(TransformPair) == 96);

// out = a ∘ b (b first): R = Ra·Rb, t = Ra·tb + ta; out may be a or b.
inline void composeTransforms(Transform& out, const Transform& a, const Transform& b) {
    if (mat3MultiplyRoutine != &mat3MultiplyRowMajor) {
        vec3 t;
        a.apply(t, b.position);
        mat3MultiplyRoutine(out.rotation, a.rotation, b.rotation);
        out.position = t;
        return;
    }
    // The plain product with b's position as a fourth column: row i of the
    // 3x4 result is b's rows (rotation row and position element) weighted
    // by row i of Ra, so each lane sums as mat3MultiplyRowMajor and
    // Transform::apply do, in their order; ta is added last.
    using mat3lanes::spread;
    const float* f = b.data();  // twelve floats: rotation, then position
    const float* g = a.data();
    // Everything read before anything is stored: out may alias a or b.
    const __m128 f0 = _mm_loadu_ps(f), f3 = _mm_loadu_ps(f + 3), f6 = _mm_loadu_ps(f + 6), f8 = _mm_loadu_ps(f + 8);
    const __m128 b0 = _mm_shuffle_ps(f0, _mm_shuffle_ps(f0, f6, _MM_SHUFFLE(3, 3, 2, 2)), _MM_SHUFFLE(2, 0, 1, 0));
    const __m128 b1 = _mm_shuffle_ps(f3, _mm_shuffle_ps(f3, f8, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(2, 0, 1, 0));
    const __m128 b2 = _mm_shuffle_ps(f6, f8, _MM_SHUFFLE(3, 0, 1, 0));
    const __m128 a0 = _mm_loadu_ps(g), a4 = _mm_loadu_ps(g + 4), a8 = _mm_loadu_ps(g + 8);  // a8: Ra(2,2), ta
    auto row = [&](__m128 x, __m128 y, __m128 z) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, b0), _mm_mul_ps(y, b1)), _mm_mul_ps(z, b2));
    };
    const __m128 r0 = row(spread<0>(a0), spread<1>(a0), spread<2>(a0));
    const __m128 r1 = row(spread<3>(a0), spread<0>(a4), spread<1>(a4));
    const __m128 r2 = row(spread<2>(a4), spread<3>(a4), spread<0>(a8));
    const __m128 fourth = _mm_shuffle_ps(_mm_shuffle_ps(r0, r1, _MM_SHUFFLE(3, 3, 3, 3)), r2, _MM_SHUFFLE(3, 3, 2, 0));
    const __m128 t = _mm_add_ps(fourth, _mm_shuffle_ps(a8, a8, _MM_SHUFFLE(3, 3, 2, 1)));
    // Each row's fourth lane is overwritten by what follows it.
    float* o = out.data();
    _mm_storeu_ps(o, r0);
    _mm_storeu_ps(o + 3, r1);
    _mm_storeu_ps(o + 6, r2);
    _mm_storel_pi(reinterpret_cast<__m64*>(o + 9), t);
    _mm_store_ss(o + 11, _mm_movehl_ps(t, t));
}

// The reverse of a forward transform: Rr = Rᵀ when the rotation is
// orthonormal, else its inverse; tr = −(Rr·t). False, with `out`
// untouched, when the rotation is singular. out may be forward.
inline bool reverseTransform(Transform& out, const Transform& forward, bool orthonormal) {
    const float* m = forward.rotation.m;
    mat3 r;
    if (orthonormal)
        r = mat3{{m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}};
    else if (!forward.rotation.invert(r))
        return false;
    const vec3 p = forward.position;
    out.rotation = r;
    out.position.set(-(r.m[0] * p.x + r.m[1] * p.y + r.m[2] * p.z), -(r.m[3] * p.x + r.m[4] * p.y + r.m[5] * p.z),
                     -(r.m[6] * p.x + r.m[7] * p.y + r.m[8] * p.z));
    return true;
}
