#pragma once
// Named joint trees for the controllers' tests, built from joint records as
// a model folder holds them.
#include <vector>

#include "tvx/models/model.h"
#include "tvx/models/tests/joint_doubles.h"
#include "tvx/models/typed_joint.h"

struct NamedJoint {
    const char* name;
    JointSpec spec;
};

// Builds the tree of the named specs (in pre-order) and gives it to the
// model; the joints in record order.
inline std::vector<qx_Joint*> giveJoints(qx_Model* model, const std::vector<NamedJoint>& joints) {
    std::vector<JointSpec> specs;
    for (const NamedJoint& n : joints) specs.push_back(n.spec);
    const std::vector<uint8_t> bytes = jointFile(specs);
    JointBuild build;
    build.model = model;
    size_t at = 0;
    std::vector<qx_Joint*> all;
    qx_Joint* root = readJointTree(build, bytes, at, nullptr, all);
    for (size_t i = 0; i < all.size(); ++i) all[i]->setName(joints[i].name);
    model->setRootJoint(root);
    return all;
}

// A plain joint at a position of its parent, turned a quarter about z when
// asked, with that many children.
inline JointSpec jointAt(float x, float y, float z, int16_t children = 0, bool quarterTurn = false) {
    JointSpec s(-1);
    s.children = children;
    if (quarterTurn) {
        const float r[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
        for (int k = 0; k < 9; ++k) s.base[k] = r[k];
    }
    s.base[9] = x, s.base[10] = y, s.base[11] = z;
    return s;
}
