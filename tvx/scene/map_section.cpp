#include "tvx/scene/map_section.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/collision_material.h"
#include "tvx/models/model_type.h"
#include "tvx/models/controller_scene.h"
#include "tvx/models/model.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/typed_joint.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/model_interaction.h"
#include "tvx/scene/scene_collision.h"
#include "tvx/scene/scene_controller.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/geometry.h"
#include "vorn2/runtime.h"
#include "vorn2/script.h"
#include "vorn2/wire_object.h"

namespace {

// A bound's name offset that names nothing.
constexpr int64_t kNoPartName = 0xFFFF;

ScriptMethodNames& sectionNames() {
    static ScriptMethodNames names("MapSection");
    return names;
}

qx_MeshJoint* meshJointOf(CSystem* node, int32_t meshIndex) {
    if (!node) return nullptr;
    if (auto* j = dynamic_cast<qx_MeshJoint*>(node); j && j->meshIndex() == meshIndex) return j;
    const CSystemList& children = node->children();
    for (int32_t i = 0; i < children.count(); ++i)
        if (qx_MeshJoint* found = meshJointOf(children.at(i), meshIndex)) return found;
    return nullptr;
}

// "MapSection::getJoint": the section's joint, or a null object.
bool getJointMethod(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    auto* section = dynamic_cast<qx_MapEntityController*>(qx_Controller::fromScriptObject(self));
    v_ScriptValue* result = thread && *thread ? v_ScriptThread_getResult(*thread) : nullptr;
    if (!result) return true;
    qx_MapEntityJoint* joint = section && section->getModel() ? section->joint() : nullptr;
    result->setObject(joint);
    return true;
}

}  // namespace

// ---- version

bool qx_MapEntityControllerVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups,
                                                     wire_Version* second) {
    if (!qx_BoundedControllerVersion::_serializeObject(source, cursor, fixups, second)) return false;
    auto* section = dynamic_cast<qx_MapEntityController*>(getObject());
    writeObjectRef(cursor, fixups, section ? section->sceneControllerObject() : nullptr);
    writeSignedVarint32(cursor, section ? section->hullIndex() : -1);
    return true;
}

int qx_MapEntityControllerVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    int n = qx_BoundedControllerVersion::serializeLength(source, forcedGroups);
    if (!wire_Version_isPrimary(version())) return n;
    auto* section = dynamic_cast<qx_MapEntityController*>(getObject());
    return n + kObjectRefBytes + signedVarint32Size(section ? section->hullIndex() : -1);
}

int qx_MapEntityControllerVersion::fixupCount(wire_Version* source, unsigned forcedGroups) {
    return qx_BoundedControllerVersion::fixupCount(source, forcedGroups) + (wire_Version_isPrimary(version()) ? 1 : 0);
}

// ---- construction

qx_MapEntityController::qx_MapEntityController(int32_t hullIndex, bool makeVersion)
    : qx_BoundedController(false), hullIndex_(hullIndex) {
    if (makeVersion && isBound()) finishConstruction(new qx_MapEntityControllerVersion(this), false);
}

qx_MapEntityController::qx_MapEntityController(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_BoundedController(cursor, end, fromSave, false) {
    if (!streamRead()) return;
    wire_Object* controller = nullptr;
    // A record cut short makes no version, and the factory drops the object.
    if (!readObjectRef(cursor, end, controller) || !readSignedVarint32(cursor, end, hullIndex_)) return;
    sceneController_ = u_WeakPtr<wire_Object>(controller);
    sectionRead_ = true;
    if (!makeVersion) return;
    finishConstruction(fromSave ? new qx_MapEntityControllerVersion(this, cursor, end)
                                : new qx_MapEntityControllerVersion(this, 0.0f, cursor, end),
                       fromSave);
}

qx_MapEntityController::~qx_MapEntityController() { releaseParts(); }

int qx_MapEntityController::getTypeId() { return kClassMapEntityController; }

const char* qx_MapEntityController::getName() {
    if (getModel() && joint_) return joint_->name().c_str();
    return getTypeName();
}

void qx_MapEntityController::constructObject() {
    joint_ = nullptr;
    qx_BoundedController::constructObject();
}

void qx_MapEntityController::destroy() {
    if (isDead() || wire_Object_isDestroyed_const(object())) return;
    setJoint(nullptr);
    qx_BoundedController::destroy();
}

bool qx_MapEntityController::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_BoundedController::postLoad(loader, phase)) return false;
    if (phase == 1) {
        joint_ = nullptr;
        buildSectionBound();
    }
    return true;
}

void qx_MapEntityController::finalize() {
    if (!isDead() && !wire_Object_isDestroyed_const(object())) destroy();
    sceneController_.reset();
    releaseParts();
    qx_BoundedController::finalize();
}

void qx_MapEntityController::releaseParts() {
    for (auto& [first, part] : parts_)
        if (part.collisionMap) part.collisionMap->deref();
    parts_.clear();
}

int qx_MapEntityController::_saveFixupCount() { return qx_BoundedController::_saveFixupCount() + 1; }

int qx_MapEntityController::_saveSerializeLength() {
    return qx_BoundedController::_saveSerializeLength() + kObjectRefBytes + signedVarint32Size(hullIndex_);
}

bool qx_MapEntityController::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_BoundedController::_saveSerialize(cursor, fixups)) return false;
    writeObjectRef(cursor, fixups, sceneControllerObject());
    writeSignedVarint32(cursor, hullIndex_);
    return true;
}

// ---- the model and the bound

bool qx_MapEntityController::setModel(qx_Model* model) {
    if (wire_Object_isLocal(object()) && model && model->scene())
        sceneController_ = u_WeakPtr<wire_Object>(model->scene()->sceneController());
    bool ok = qx_BoundedController::setModel(model);
    if (ok) {
        if (model)
            ok = buildSectionBound();
        else
            removeBound();
    }
    if (!ok) {
        if (model) setModel(nullptr);
        return false;
    }
    if (!wire_Object_isLocal(object()) && dynamic_cast<qx_SceneModel*>(model))
        if (auto* controller = dynamic_cast<qx_SceneController*>(sceneControllerObject()))
            controller->addMapSection(this);
    return true;
}

void qx_MapEntityController::placeFromJoint() {
    if (!joint_) return;
    const TransformPair& w = joint_->world();
    std::copy(w.forward.rotation.m, w.forward.rotation.m + 9, placement_.rotation);
    placement_.position[0] = w.forward.position.x, placement_.position[1] = w.forward.position.y,
    placement_.position[2] = w.forward.position.z;
    std::copy(w.reverse.rotation.m, w.reverse.rotation.m + 9, placement_.inverseRotation);
    placement_.inversePosition[0] = w.reverse.position.x, placement_.inversePosition[1] = w.reverse.position.y,
    placement_.inversePosition[2] = w.reverse.position.z;
}

bool qx_MapEntityController::buildSectionBound() {
    removeBound();
    qx_Model* model = getModel();
    if (!model) return false;
    auto* joint = dynamic_cast<qx_MapEntityJoint*>(meshJointOf(model->rootJoint(), hullIndex_));
    if (!joint) return false;
    if (auto* other = dynamic_cast<qx_MapEntityController*>(qx_Controller::fromScriptObject(joint->mapEntityScript()));
        other && other != this) {
        other->setModel(nullptr);
        joint->setMapEntity(nullptr, nullptr);
    }
    auto* system = dynamic_cast<qx_ScenePS*>(collisionSystem());
    qx_CollisionMap* map = system ? system->mapForSubMesh(hullIndex_) : nullptr;
    if (!map) return false;
    map->validateBox();
    std::vector<float> corners;
    for (int k = 0; k < 8; ++k) {
        corners.push_back(float(k & 4 ? map->box[3] : map->box[0]));
        corners.push_back(float(k & 2 ? map->box[4] : map->box[1]));
        corners.push_back(float(k & 1 ? map->box[5] : map->box[2]));
    }
    auto* bound = new qx_ModelBound(corners, kSectionBoundFlags, 1, 0, 0);
    bound->flags |= qx_ModelBound::kMaySetOffTriggers;
    bound->groupBits = joint->userValue();
    bound->setOwner(this, true);
    joint_ = joint;
    placeFromJoint();
    joint_ = nullptr;
    bound->setTransform(&placement_, false, false);
    if (!setBound(bound)) {
        delete bound;
        return false;
    }
    map->setOwner(this, true);
    if (joint->jointFlags() & ModelJoint::kDynamic) map->setTransform(&placement_, false);
    map->ref();
    bound->hitMesh = map;
    setJoint(joint);
    for (auto& b : map->bounds)
        if (b->text) {
            const std::string text = b->text;
            b->attachTriggers(text.c_str());
        }
    return true;
}

void qx_MapEntityController::refreshSectionBound() {
    qx_ModelBound* b = bound();
    if (!b) return;
    if (b->hitMesh) b->hitMesh->invalidateBox();
    if (joint_) joint_->updateWorld();
    placeFromJoint();
    b->update();
}

void qx_MapEntityController::removeBound() {
    if (qx_ModelBound* b = bound(); b && b->hitMesh) {
        qx_CollisionMap* map = b->hitMesh;
        map->setOwner(nullptr, false);
        for (auto& part : map->bounds) part->clearTransform();
        map->clearTransform();
    }
    setJoint(nullptr);
    qx_BoundedController::removeBound();
}

qx_CollisionMap* qx_MapEntityController::sectionMap() {
    qx_ModelBound* b = bound();
    return b ? b->hitMesh : nullptr;
}

void qx_MapEntityController::setJoint(qx_MapEntityJoint* joint) {
    if (getModel() && joint_ && qx_Controller::fromScriptObject(joint_->mapEntityScript()) == this) {
        joint_->setMapEntity(nullptr, nullptr);
        joint_->setHidden(true);
        joint_->setDriven(false);
    }
    if (joint) {
        joint->setMapEntity(this, scriptObject());
        joint->setHidden(false);
        if (joint->geometry()) joint->setDriven(true);
    }
    joint_ = joint;
}

void qx_MapEntityController::updateJoints(qx_CollisionMap* map) {
    if (getModel() && joint_) {
        joint_->updateWorld();
        placeFromJoint();
    }
    qx_BoundedController::updateJoints(map);
}

void qx_MapEntityController::onInteraction(qx_ModelInteraction* interaction) {
    // Contacts with the section are with its map's bounds, never solid.
    if (interaction && interaction->a) {
        const bool mineA = interaction->a->owner() == this && interaction->a->hitMesh;
        const bool mineB = interaction->b->owner() == this && interaction->b->hitMesh;
        if ((mineA && interaction->useHitMeshA()) || (!mineA && mineB && interaction->useHitMeshB()))
            interaction->setSolid(false);
    }
    qx_BoundedController::onInteraction(interaction);
}

ModelJoint* qx_MapEntityController::findJointByNameIndex(const qx_ModelBound*) { return joint_; }

// ---- damage

// The map object whose registration holds the bound as its bound at the
// local number.
const qx_MapEntityController::MapObjectPart* qx_MapEntityController::mapObjectOfBound(const qx_ModelBound* b) const {
    if (!b) return nullptr;
    int32_t local = 0;
    const MapObjectPart* part = mapObjectOfPart(int32_t(b->nameOffset), local);
    return part && part->collisionMap->bounds[size_t(local)].get() == b ? part : nullptr;
}

void qx_MapEntityController::takeDamage(const DamageRecord* damage) {
    qx_Model* model = getModel();
    if (!damage || !model || !joint_ || !damage->hitBound) return;
    if (const MapObjectPart* part = mapObjectOfBound(damage->hitBound)) {
        if (sceneController_ && sceneController_.isDead()) sceneController_.reset();
        if (auto* controller = dynamic_cast<qx_SceneController*>(sceneControllerObject())) {
            controller->damageMapObject(part->index, damage, this);
            return;
        }
    }
    qx_CollisionMat* material = damage->part >= 0 ? getBoundMaterial(damage->hitBound, damage->part) : nullptr;
    if (!damage->hasHitPose || !material || material->absorbsProjectiles()) return;
    auto* effect = dynamic_cast<qx_EffectType*>(material->getEventEffect(damage->typeMask));
    if (!effect) return;
    if (isDynamic()) {
        JointPose local;
        joint_->worldToLocalPose(local, damage->hitRotation, damage->hitPosition);
        effect->spawn(model, joint_->id(), local, true, nullptr, false);
    } else {
        effect->spawnAt(JointPose(damage->hitRotation, damage->hitPosition, 0, 0, 0), true, nullptr, false);
    }
}

qx_CollisionMat* qx_MapEntityController::getBoundMaterial(const qx_ModelBound* b, int32_t part) {
    if (!b || part < 0) return nullptr;
    if (qx_CollisionMat* own = qx_BoundedController::getBoundMaterial(b, part)) return own;
    const MapObjectPart* object = mapObjectOfBound(b);
    auto* type = object && !object->type.isDead() ? dynamic_cast<qx_ModelType*>(object->type.get()) : nullptr;
    if (!type || size_t(part) >= type->collisionMaterials().size()) return nullptr;
    return type->collisionMaterials()[size_t(part)];
}

// ---- map objects

void qx_MapEntityController::addMapObject(int32_t index, wire_Object* type, qx_CollisionMap* collisionMap,
                                          int32_t boundNo, const std::vector<int32_t>& hulls) {
    qx_CollisionMap* map = sectionMap();
    if (!joint_ || !map || !collisionMap || boundNo < 0 || size_t(boundNo) >= map->bounds.size()) return;
    int64_t first = int64_t(map->bounds.size());
    if (!parts_.empty()) {
        const auto& last = *parts_.rbegin();
        first = last.first + int64_t(last.second.collisionMap ? last.second.collisionMap->bounds.size() : 0);
    }
    // Part ids are 16 bits, and the highest is the id of no name.
    if (first + int64_t(collisionMap->bounds.size()) > int64_t(kNoPartName)) {
        slog("^1Map section: map object %d refused: its %zu parts pass the last part id", index,
             collisionMap->bounds.size());
        return;
    }
    qx_ModelBound* b = map->bounds[size_t(boundNo)].get();
    collisionMap->ref();
    if (b->hitMesh) b->hitMesh->deref();
    b->hitMesh = collisionMap;
    collisionMap->setOwner(this, true);
    if (BSP_TreeRef* tree = map->tree()) {
        const int32_t count = BSP_Tree_numHulls(tree);
        for (int32_t h : hulls) {
            if (h < 0 || h >= count) continue;
            HullRef* hull = BSP_Tree_getHull_int(tree, h);
            Hull_setFlags(hull, uint16_t(Hull_getFlags(hull) | kHullTraced));
        }
    }
    MapObjectPart& part = parts_[int32_t(first)];
    if (part.collisionMap) part.collisionMap->deref();
    collisionMap->ref();
    part.index = index;
    part.boundNo = boundNo;
    part.type = u_WeakPtr<wire_Object>(type);
    part.collisionMap = collisionMap;
    for (size_t i = 0; i < collisionMap->bounds.size(); ++i)
        collisionMap->bounds[i]->nameOffset = uint16_t(first + int64_t(i));
}

void qx_MapEntityController::setMapObjectState(int32_t index, bool state) {
    qx_CollisionMap* map = sectionMap();
    if (!joint_ || !map) return;
    for (const auto& [first, part] : parts_) {
        if (part.index != index) continue;
        if (part.boundNo < 0 || size_t(part.boundNo) >= map->bounds.size()) return;
        qx_ModelBound* b = map->bounds[size_t(part.boundNo)].get();
        if (state)
            b->flags &= ~NBodyObject::kLeaving;
        else
            b->removeInteractions();
        return;
    }
}

const qx_MapEntityController::MapObjectPart* qx_MapEntityController::mapObjectOfPart(int32_t part,
                                                                                      int32_t& local) const {
    auto it = parts_.upper_bound(part);
    if (it == parts_.begin()) return nullptr;
    --it;
    local = part - it->first;
    const qx_CollisionMap* m = it->second.collisionMap;
    if (!m || local < 0 || size_t(local) >= m->bounds.size()) return nullptr;
    return &it->second;
}

qx_ModelBound* qx_MapEntityController::getSubBound(int32_t part) {
    if (qx_ModelBound* b = qx_BoundedController::getSubBound(part)) return b;
    int32_t local = 0;
    const MapObjectPart* p = mapObjectOfPart(part, local);
    return p ? p->collisionMap->bounds[size_t(local)].get() : nullptr;
}

// ---- scripts

bool qx_MapEntityController::callMethod(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    const char* full = sectionNames().fullName(method);
    if (full && v_ScriptKernel_callMethod(thread ? *thread : nullptr, this, full, count, args)) return true;
    return qx_BoundedController::callMethod(method, count, args, thread);
}

bool qx_MapEntityController::isKindOf(const char* className) {
    return (className && std::string_view(className) == "MapSection") || qx_BoundedController::isKindOf(className);
}

void qx_MapEntityController::registerScriptMethods() {
    v_ScriptObject_registerMethodFunction("MapSection::getJoint", getJointMethod);
}

wire_Object* createMapEntityControllerObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_MapEntityController>(cursor, end, fromSave);
}
