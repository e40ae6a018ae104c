#include "tvx/models/model_joint.h"

#include <cstring>

namespace {

// The rotation of a unit quaternion.
mat3 rotationOf(const Quaternion& q) {
    mat3 r;
    q.toMatrix(r);
    return r;
}

void scaleColumns(mat3& r, const vec3& s) {
    for (int row = 0; row < 3; ++row) {
        r.m[row * 3 + 0] *= s.x;
        r.m[row * 3 + 1] *= s.y;
        r.m[row * 3 + 2] *= s.z;
    }
}

}  // namespace

ModelJoint::ModelJoint() { resetBase(); }

ModelJoint::~ModelJoint() { ++deletions_; }

ModelJoint::ModelJoint(uint32_t flags, uint32_t rotationCode, const float base[12]) {
    resetBase();
    jointFlags_ = flags & ~kDriven;
    rotationCode_ = rotationCode;
    Transform forward;
    std::memcpy(forward.rotation.m, base, 9 * sizeof(float));
    forward.position = vec3{base[9], base[10], base[11]};
    setBase(forward);
}

ModelJoint::ModelJoint(uint32_t flags, uint32_t rotationCode, const vec3& angles, const vec3& scale,
                       const vec3& position) {
    resetBase();
    jointFlags_ = flags & ~kDriven;
    rotationCode_ = rotationCode;
    Transform forward;
    forward.rotation.setRotationSequence(rotationCode, EulerSinCos(angles.x, angles.y, angles.z));
    scaleColumns(forward.rotation, scale);
    forward.position = position;
    setBase(forward);
}

void ModelJoint::setBase(const Transform& forward) {
    base_.forward = forward;
    if (!reverseTransform(base_.reverse, forward, false)) base_.reverse = Transform::kIdentity;
}

void ModelJoint::reset() {
    CSystem::reset();
    resetBase();
}

void ModelJoint::resetBase() {
    rotationCode_ = kDefaultRotationCode;
    base_ = TransformPair::kIdentity;
    restoreBase();
}

void ModelJoint::setRigidPose(const JointPose& pose) { setLocalRigid(rotationOf(pose.q), pose.position); }

void ModelJoint::setScaledPose(const ScaledJointPose& pose) { writeScaledPose(pose); }

void ModelJoint::getPose(JointPose& out) {
    out.q.fromMatrix(local_.forward.rotation);
    out.position = local_.forward.position;
    out.weight = 1.0f;
    out.event = 0;
}

const RefString& ModelJoint::setName(const char* text) {
    name_ = RefString(text ? text : "");
    return name_;
}

void ModelJoint::captureBase() {
    world();
    base_ = local();
}

void ModelJoint::applyTransformTree() {
    applyTransform();
    for (int32_t i = 0; i < children_.count(); ++i) static_cast<ModelJoint*>(children_.at(i))->applyTransformTree();
}

ModelJoint* ModelJoint::findByName(const char* text) {
    if (!text) return nullptr;
    if (std::strcmp(name_.c_str(), text) == 0) return this;
    for (int32_t i = 0; i < children_.count(); ++i)
        if (ModelJoint* found = static_cast<ModelJoint*>(children_.at(i))->findByName(text)) return found;
    return nullptr;
}

int32_t ModelJoint::collectByName(std::vector<ModelJoint*>& out, const char* text) {
    if (text && std::strcmp(name_.c_str(), text) == 0) out.push_back(this);
    for (int32_t i = 0; i < children_.count(); ++i) static_cast<ModelJoint*>(children_.at(i))->collectByName(out, text);
    return int32_t(out.size());
}

int32_t ModelJoint::collectByType(std::vector<ModelJoint*>& out, int32_t code) {
    if (isJointType(code)) out.push_back(this);
    for (int32_t i = 0; i < children_.count(); ++i) static_cast<ModelJoint*>(children_.at(i))->collectByType(out, code);
    return int32_t(out.size());
}

void ModelJoint::worldToLocalPose(JointPose& out, const Quaternion& rotation, const vec3& position) {
    const Transform& reverse = world().reverse;
    float m[12];
    mat3 r;
    mat3Multiply(r, reverse.rotation, rotationOf(rotation));
    vec3 t;
    reverse.apply(t, position);
    std::memcpy(m, r.m, sizeof r.m);
    m[9] = t.x;
    m[10] = t.y;
    m[11] = t.z;
    jointpose::fromMatrix(out, m);
}

bool ModelJoint::pruneTree(const std::function<bool(ModelJoint*)>& predicate) {
    for (int32_t i = children_.count() - 1; i >= 0; --i) {
        auto* child = static_cast<ModelJoint*>(children_.at(i));
        if (child->pruneTree(predicate)) {
            child->setParent(nullptr, nullptr);
            delete child;
        }
    }
    return children_.count() == 0 && parent_ && predicate && predicate(this);
}

void ModelJoint::deleteTree(ModelJoint* root) {
    if (!root) return;
    // Children first, from the last, so that no joint outlives its parent.
    for (int32_t i = root->children_.count() - 1; i >= 0; --i) {
        auto* child = static_cast<ModelJoint*>(root->children_.at(i));
        child->setParent(nullptr, nullptr);
        deleteTree(child);
    }
    root->setParent(nullptr, nullptr);
    delete root;
}

ModelMeshJoint::ModelMeshJoint(GeometryRef* geometry) : geometry_(geometry) {
    if (geometry_) jointFlags_ |= kDriven;
}

ModelMeshJoint::ModelMeshJoint(GeometryRef* geometry, uint32_t flags, uint32_t rotationCode, const float base[12])
    : ModelJoint(flags, rotationCode, base), geometry_(geometry) {
    if (geometry_) jointFlags_ |= kDriven;
}

void ModelMeshJoint::applyTransform() {
    if (!geometry_) return;
    const TransformPair& w = world();
    Geometry_SetTransform(geometry_, w.forward.data(), w.reverse.data());
}
