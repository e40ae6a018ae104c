#include "tvx/framework/game/monster_starts.h"

#include "tvx/models/typed_joint.h"

void collectMonsterStartJoints(ModelJoint* joint, std::vector<qx_MonsterStartJoint*>& list) {
    if (!joint) return;
    if (auto* start = dynamic_cast<qx_MonsterStartJoint*>(joint)) list.push_back(start);
    const CSystemList& children = joint->children();
    for (int32_t i = 0; i < children.count(); ++i)
        collectMonsterStartJoints(static_cast<ModelJoint*>(children.at(i)), list);
}
