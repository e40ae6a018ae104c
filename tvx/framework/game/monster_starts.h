#pragma once
// The points where a level's computer-controlled opponents start: the
// monster-start joints of its scene model's joint tree.
#include <vector>

class ModelJoint;
class qx_MonsterStartJoint;

// Appends the monster starts of the tree below and including `joint`,
// depth first, each joint before its children, children in order.
void collectMonsterStartJoints(ModelJoint* joint, std::vector<qx_MonsterStartJoint*>& list);
