#pragma once
// A 3x4 transform is a rotation followed by a position: a point p of a
// frame maps to R·p + t in its parent. A transform pair is the forward
// transform followed by its reverse, 24 floats in one block.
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
};
static_assert(sizeof(Transform) == 48);

struct TransformPair {
    Transform forward;
    Transform reverse;

    static const TransformPair kIdentity;

    const float* data() const { return forward.rotation.m; }
};
static_assert(sizeof(TransformPair) == 96);

// out = a ∘ b (b first): R = Ra·Rb, t = Ra·tb + ta; out may be a or b.
inline void composeTransforms(Transform& out, const Transform& a, const Transform& b) {
    vec3 t;
    a.apply(t, b.position);
    mat3Multiply(out.rotation, a.rotation, b.rotation);
    out.position = t;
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
