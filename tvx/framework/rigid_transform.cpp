/*
 * Builds a rigid transform from a pose and carries points, normals and planes through it. Points
 * are rotated and then translated, while normals are only turned and rescaled to length 1. Planes
 * combine both, so they need the rotation and its inverse to agree.
 */
#include "tvx/framework/rigid_transform.h"

namespace {

void transposed(const mat3& m, mat3& out) {
    out = m;
    out.transpose();
}

vec3 unitOrZero(vec3 v) {
    v.normalize();
    return v;
}

}  // namespace

void RigidTransform::setFromPose(const JointPose& pose) {
    pose.q.toMatrix(rotation);
    translation = pose.position;
    transposed(rotation, inverseRotation);
}

void RigidTransform::transformPoints(std::vector<vec3>& points) const {
    for (vec3& p : points) {
        vec3 r;
        rotation.transform(r, p);
        p.set(r.x + translation.x, r.y + translation.y, r.z + translation.z);
    }
}

void RigidTransform::transformPoints(std::vector<vec3d>& points) const {
    for (vec3d& p : points) {
        vec3d r;
        rotation.transformD(r, p);
        p.set(r.x + translation.x, r.y + translation.y, r.z + translation.z);
    }
}

void RigidTransform::transformNormals(const std::vector<vec3>& in, std::vector<vec3>& out, bool byRotation) const {
    mat3 m;
    // While the inverse is the rotation's transpose, the default matrix equals the rotation, and
    // byRotation turns normals the opposite way.
    transposed(byRotation ? rotation : inverseRotation, m);
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        vec3 n;
        m.transform(n, in[i]);
        out[i] = unitOrZero(n);
    }
}

void RigidTransform::transformPlaneList(const std::vector<plane3>& in, std::vector<plane3>& out) const {
    mat3 m;
    transposed(inverseRotation, m);
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const plane3& p = in[i];
        vec3 n;
        m.transform(n, p.normal());
        n = unitOrZero(n);
        // For a unit normal this point satisfies n·p + d = 0. Plane (0, 0, 1, -5) gives (0, 0, 5);
        // moved by (0, 0, 2) without turning, it yields d = -7.
        vec3 onPlane{-p.d * p.a, -p.d * p.b, -p.d * p.c};
        vec3 moved;
        rotation.transform(moved, onPlane);
        moved.set(moved.x + translation.x, moved.y + translation.y, moved.z + translation.z);
        float d = -(n.x * moved.x + n.y * moved.y + n.z * moved.z);
        out[i] = plane3{n.x, n.y, n.z, d};
    }
}
