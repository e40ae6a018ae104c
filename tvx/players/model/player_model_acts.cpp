// The player model's acts, its voice slot and its posing at the end of an
// animation.
#include "tvx/models/animation.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_type.h"
#include "tvx/players/model/player_model.h"

void tvx_PlayerModel::poseAtAnimEnd(const char* name, std::vector<SavedPose>* saved) {
    qx_ModelType* type = modelType();
    if (!type || !name || !*name) return;
    const Animation* animation = type->animations().get(type->animations().find(name, true));
    if (!animation) return;
    for (const auto& track : animation->tracks) {
        if (!track || track->keys.empty()) continue;
        ModelJoint* joint = findJoint(track->name.c_str());
        if (!joint) continue;
        if (saved) {
            SavedPose before{joint, JointPose()};
            joint->getPose(before.pose);
            saved->push_back(before);
        }
        JointPose last;
        jointpose::fromKey(last, joint->rotationCode(), track->keys.back());
        joint->setRigidPose(last);
    }
}

void tvx_PlayerModel::restoreJointPoses(const std::vector<SavedPose>& saved) {
    for (const SavedPose& s : saved)
        if (s.joint) s.joint->setRigidPose(s.pose);
}
