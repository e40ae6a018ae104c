#include <cstring>
#include <string>

#include "engine/scene/shared/light.h"
#include "tvx/framework/script_dispatch.h"
#include "tvx/framework/string_table.h"
#include "tvx/models/camera_view.h"
#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"
#include "tvx/models/waypoint_scripts.h"
#include "vorn2/geometry.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_object.h"

namespace {

bool named(const char* typeName, std::initializer_list<const char*> names) {
    if (!typeName) return false;
    for (const char* n : names)
        if (std::strcmp(typeName, n) == 0) return true;
    return false;
}

mat3 product(const mat3& a, const mat3& b) {
    mat3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.at(r, c) = a.at(r, 0) * b.at(0, c) + a.at(r, 1) * b.at(1, c) + a.at(r, 2) * b.at(2, c);
    return out;
}

RefString entry(const JointBuild& build, int64_t index) {
    if (!build.strings || index < 0 || index >= build.strings->count()) return RefString();
    return build.strings->get(int32_t(index));
}

}  // namespace

// ---- mesh

qx_MeshJoint::qx_MeshJoint(const JointBuild& build, const JointRecord& record)
    : qx_Joint(build, record), meshIndex_(record.i32(0x50)) {
    setGeometry(build.model ? build.model->getSubMesh(meshIndex_) : nullptr);
}

void qx_MeshJoint::setGeometry(GeometryRef* geometry) {
    geometry_ = geometry;
    setDriven(geometry != nullptr);
}

void qx_MeshJoint::reset() {
    qx_Joint::reset();
    setGeometry(nullptr);
}

void qx_MeshJoint::applyTransform() {
    const TransformPair& w = world();
    if (!geometry_) return;
    if (jointFlags_ & kHidden) {
        Geometry_hide(geometry_);
        return;
    }
    Geometry_SetTransform(geometry_, w.forward.data(), w.reverse.data());
    Geometry_show(geometry_);
}

bool qx_MeshJoint::isKindOf(const char* typeName) const { return named(typeName, {"MeshJoint", "Joint"}); }

// ---- map entity

qx_MapEntityJoint::qx_MapEntityJoint(const JointBuild& build, const JointRecord& record)
    : qx_MeshJoint(build, record), mapEntityIndex_(record.u16(0x58)) {
    setHidden(true);
    setDriven(false);
}

qx_MapEntityJoint::~qx_MapEntityJoint() { setMapEntity(nullptr, nullptr); }

void qx_MapEntityJoint::reset() {
    qx_MeshJoint::reset();
    setHidden(true);
}

void qx_MapEntityJoint::setMapEntity(wire_Object* entity, v_ScriptObject* script) {
    if (entity && !entity->engine) entity = nullptr;
    if (entity) u_Refcount_weakRef(entity->engine);
    if (mapEntity_) u_Refcount_weakDeref(mapEntity_->engine);
    mapEntity_ = entity;
    mapEntityScript_ = entity ? script : nullptr;
}

v_ScriptObject* qx_MapEntityJoint::mapEntityScript() const {
    return mapEntity_ && !mapEntity_->isDead() ? mapEntityScript_ : nullptr;
}

bool qx_MapEntityJoint::isKindOf(const char* typeName) const {
    return named(typeName, {"MapEntityJoint", "MeshJoint", "Joint"});
}

bool qx_MapEntityJoint::callMethod(const char* name, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    static ScriptMethodNames names("MapEntityJoint");
    const char* full = names.fullName(name);
    if (full && v_ScriptKernel_callMethod(thread ? *thread : nullptr, this, full, count, args)) return true;
    return qx_Joint::callMethod(name, count, args, thread);
}

// ---- light

qx_LightJoint::qx_LightJoint(const JointBuild& build, const JointRecord& record) : qx_Joint(build, record) {
    // Who owns the light is the joint's to say, never the file's.
    jointFlags_ &= ~kModelOwnsLight;
    const int32_t index = record.i32(0x50);
    if (Light* own = build.model ? build.model->getEntry(index) : nullptr) {
        light_ = own;
        jointFlags_ |= kModelOwnsLight;
    } else if (const Light* shared = build.typeLight ? build.typeLight(index) : nullptr) {
        light_ = new Light(*shared);
    }
    setDriven(light_ != nullptr);
    setHidden(false);
}

qx_LightJoint::~qx_LightJoint() { dropLight(); }

void qx_LightJoint::dropLight() {
    if (!(jointFlags_ & kModelOwnsLight)) delete light_;
    light_ = nullptr;
}

void qx_LightJoint::reset() {
    ModelJoint::reset();
    dropLight();
}

void qx_LightJoint::applyTransform() {
    if (!light_) return;
    const TransformPair& w = world();
    if (jointFlags_ & kHidden)
        light_->flags |= Light::kNeverDrawn;
    else
        light_->flags &= uint16_t(~Light::kNeverDrawn);
    std::memcpy(light_->forward, w.forward.data(), sizeof light_->forward);
    std::memcpy(light_->reverse, w.reverse.data(), sizeof light_->reverse);
    light_->update();
}

bool qx_LightJoint::isKindOf(const char* typeName) const { return named(typeName, {"LightJoint", "Joint"}); }

// ---- camera

qx_CameraJoint::qx_CameraJoint(const JointBuild& build, const JointRecord& record)
    : qx_Joint(build, record), view_(new CameraView(new PerspectiveProjection)) {}

qx_CameraJoint::~qx_CameraJoint() {
    delete view_->projection();
    delete view_;
}

void qx_CameraJoint::reset() {
    ModelJoint::reset();
    cameraPitch = 0.0f;
}

void qx_CameraJoint::applyTransform() {
    const TransformPair& w = world();
    mat3 pitch;
    pitch.setAxisAngle(vec3{1, 0, 0}, cameraPitch);
    const mat3 p = product(w.forward.rotation, pitch);
    const vec3 z = p.column(2);
    Projection* projection = view_->projection();
    projection->setAxes(p.column(0), vec3{-z.x, -z.y, -z.z}, p.column(1));
    projection->setPosition(w.forward.position);
}

bool qx_CameraJoint::isKindOf(const char* typeName) const { return named(typeName, {"CameraJoint", "Joint"}); }

// ---- sound

qx_SoundJoint::qx_SoundJoint(const JointBuild& build, const JointRecord& record)
    : qx_Joint(build, record), isLocal_(build.model && build.model->isBound() && wire_Object_isLocal(build.model->object())) {}

void qx_SoundJoint::reset() {
    ModelJoint::reset();
    playingSound = -1;
    pendingSound = -1;
}

void qx_SoundJoint::setRigidPose(const JointPose& pose) {
    ModelJoint::setRigidPose(pose);
    // Events come from animation files: the lowest one has no event - 1.
    if (pose.event != 0 && isLocal_) pendingSound = pose.event == INT32_MIN ? INT32_MIN : pose.event - 1;
}

bool qx_SoundJoint::isKindOf(const char* typeName) const { return named(typeName, {"SoundJoint", "Joint"}); }

// ---- start points

qx_StartJoint::qx_StartJoint(const JointBuild& build, const JointRecord& record)
    : qx_Joint(build, record),
      startValue(record.i32(0x54)),
      startText_(entry(build, record.i32(0x58, -1))),
      spawnTypeName_(entry(build, record.i32(0x50, -1))) {}

void qx_StartJoint::reset() {
    ModelJoint::reset();
    startValue = 0;
}

bool qx_StartJoint::isKindOf(const char* typeName) const { return named(typeName, {"StartJoint", "Joint"}); }
bool qx_PlayerStartJoint::isKindOf(const char* typeName) const {
    return named(typeName, {"PlayerStartJoint", "StartJoint", "Joint"});
}
bool qx_MonsterStartJoint::isKindOf(const char* typeName) const {
    return named(typeName, {"MonsterStartJoint", "StartJoint", "Joint"});
}

qx_TeleportDestJoint::qx_TeleportDestJoint(const JointBuild& build, const JointRecord& record)
    : qx_Joint(build, record), teleportValue(record.i32(0x50)), teleportTarget(record.i32(0x54)) {}

void qx_TeleportDestJoint::reset() {
    ModelJoint::reset();
    teleportValue = 0;
    teleportTarget = -1;
}

// ---- waypoint and trigger

qx_WaypointJoint::qx_WaypointJoint(const JointBuild& build, const JointRecord& record)
    : qx_Joint(build, record), waypointName_(entry(build, int64_t(record.i32(0x50)) - 1)) {
    if (!getText().c_str()[0]) return;
    const std::string label = std::string("Waypoint: ") + std::string(name().c_str()).substr(0, 259);
    holdsScript_ = waypoint_scripts::acquire(getText().c_str(), label.c_str(), functionName_);
}

qx_WaypointJoint::~qx_WaypointJoint() {
    if (holdsScript_) waypoint_scripts::release(getText().c_str());
}

bool qx_WaypointJoint::isKindOf(const char* typeName) const { return named(typeName, {"WaypointJoint", "Joint"}); }

bool qx_TriggerJoint::isKindOf(const char* typeName) const { return named(typeName, {"TriggerJoint", "Joint"}); }
