#include "tvx/models/puppet_controller.h"

#include <algorithm>
#include <bit>

#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/tools.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/framework/world_binding.h"
#include "tvx/models/joint_pose_ops.h"
#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_saved_game.h"
#include "vorn2/wire_world.h"

// ---- the joint control

qx_PuppetJointController::qx_PuppetJointController(qx_PuppetController* owner, qx_Joint* joint,
                                                   const PuppetCurve& curve)
    : qx_JointControl(owner, joint), curve_(curve), owner_(owner) {
    if (owner_ && owner_->engine) u_Refcount_ref(owner_->engine);
    if (joint) joint->setDriven(true);
    std::sort(curve_.begin(), curve_.end());
    setPriority(kPriority);
}

qx_PuppetJointController::~qx_PuppetJointController() {
    if (qx_PuppetController* o = std::exchange(owner_, nullptr); o && o->engine) u_Refcount_deref(o->engine);
}

float qx_PuppetJointController::evaluate() const {
    if (curve_.empty()) return 0.0f;
    const float x = (owner_ ? owner_->input : 0.0f) * 100.0f;
    // A: the last point at or below x; B: the first above it.
    auto b = std::find_if(curve_.begin(), curve_.end(), [x](const auto& p) { return float(p.first) > x; });
    if (b == curve_.begin()) return float(b->second) * 0.01f;
    auto a = b - 1;
    if (b == curve_.end()) return float(a->second) * 0.01f;
    return Tools::remap(x, float(a->first), float(b->first), float(a->second), float(b->second), false) * 0.01f;
}

void qx_PuppetJointController::apply(qx_Joint* joint, qx_ModelVersion*, const u_Time& time, ScaledJointPose& out) {
    // A joint without a curve is left as it is.
    if (!joint || !owner_ || curve_.empty()) {
        out.weight = 0;
        return;
    }
    owner_->ageTo(time);
    const TransformPair& base = joint->base();
    jointpose::fromMatrix(out, base.forward.data());
    out.scale = vec3{1, 1, 1};
    out.updateScaledFlag();
    // The first pose of this frame starts from the base transform.
    qx_Model* model = joint->owner();
    wire_World* world = model ? model->getWorld() : nullptr;
    if (world && world->engine && int64_t(wire_World_getFrameCount(world->world())) > int64_t(joint->poseFrame()))
        joint->restoreBase();
    const float angle = evaluate();
    // The model's x axis in the frame of the joint's parent.
    vec3 axis{1, 0, 0}, turned;
    if (CSystem* root = joint->root()) root->world().forward.rotation.transform(turned, axis), axis = turned;
    if (CSystem* parent = joint->parent()) parent->world().reverse.rotation.transform(turned, axis), axis = turned;
    mat3 r, m;
    r.setAxisAngle(axis, double(angle));
    mat3Multiply(m, r, base.forward.rotation);
    out.q.fromMatrix(m);
    out.weight = 1.0f;
    out.event = 0;
}

void qx_PuppetJointController::save(wire_SavedGame* saver) {
    qx_JointControl::save(saver);
    if (!saver) return;
    std::vector<char> bytes(5 + curve_.size() * 10);
    char* cursor = bytes.data();
    writeVarUint(&cursor, uint32_t(curve_.size()));
    for (const auto& [key, value] : curve_) {
        writeSignedVarint32(&cursor, key);
        writeSignedVarint32(&cursor, value);
    }
    wire_GameSaver_beginChunk(saver->saved(), 0);
    saver->write(bytes.data(), int(cursor - bytes.data()));
    wire_GameSaver_endChunk(saver->saved(), 0);
}

bool qx_PuppetJointController::load(wire_SavedGame* loader, int phase) {
    if (!qx_JointControl::load(loader, phase)) return false;
    if (phase != 1 || !loader) return true;
    char* begin = nullptr;
    const char* end = nullptr;
    if (!wire_GameLoader_readChunk_rpchar_crpchar(loader->saved(), &begin, &end) || !begin || end < begin)
        return false;
    const char* cursor = begin;
    uint32_t count = 0;
    if (!readVarUint(&cursor, end, count) || count > uint32_t(end - cursor) / 2) return false;
    curve_.clear();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t key = 0, value = 0;
        if (!readSignedVarint32(&cursor, end, key) || !readSignedVarint32(&cursor, end, value)) return false;
        curve_.emplace_back(key, value);
    }
    std::sort(curve_.begin(), curve_.end());
    return true;
}

// ---- the controller

qx_PuppetController::qx_PuppetController(qx_Model* model, bool makeVersion) : qx_Controller(false) {
    setModel(model);
    if (makeVersion && isBound()) finishConstruction(new qx_PuppetControllerVersion(this), false);
}

qx_PuppetController::qx_PuppetController(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_Controller(cursor, end, fromSave, false) {
    if (!streamRead()) return;
    if (fromSave) {
        if (end - *cursor < 4) return;
        uint32_t u = 0;
        for (int b = 0; b < 4; ++b) u |= uint32_t(uint8_t(*(*cursor)++)) << (8 * b);
        input = std::bit_cast<float>(u);
    }
    if (!makeVersion) return;
    finishConstruction(fromSave ? new qx_PuppetControllerVersion(this, cursor, end)
                                : new qx_PuppetControllerVersion(this, 0.0f, cursor, end),
                       fromSave);
}

int qx_PuppetController::getTypeId() { return kClassPuppetController; }

void qx_PuppetController::ageTo(const u_Time& time) {
    wire_Object::ageTo(time);
    if (!getModel() && !isDead()) destroy();
}

qx_JointControl* qx_PuppetController::createJointControl(qx_Joint* joint) {
    return new qx_PuppetJointController(this, joint, {});
}

void qx_PuppetController::addPuppetJoint(const char* jointName, const PuppetCurve& curve) {
    qx_Model* model = getModel();
    ModelJoint* root = model ? model->rootJoint() : nullptr;
    auto* joint = dynamic_cast<qx_Joint*>(root && jointName ? root->findByName(jointName) : nullptr);
    if (joint) joint->addJointControl(new qx_PuppetJointController(this, joint, curve));
}

int qx_PuppetController::_saveFixupCount() { return qx_Controller::_saveFixupCount(); }
int qx_PuppetController::_saveSerializeLength() { return qx_Controller::_saveSerializeLength() + 4; }

bool qx_PuppetController::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_Controller::_saveSerialize(cursor, fixups)) return false;
    const uint32_t u = std::bit_cast<uint32_t>(input);
    for (int b = 0; b < 4; ++b) *(*cursor)++ = char(uint8_t(u >> (8 * b)));
    return true;
}

wire_Object* createPuppetControllerObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_PuppetController>(cursor, end, fromSave);
}
