// A model's joint queries: by name, by id, by mesh index, nearest to a
// point, world transforms, typed joints and waypoint links.
#include <limits>

#include "tvx/framework/tools.h"
#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"

// Answers questions about a model's joint tree by walking it from rootJoint_, or from a joint the
// caller passes in. Name searches go through ModelJoint::findByName, while the id, mesh and
// nearest-joint searches cast each node, since a tree node need not be a qx_Joint. A search
// without a match gives a null pointer, and the transform queries build on those searches and
// report false instead.
ModelJoint* qx_Model::findJoint(const char* name) const {
    return rootJoint_ && name ? rootJoint_->findByName(name) : nullptr;
}

qx_Joint* qx_Model::findJointById(int32_t id) const {
    if (id < 0 || !rootJoint_) return nullptr;
    // Children are in ascending id order, so the search descends into the
    // last child whose id is not past the one sought.
    CSystem* at = rootJoint_;
    while (at) {
        auto* joint = dynamic_cast<qx_Joint*>(at);
        if (joint && joint->id() == id) return joint;
        const CSystemList& children = at->children();
        if (children.count() == 0) return nullptr;
        // The first child is taken without looking at its id, so an id that is missing ends in
        // null at a leaf. With children 1, 4 and 9 and 6 sought, 4 is kept, 9 stops the scan and
        // the search goes on below 4.
        CSystem* next = children.at(0);
        for (int32_t i = 1; i < children.count(); ++i) {
            auto* child = dynamic_cast<qx_Joint*>(children.at(i));
            if (!child || child->id() > id) break;
            next = children.at(i);
        }
        at = next;
    }
    return nullptr;
}

namespace {

// Depth first, the node before its children, so the first match in that order wins if two joints
// share an index. The node must not be null.
ModelJoint* meshJointBelow(CSystem* node, int32_t meshIndex) {
    auto* joint = dynamic_cast<ModelJoint*>(node);
    if (joint && joint->isJointType(qx_Joint::kMesh)) {
        auto* mesh = dynamic_cast<qx_MeshJoint*>(joint);
        if (mesh && mesh->meshIndex() == meshIndex) return joint;
    }
    const CSystemList& children = node->children();
    for (int32_t i = 0; i < children.count(); ++i)
        if (ModelJoint* found = meshJointBelow(children.at(i), meshIndex)) return found;
    return nullptr;
}

// Appends without clearing the list. A node that is not a qx_Joint is left out, but its children
// are still visited.
void collectBelow(CSystem* node, std::vector<qx_Joint*>& out) {
    if (auto* joint = dynamic_cast<qx_Joint*>(node)) out.push_back(joint);
    const CSystemList& children = node->children();
    for (int32_t i = 0; i < children.count(); ++i) collectBelow(children.at(i), out);
}

bool worldTransformOf(ModelJoint* joint, Quaternion& rotation, vec3& position) {
    if (!joint) return false;
    const TransformPair& world = joint->world();
    rotation.fromMatrix(world.forward.rotation);
    position = world.forward.position;
    return true;
}

}  // namespace

ModelJoint* qx_Model::findMeshJoint(int32_t meshIndex) const {
    return meshIndex >= 0 && rootJoint_ ? meshJointBelow(rootJoint_, meshIndex) : nullptr;
}

void qx_Model::collectTypedJoints(ModelJoint* joint, std::vector<qx_Joint*>& out) {
    if (joint) collectBelow(joint, out);
}

qx_Joint* qx_Model::findNearestJoint(const vec3& point) const {
    std::vector<qx_Joint*> joints;
    collectTypedJoints(rootJoint_, joints);
    qx_Joint* best = nullptr;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (qx_Joint* j : joints) {
        const vec3& p = j->world().forward.position;
        const float dx = p.x - point.x, dy = p.y - point.y, dz = p.z - point.z;
        // Squared distance orders joints as the true distance would, without a root: an offset of
        // (1, 2, 2) gives 9.
        const float d = dx * dx + dy * dy + dz * dz;
        // The strict comparison keeps the earlier joint on a tie.
        if (!best || d < bestDistance) {
            best = j;
            bestDistance = d;
        }
    }
    return best;
}

bool qx_Model::getRootWorldTransform(Quaternion& rotation, vec3& position) const {
    return worldTransformOf(rootJoint_, rotation, position);
}

bool qx_Model::getJointWorldTransform(const char* name, Quaternion& rotation, vec3& position) const {
    return worldTransformOf(findJoint(name), rotation, position);
}

// When no joint has the name, out keeps what the caller had in it.
void qx_Model::localPoseToWorldAtJoint(const char* name, const JointPose& pose, JointPose& out) const {
    if (ModelJoint* joint = findJoint(name)) Tools::localPoseToWorld(*joint, pose, out);
}

int32_t qx_Model::numWaypointLinks(ModelJoint* joint) {
    auto* waypoint = dynamic_cast<qx_WaypointJoint*>(joint);
    // The reported type must agree with the cast. -1 means not a waypoint, which a caller can tell
    // from a waypoint with 0 links.
    return waypoint && waypoint->getJointType() == qx_Joint::kWaypoint ? waypoint->numLinks() : -1;
}

qx_Joint* qx_Model::getWaypointLink(ModelJoint* joint, int32_t i) {
    auto* waypoint = dynamic_cast<qx_WaypointJoint*>(joint);
    return waypoint && waypoint->getJointType() == qx_Joint::kWaypoint ? waypoint->getLink(i) : nullptr;
}
