#include "tvx/models/typed_joint.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/script_dispatch.h"
#include "tvx/framework/string_table.h"
#include "tvx/framework/world_binding.h"
#include "tvx/models/joint_control.h"
#include "tvx/models/model.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

RefString tableText(const StringTable* strings, int32_t index) {
    if (!strings || index < 0 || index >= strings->count()) return RefString();
    return strings->get(index);
}

}  // namespace

int32_t JointRecord::i32(int32_t offset, int32_t missing) const {
    if (offset < 0 || offset > size_ - 4) return missing;
    return int32_t(loadU32(bytes_ + offset));
}

uint16_t JointRecord::u16(int32_t offset, uint16_t missing) const {
    if (offset < 0 || offset > size_ - 2) return missing;
    return uint16_t(bytes_[offset] | bytes_[offset + 1] << 8);
}

void JointRecord::base(float out[12]) const {
    for (int i = 0; i < 12; ++i) {
        const uint32_t bits = uint32_t(i32(28 + 4 * i));
        std::memcpy(&out[i], &bits, 4);
    }
}

namespace {

std::array<float, 12> baseOf(const JointRecord& record) {
    std::array<float, 12> base;
    record.base(base.data());
    return base;
}

}  // namespace

qx_Joint::qx_Joint(const JointBuild& build, const JointRecord& record)
    : ModelJoint(record.flags(), record.rotationCode(), baseOf(record).data()) {
    table = &kScriptTable;
    textIndex_ = record.textIndex();
    userValue_ = record.userValue();
    text_ = tableText(build.strings, textIndex_);
    owner_ = build.model && build.model->engine ? build.model : nullptr;
    if (owner_) u_Refcount_weakRef(owner_->engine);
}

qx_Joint::~qx_Joint() {
    for (auto& [priority, list] : controls_) {
        std::vector<qx_JointControl*> doomed;
        doomed.swap(list);
        for (qx_JointControl* c : doomed) {
            if (qx_Model* m = owner()) m->forgetJointControl(c);
            delete c;
        }
    }
    controls_.clear();
    links_.clear();
    if (owner_) u_Refcount_weakDeref(owner_->engine);
    owner_ = nullptr;
}

qx_Joint* qx_Joint::create(const JointBuild& build, const JointRecord& record) {
    if (!record.isComplete()) return nullptr;
    switch (record.kind()) {
    case kMesh:
    case kMeshAlternative: return new qx_MeshJoint(build, record);
    case kLight: return new qx_LightJoint(build, record);
    case kCamera: return new qx_CameraJoint(build, record);
    case kSound: return new qx_SoundJoint(build, record);
    case kPlayerStart: return new qx_PlayerStartJoint(build, record);
    case kTeleportDest: return new qx_TeleportDestJoint(build, record);
    case kMonsterStart: return new qx_MonsterStartJoint(build, record);
    case kWaypoint: return new qx_WaypointJoint(build, record);
    case kTrigger: return new qx_TriggerJoint(build, record);
    case kMapEntity: return new qx_MapEntityJoint(build, record);
    default: return new qx_Joint(build, record);
    }
}

qx_Joint* qx_Joint::fromScript(v_ScriptObject* object) {
    return object && object->table == &kScriptTable ? static_cast<qx_Joint*>(object) : nullptr;
}

qx_Model* qx_Joint::owner() const { return owner_ && !owner_->isDead() ? owner_ : nullptr; }

uint32_t qx_Joint::frameCount() const {
    wire_World* world = owner_ ? owner_->getWorld() : nullptr;
    if (!world) world = qx_Game::getGame();
    return world && world->engine ? wire_World_getFrameCount(world->world()) : 0;
}

void qx_Joint::reset() {
    ModelJoint::reset();
    links_.clear();
}

CSystem* qx_Joint::setParent(CSystem* parent, CSystem* before) {
    if (qx_Model* m = owner()) m->setJointsChanged();
    return ModelJoint::setParent(parent, before);
}

void qx_Joint::setDriven(bool on) {
    const bool was = (jointFlags_ & kDriven) != 0;
    setFlag(kDriven, on);
    if (was != on)
        if (qx_Model* m = owner()) m->setJointsChanged();
}

bool qx_Joint::notePose(const JointPose& pose, uint32_t frame) {
    poseFrame_ = int32_t(frame);
    if (pose.weight == 0.0f) return false;
    if (parent_) return true;
    moveOwner(pose);
    return false;
}

void qx_Joint::moveOwner(const JointPose& pose) {
    if (qx_Model* m = owner())
        if (qx_ModelVersion* main = m->state()) {
            main->position = pose.position;
            main->orientation.set(pose.q);
        }
}

void qx_Joint::setScaledPose(const ScaledJointPose& pose) {
    if (notePose(pose, frameCount())) writeScaledPose(pose);
}

void qx_Joint::setRigidPose(const JointPose& pose) {
    if (notePose(pose, frameCount())) ModelJoint::setRigidPose(pose);
}

void qx_Joint::readLinks(int32_t count, GenericIORef* stream, const std::vector<qx_Joint*>& table) {
    for (int32_t i = 0; i < count && stream; ++i) {
        uint8_t bytes[4];
        int32_t got = 0;
        if (!GenericOI_read(stream, bytes, 4, &got) || got != 4) return;
        const int32_t v = int32_t(loadU32(bytes));
        if (v >= 0 && size_t(v) < table.size()) links_.push_back(table[size_t(v)]);
    }
}

void qx_Joint::dropLinks(bool (*gone)(ModelJoint*)) {
    for (qx_Joint*& link : links_)
        if (link && gone(link)) link = nullptr;
}

// ---- controls

void qx_Joint::addJointControl(qx_JointControl* control) {
    if (!control) return;
    std::vector<qx_JointControl*>& list = controls_[control->priority()];
    list.push_back(control);
    std::stable_sort(list.begin(), list.end(),
                     [](const qx_JointControl* a, const qx_JointControl* b) { return a->precedence() < b->precedence(); });
    // The model's walk keeps its own list of the controls it poses.
    if (qx_Model* m = owner()) m->setControlsChanged();
}

void qx_Joint::discardControl(qx_JointControl* control) {
    if (qx_Model* m = owner()) m->forgetJointControl(control);
    delete control;
}

bool qx_Joint::removeJointControl(qx_JointControl* control) {
    for (auto entry = controls_.begin(); entry != controls_.end(); ++entry) {
        auto& list = entry->second;
        auto it = std::find(list.begin(), list.end(), control);
        if (it == list.end()) continue;
        list.erase(it);
        if (list.empty()) controls_.erase(entry);
        discardControl(control);
        return true;
    }
    return false;
}

// A control of a dead controller is destroyed, not only unlinked: the
// model's run list forgets it first, so nothing is left pointing at it.
void qx_Joint::purgeDeadControls() {
    for (auto& [priority, list] : controls_) {
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->isControllerDead()) {
                qx_JointControl* dead = *it;
                it = list.erase(it);
                discardControl(dead);
            } else {
                ++it;
            }
        }
    }
}

namespace {

int32_t collectBelow(ModelJoint* joint, int32_t priority, std::vector<qx_JointControl*>& out) {
    int32_t next = qx_Joint::kNoPriority;
    const CSystemList& children = joint->children();
    for (int32_t i = 0; i < children.count(); ++i) {
        auto* child = static_cast<ModelJoint*>(children.at(i));
        auto* typed = dynamic_cast<qx_Joint*>(child);
        next = std::min(next, typed ? typed->collectControls(priority, out) : collectBelow(child, priority, out));
    }
    return next;
}

}  // namespace

int32_t qx_Joint::collectTree(ModelJoint* joint, int32_t priority, std::vector<qx_JointControl*>& out) {
    if (!joint) return kNoPriority;
    auto* typed = dynamic_cast<qx_Joint*>(joint);
    return typed ? typed->collectControls(priority, out) : collectBelow(joint, priority, out);
}

int32_t qx_Joint::collectControls(int32_t priority, std::vector<qx_JointControl*>& out) {
    int32_t next = kNoPriority;
    auto upper = controls_.upper_bound(priority);
    if (upper != controls_.end()) next = std::min(next, upper->first);
    auto entry = controls_.find(priority);
    if (entry != controls_.end() && !entry->second.empty()) {
        auto& list = entry->second;
        const int32_t first = list.front()->precedence();
        for (auto it = list.begin(); it != list.end() && (*it)->precedence() == first;) {
            if ((*it)->isControllerDead()) {
                qx_JointControl* dead = *it;
                it = list.erase(it);
                discardControl(dead);
            } else {
                out.push_back(*it);
                ++it;
            }
        }
    }
    return std::min(next, collectBelow(this, priority, out));
}

// ---- script object

namespace {

qx_Joint* jointOf(v_ScriptObject* self) { return static_cast<qx_Joint*>(self); }

void ownerRef(v_ScriptObject* self) {
    if (qx_Model* m = jointOf(self)->owner()) u_Refcount_ref(m->engine);
}
void ownerDeref(v_ScriptObject* self) {
    if (qx_Model* m = jointOf(self)->owner()) u_Refcount_deref(m->engine);
}
bool ownerDead(v_ScriptObject* self) { return jointOf(self)->isOwnerDead(); }
bool callJoint(v_ScriptObject* self, const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    return jointOf(self)->callMethod(method, count, args, thread);
}
bool getJoint(v_ScriptObject* self, v_ScriptValue* result, const char* name) {
    return jointOf(self)->getValue(name, result);
}
bool setJoint(v_ScriptObject* self, const char* name, v_ScriptValue* value) {
    return jointOf(self)->setValue(name, value);
}
bool isJoint(v_ScriptObject* self, const char* typeName) { return jointOf(self)->isKindOf(typeName); }

}  // namespace

const v_ScriptObjectTable qx_Joint::kScriptTable = {ownerRef, ownerDeref, ownerDead, callJoint,
                                                   getJoint, setJoint,   isJoint};

bool qx_Joint::callMethod(const char* name, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    static ScriptMethodNames names("Joint");
    return callScriptMethod(names, this, name, count, args, thread);
}

bool qx_Joint::getValue(const char* name, v_ScriptValue* result) {
    return v_ScriptObject__sGlobalGetValue(result, name);
}

bool qx_Joint::setValue(const char*, v_ScriptValue*) { return false; }

bool qx_Joint::isKindOf(const char* typeName) const { return typeName && std::strcmp(typeName, "Joint") == 0; }
