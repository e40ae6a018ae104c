#include "tvx/models/track_controller.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/joint_pose_ops.h"
#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"
#include "vorn2/geometry.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_saved_game.h"

uint32_t parseTrackOptions(const char* text) {
    static const struct {
        const char* name;
        uint32_t bits;
    } kNames[] = {{"lighting_level", kTrackLightingLevel}, {"hidden", kTrackHidden},
                  {"first_person", kTrackFirstPerson},     {"fwd_vel", kTrackForwardVelocity},
                  {"right_vel", kTrackRightVelocity},      {"up_vel", kTrackUpVelocity},
                  {"velocity", kTrackVelocity}};
    uint32_t mask = 0;
    if (!text) return 0;
    for (const char* p = text;;) {
        const char* bar = std::strchr(p, '|');
        std::string word(p, bar ? size_t(bar - p) : std::strlen(p));
        for (auto& n : kNames)
            if (word.size() == std::strlen(n.name) &&
                std::equal(word.begin(), word.end(), n.name,
                           [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); }))
                mask |= n.bits;
        if (!bar) break;
        p = bar + 1;
    }
    return mask;
}

namespace {

void weakHold(qx_Model*& field, qx_Model* model) {
    if (model && !model->engine) model = nullptr;
    if (model == field) return;
    if (model) u_Refcount_weakRef(model->engine);
    if (qx_Model* old = std::exchange(field, model)) u_Refcount_weakDeref(old->engine);
}

qx_Model* liveModel(qx_Model* model) { return model && !model->isDead() ? model : nullptr; }

bool isHidden(qx_Model* m) { return m->state() && (m->state()->state & qx_ModelVersion::kHidden) != 0; }

ModelJoint* jointOf(qx_Model* model, const char* name) {
    ModelJoint* root = model ? model->rootJoint() : nullptr;
    if (!root) return nullptr;
    ModelJoint* found = name && *name ? root->findByName(name) : nullptr;
    return found ? found : root;
}

// The id of a typed joint, -1 for none.
int32_t idOf(const ModelJoint* joint) {
    auto* typed = dynamic_cast<const qx_Joint*>(joint);
    return typed ? typed->id() : -1;
}

ModelJoint* jointById(qx_Model* model, int32_t id) {
    if (!model || id < 0 || !model->rootJoint()) return nullptr;
    CSystemList all;
    model->rootJoint()->collectTree(all);
    for (int32_t i = 0; i < all.count(); ++i)
        if (auto* j = dynamic_cast<qx_Joint*>(all.at(i)); j && j->id() == id) return j;
    return nullptr;
}

}  // namespace

// ---- the joint control

qx_TrackJointController::qx_TrackJointController(wire_Object* owner, qx_Joint* driven, ModelJoint* tracked,
                                                 qx_Model* targetModel, ModelJoint* target, int mode,
                                                 const mat3* rotationOffset, const vec3* positionOffset)
    : qx_JointControl(owner, driven), target_(target), tracked_(tracked), mode_(mode) {
    weakHold(targetModel_, targetModel);
    setPriority(kPriority);
    if (rotationOffset && std::memcmp(rotationOffset->m, mat3::kIdentity.m, sizeof rotationOffset->m) != 0) {
        hasRotationOffset_ = true;
        rotationOffset_ = *rotationOffset;
    }
    if (positionOffset && (positionOffset->x != 0 || positionOffset->y != 0 || positionOffset->z != 0)) {
        hasPositionOffset_ = true;
        positionOffset_ = *positionOffset;
    }
}

qx_TrackJointController::~qx_TrackJointController() { weakHold(targetModel_, nullptr); }

void qx_TrackJointController::apply(qx_Joint* joint, qx_ModelVersion*, const u_Time&, ScaledJointPose& out) {
    if (!liveModel(targetModel_) || !target_ || !joint) {
        out.weight = 0;
        return;
    }
    Transform frame = target_->world().forward;
    if (mode_ == 0) {
        if (CSystem* parent = joint->parent()) composeTransforms(frame, parent->world().reverse, frame);
    } else if (tracked_) {
        // The reverse of the tracked joint's place below the root of its
        // tree: each local reverse from the tracked joint up.
        Transform c = Transform::kIdentity;
        for (CSystem* j = tracked_; j && j != tracked_->root(); j = j->parent()) {
            j->world();  // up to date
            composeTransforms(c, c, j->local().reverse);
        }
        composeTransforms(frame, frame, c);
    }
    if (hasRotationOffset_) mat3Multiply(frame.rotation, frame.rotation, rotationOffset_);
    if (hasPositionOffset_) frame.apply(frame.position, positionOffset_);
    out.q.fromMatrix(frame.rotation);
    out.position = frame.position;
    out.scale = vec3{1, 1, 1};
    out.updateScaledFlag();
    out.weight = 1.0f;
    out.event = 0;
}

void qx_TrackJointController::save(wire_SavedGame* saver) {
    qx_JointControl::save(saver);
    if (!saver) return;
    wire_GameSaver(*saver).writePointer(liveModel(targetModel_));
    std::vector<char> bytes(10 + 3 + 48);
    char* cursor = bytes.data();
    writeSignedVarint32(&cursor, target_ ? idOf(target_) : -1);
    writeSignedVarint32(&cursor, tracked_ ? idOf(tracked_) : -1);
    *cursor++ = char(mode_);
    *cursor++ = hasRotationOffset_ ? 1 : 0;
    *cursor++ = hasPositionOffset_ ? 1 : 0;
    for (float v : rotationOffset_.m) writeFloat(&cursor, v);
    writeFloat(&cursor, positionOffset_.x);
    writeFloat(&cursor, positionOffset_.y);
    writeFloat(&cursor, positionOffset_.z);
    wire_GameSaver_beginChunk(saver->saved(), 0);
    saver->write(bytes.data(), int(cursor - bytes.data()));
    wire_GameSaver_endChunk(saver->saved(), 0);
}

bool qx_TrackJointController::load(wire_SavedGame* loader, int phase) {
    if (!qx_JointControl::load(loader, phase)) return false;
    if (!loader) return true;
    if (phase == 1) {
        u_RefPtr<wire_Object> model = wire_GameLoader(*loader).readObjectPointer();
        weakHold(targetModel_, dynamic_cast<qx_Model*>(model.get()));
        char* begin = nullptr;
        const char* end = nullptr;
        if (!wire_GameLoader_readChunk_rpchar_crpchar(loader->saved(), &begin, &end) || !begin || end < begin)
            return false;
        const char* cursor = begin;
        if (!readSignedVarint32(&cursor, end, savedTargetId_) || !readSignedVarint32(&cursor, end, savedTrackedId_) ||
            end - cursor < 3 + 48)
            return false;
        mode_ = uint8_t(*cursor++);
        hasRotationOffset_ = *cursor++ != 0;
        hasPositionOffset_ = *cursor++ != 0;
        for (float& v : rotationOffset_.m) readFloat(&cursor, end, v);
        readFloat(&cursor, end, positionOffset_.x);
        readFloat(&cursor, end, positionOffset_.y);
        readFloat(&cursor, end, positionOffset_.z);
        tracked_ = target_ = nullptr;
    } else if (phase == 2) {
        // Both joints are looked up once the models have pruned their trees
        // to the joints the saved game names: a joint found before that
        // could be pruned after.
        qx_Joint* driven = joint();
        tracked_ = jointById(driven ? driven->owner() : nullptr, savedTrackedId_);
        target_ = jointById(liveModel(targetModel_), savedTargetId_);
    }
    return true;
}

// ---- what both controllers share

qx_TrackingController::qx_TrackingController(qx_Model* model, qx_Model* target, uint32_t options)
    : qx_Controller(false), options_(options) {
    setModel(model);
    setTarget(target);
}

qx_TrackingController::qx_TrackingController(const char** cursor, const char* end, bool fromSave)
    : qx_Controller(cursor, end, fromSave, false) {}

qx_TrackingController::~qx_TrackingController() { setTarget(nullptr); }

void qx_TrackingController::setTarget(qx_Model* target) { weakHold(target_, target); }

qx_Model* qx_TrackingController::getTarget() {
    if (target_ && target_->isDead()) setTarget(nullptr);
    return target_;
}

void qx_TrackingController::noteStartState() {
    qx_Model* model = getModel();
    hiddenAtStart_ = (options_ & kTrackHidden) && model && isHidden(model);
    lightingAtStart_ = 0;
    if (options_ & kTrackLightingLevel) {
        if (model && model->mesh())
            lightingAtStart_ = v_Mesh_getLightingLevel(model->mesh());
        else
            options_ &= ~uint32_t(kTrackLightingLevel);
    }
}

qx_JointControl* qx_TrackingController::createJointControl(qx_Joint* joint) {
    return new qx_TrackJointController(this, joint, nullptr, nullptr, nullptr, 1, nullptr, nullptr);
}

void qx_TrackingController::ageTo(const u_Time& time) {
    wire_Object::ageTo(time);
    qx_Model* model = getModel();
    qx_Model* target = getTarget();
    if (!model || !target) {
        setTarget(nullptr);
        if (!isDead()) destroy();
        return;
    }
    // The target's joints are brought to this time first.
    u_RefPtr<wire_Object> self(this);
    target->ageTo(time);
    model = getModel();
    target = getTarget();
    if (isDead() || !model || !target) return;
    copyVelocity(model, target);
    if ((options_ & kTrackHidden) && isHidden(model) != isHidden(target)) model->setHidden(isHidden(target));
    if ((options_ & kTrackLightingLevel) && model->mesh() && target->mesh()) {
        const int32_t level = v_Mesh_getLightingLevel(target->mesh());
        if (v_Mesh_getLightingLevel(model->mesh()) != level) v_Mesh_setLightingLevel(model->mesh(), level);
    }
}

void qx_TrackingController::destroy() {
    if (isDead() || wire_Object_isDestroyed_const(object())) return;
    if (qx_Model* model = getModel()) {
        if ((options_ & kTrackHidden) && isHidden(model) != hiddenAtStart_) model->setHidden(hiddenAtStart_);
        if ((options_ & kTrackLightingLevel) && model->mesh()) v_Mesh_setLightingLevel(model->mesh(), lightingAtStart_);
    }
    setTarget(nullptr);
    wire_Object::destroy();
}

void qx_TrackingController::finalize() {
    setTarget(nullptr);
    qx_Controller::finalize();
}

int qx_TrackingController::savedLength() const {
    return kObjectRefBytes + signedVarint32Size(int32_t(options_)) + 1 + signedVarint32Size(lightingAtStart_) + 1;
}

void qx_TrackingController::saveTail(char** cursor) const {
    writeSignedVarint32(cursor, int32_t(options_));
    *(*cursor)++ = hiddenAtStart_ ? 1 : 0;
    writeSignedVarint32(cursor, lightingAtStart_);
    *(*cursor)++ = char(spare_);
}

bool qx_TrackingController::readTail(const char** cursor, const char* end) {
    int32_t options = 0;
    if (!readSignedVarint32(cursor, end, options) || *cursor >= end) return false;
    options_ = uint32_t(options);
    hiddenAtStart_ = *(*cursor)++ != 0;
    if (!readSignedVarint32(cursor, end, lightingAtStart_) || *cursor >= end) return false;
    spare_ = uint8_t(*(*cursor)++);
    return true;
}

// ---- the track controller

qx_TrackController::qx_TrackController(qx_Model* model, const char* jointName, qx_Model* target,
                                       const char* targetJointName, const mat3* rotationOffset,
                                       const vec3* positionOffset, uint32_t options, bool makeVersion)
    : qx_TrackingController(model, target, options) {
    if (rotationOffset) rotationOffset_ = *rotationOffset;
    if (positionOffset) positionOffset_ = *positionOffset;
    if (targetJointName && *targetJointName && model) {
        ModelJoint* tracked = jointOf(model, jointName);
        ModelJoint* targetJoint = jointOf(target, targetJointName);
        if (tracked && targetJoint) {
            const int mode = tracked->root() == tracked ? 0 : 1;
            ModelJoint* driven = mode == 0 ? tracked : model->rootJoint()->findByName("Root");
            if (auto* d = dynamic_cast<qx_Joint*>(driven)) {
                d->addJointControl(new qx_TrackJointController(this, d, tracked, target, targetJoint, mode,
                                                               &rotationOffset_, &positionOffset_));
                model->setAcceleration(vec3{0, 0, 0});
            }
        }
    }
    noteStartState();
    if (makeVersion && isBound()) finishConstruction(new qx_TrackControllerVersion(this), false);
}

qx_TrackController::qx_TrackController(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_TrackingController(cursor, end, fromSave) {
    if (!streamRead()) return;
    if (fromSave) {
        wire_Object* target = nullptr;
        if (!readObjectRef(cursor, end, target)) return;
        setTarget(dynamic_cast<qx_Model*>(target));
        for (float& v : rotationOffset_.m)
            if (!readFloat(cursor, end, v)) return;
        if (!readFloat(cursor, end, positionOffset_.x) || !readFloat(cursor, end, positionOffset_.y) ||
            !readFloat(cursor, end, positionOffset_.z) || !readTail(cursor, end))
            return;
    }
    if (!makeVersion) return;
    finishConstruction(fromSave ? new qx_TrackControllerVersion(this, cursor, end)
                                : new qx_TrackControllerVersion(this, 0.0f, cursor, end),
                       fromSave);
}

int qx_TrackController::getTypeId() { return kClassTrackController; }

void qx_TrackController::copyVelocity(qx_Model* model, qx_Model* target) {
    if (!(options_ & kTrackVelocity) || !model->state()) return;
    vec3 v;
    target->getAxisVelocity(v, options_ & kTrackVelocity);
    model->state()->velocity = v;
}

int qx_TrackController::_saveFixupCount() { return qx_Controller::_saveFixupCount() + 1; }
int qx_TrackController::_saveSerializeLength() { return qx_Controller::_saveSerializeLength() + savedLength() + 48; }

bool qx_TrackController::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_Controller::_saveSerialize(cursor, fixups)) return false;
    writeObjectRef(cursor, fixups, getTarget());
    for (float v : rotationOffset_.m) writeFloat(cursor, v);
    writeFloat(cursor, positionOffset_.x);
    writeFloat(cursor, positionOffset_.y);
    writeFloat(cursor, positionOffset_.z);
    saveTail(cursor);
    return true;
}

// ---- the multi-track controller

qx_MultiTrackController::qx_MultiTrackController(qx_Model* model, qx_Model* target, uint32_t options,
                                                 bool makeVersion)
    : qx_TrackingController(model, target, options) {
    noteStartState();
    if (makeVersion && isBound()) finishConstruction(new qx_TrackControllerVersion(this), false);
}

qx_MultiTrackController::qx_MultiTrackController(const char** cursor, const char* end, bool fromSave,
                                                 bool makeVersion)
    : qx_TrackingController(cursor, end, fromSave) {
    if (!streamRead()) return;
    if (fromSave) {
        wire_Object* target = nullptr;
        if (!readObjectRef(cursor, end, target)) return;
        setTarget(dynamic_cast<qx_Model*>(target));
        if (!readTail(cursor, end)) return;
    }
    if (!makeVersion) return;
    finishConstruction(fromSave ? new qx_TrackControllerVersion(this, cursor, end)
                                : new qx_TrackControllerVersion(this, 0.0f, cursor, end),
                       fromSave);
}

int qx_MultiTrackController::getTypeId() { return kClassMultiTrackController; }

void qx_MultiTrackController::addTrackPair(const char* jointName, const char* targetJointName) {
    qx_Model* model = getModel();
    qx_Model* target = getTarget();
    ModelJoint* mine = model && model->rootJoint() && jointName ? model->rootJoint()->findByName(jointName) : nullptr;
    ModelJoint* theirs =
        target && target->rootJoint() && targetJointName ? target->rootJoint()->findByName(targetJointName) : nullptr;
    auto* driven = dynamic_cast<qx_Joint*>(mine);
    if (!driven || !theirs) return;
    driven->addJointControl(new qx_TrackJointController(this, driven, driven, target, theirs, 0, nullptr, nullptr));
    model->setAcceleration(vec3{0, 0, 0});
}

int qx_MultiTrackController::_saveFixupCount() { return qx_Controller::_saveFixupCount() + 1; }
int qx_MultiTrackController::_saveSerializeLength() { return qx_Controller::_saveSerializeLength() + savedLength(); }

bool qx_MultiTrackController::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_Controller::_saveSerialize(cursor, fixups)) return false;
    writeObjectRef(cursor, fixups, getTarget());
    saveTail(cursor);
    return true;
}

wire_Object* createTrackControllerObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_TrackController>(cursor, end, fromSave);
}
wire_Object* createMultiTrackControllerObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_MultiTrackController>(cursor, end, fromSave);
}
