#include "tvx/framework/transform.h"

// Spelt out, so that both are constant-initialised before any other code
// of the module runs.
const Transform Transform::kIdentity{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}};
const TransformPair TransformPair::kIdentity{{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}},
                                             {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}}};

void composeTransforms(Transform& out, const Transform& a, const Transform& b) {
    vec3 t;
    a.apply(t, b.position);
    mat3Multiply(out.rotation, a.rotation, b.rotation);
    out.position = t;
}

bool reverseTransform(Transform& out, const Transform& forward, bool orthonormal) {
    mat3 r;
    if (orthonormal) {
        r = forward.rotation;
        r.transpose();
    } else if (!forward.rotation.invert(r)) {
        return false;
    }
    vec3 t;
    r.transform(t, forward.position);
    out.rotation = r;
    out.position.set(-t.x, -t.y, -t.z);
    return true;
}
