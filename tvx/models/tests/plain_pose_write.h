#pragma once
// The plain arithmetic a model's frame must match bit for bit when it blends
// a joint's controls and writes the pose.
#include <cmath>
#include <vector>

#include "tvx/framework/transform.h"
#include "tvx/models/joint_pose_ops.h"
#include "tvx/models/model_joint.h"

// Writes onto `joint` the blend of the poses that count (weight 0.0001 or
// more), accumulated in order and normalised when more than one, as a pose
// write sets it: the rotation's columns scaled, set through setLocal, rigid
// unless scaled. False, the joint untouched, when none counts.
inline bool writePlainBlend(ModelJoint& joint, const std::vector<ScaledJointPose>& poses) {
    ScaledJointPose blend;
    int32_t counted = 0;
    for (const ScaledJointPose& pose : poses) {
        if (pose.weight < 0.0001f) continue;
        if (counted++ == 0)
            blend = pose;
        else
            jointpose::accumulate(blend, pose);
    }
    if (counted == 0) return false;
    const Quaternion q = blend.q;
    const double length = std::sqrt(q.dot(q));
    if (counted > 1 && length > 0)
        blend.q = Quaternion{float(q.x / length), float(q.y / length), float(q.z / length), float(q.w / length)};
    Transform local;
    blend.q.toMatrix(local.rotation);
    for (int row = 0; row < 3; ++row) {
        local.rotation.m[row * 3 + 0] *= blend.scale.x;
        local.rotation.m[row * 3 + 1] *= blend.scale.y;
        local.rotation.m[row * 3 + 2] *= blend.scale.z;
    }
    local.position = blend.position;
    joint.CSystem::setLocal(local, !(blend.flags & ScaledJointPose::kScaled));
    return true;
}
