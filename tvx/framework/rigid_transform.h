#pragma once
// Rigid transforms applied to engine geometry by the room and collision
// code: a rotation, a translation and the inverse rotation kept beside them;
// point, normal and plane lists carried through one.
#include <vector>

#include "tvx/framework/mat3.h"
#include "tvx/framework/quaternion.h"
#include "tvx/framework/vec3.h"

struct RigidTransform {
    mat3 rotation;
    vec3 translation;
    mat3 inverseRotation;  // kept by the owner

    // The rotation of the pose's quaternion and its position; the inverse
    // rotation is the rotation's transpose.
    void setFromPose(const JointPose& pose);

    // p becomes R·p + t, in place.
    void transformPoints(std::vector<vec3>& points) const;
    void transformPoints(std::vector<vec3d>& points) const;
    // n becomes the transposed inverse rotation applied to n, scaled to
    // length 1 (a zero normal stays zero); `byRotation` uses the transposed
    // rotation itself.
    void transformNormals(const std::vector<vec3>& in, std::vector<vec3>& out, bool byRotation = false) const;
    // A plane (n, d) becomes (n', d') with n' its normal carried as above, the
    // point -d·n carried to p' and d' = -(n'·p').
    void transformPlaneList(const std::vector<plane3>& in, std::vector<plane3>& out) const;
};
