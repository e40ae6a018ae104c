#include "tvx/rules/tvx_scene_controller.h"

#include "tvx/combat/tvx_combat_players.h"
#include "tvx/combat/tvx_explosion_type.h"
#include "tvx/models/text_case.h"

#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/map_object_type.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/scene_collision.h"
#include "vorn2/wire_object.h"

tvx_SceneController::tvx_SceneController(qx_Scene* scene, uint32_t requiredGroups, bool makeVersion)
    : qx_SceneController(scene, requiredGroups, false) {
    if (makeVersion && isBound()) finishConstruction(new tvx_SceneControllerVersion(this), false);
}

tvx_SceneController::tvx_SceneController(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_SceneController(cursor, end, fromSave, false) {
    if (!fieldsRead() || !makeVersion) return;
    finishConstruction(fromSave ? new tvx_SceneControllerVersion(this, cursor, end)
                                : new tvx_SceneControllerVersion(this, 0.0f, cursor, end),
                       fromSave);
}

tvx_SceneController::~tvx_SceneController() { releaseStartBodies(); }

void tvx_SceneController::destroy() {
    if (isDead() || wire_Object_isDestroyed_const(object())) return;
    releaseStartBodies();
    qx_SceneController::destroy();
}

bool tvx_SceneController::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_SceneController::postLoad(loader, phase)) return false;
    if (phase == 1)
        if (qx_Model* model = getModel()) buildStartBodies(model);
    return true;
}

bool tvx_SceneController::setModel(qx_Model* model) {
    if (!qx_SceneController::setModel(model)) return false;
    if (qx_Model* live = getModel(); live && wire_Object_isLocal(object())) buildStartBodies(live);
    return true;
}

qx_ModelBound* tvx_SceneController::getSubBound(int32_t id) {
    if (qx_ModelBound* bound = qx_SceneController::getSubBound(id)) return bound;
    if (id >= -1) return nullptr;
    const int64_t index = -2 - int64_t(id);
    return index < int64_t(startBodies_.size()) ? startBodies_[size_t(index)] : nullptr;
}

void tvx_SceneController::buildStartBodies(qx_Model* model) {
    releaseStartBodies();
    ModelJoint* root = model ? model->rootJoint() : nullptr;
    qx_Scene* level = scene();
    NBodySystem* system = level ? level->collisionSystem() : nullptr;
    if (!root || !system) return;
    std::vector<ModelJoint*> joints;
    root->collectByType(joints, qx_Joint::kPlayerStart);
    for (ModelJoint* found : joints) {
        auto* joint = dynamic_cast<qx_StartJoint*>(found);
        if (!joint) continue;
        const vec3& p = joint->world().forward.position;
        std::vector<float> corners;
        for (float dz : {-kHalfHeight, kHalfHeight})
            for (float dy : {-kHalfWidth, kHalfWidth})
                for (float dx : {-kHalfWidth, kHalfWidth}) corners.insert(corners.end(), {p.x + dx, p.y + dy, p.z + dz});
        auto* body = new qx_ModelIsotheticBound(corners, 0, 0, kStartTouchMask, 0);
        body->index = int16_t(-2 - int32_t(startBodies_.size()));
        system->add(body);
        body->update();
        startJoints_.push_back(joint);
        startBodies_.push_back(body);
    }
}

void tvx_SceneController::releaseStartBodies() {
    qx_Scene* level = scene();
    NBodySystem* system = level ? level->collisionSystem() : nullptr;
    for (qx_ModelBound* body : startBodies_) {
        if (system) system->remove(body);
        delete body;
    }
    startBodies_.clear();
    startJoints_.clear();
}

void tvx_SceneController::collectStartJoints(std::vector<qx_StartJoint*>& out, bool onlyFree, uint32_t kindMask,
                                             uint32_t flagMask, const char* name) {
    out.reserve(32);
    for (size_t i = 0; i < startJoints_.size(); ++i) {
        qx_StartJoint* joint = startJoints_[i];
        if (kindMask && (uint32_t(joint->startValue) & kindMask) != kindMask) continue;
        if (flagMask && (joint->jointFlags() & flagMask) != flagMask) continue;
        if (name && *name && textcase::compare(name, joint->name().c_str()) != 0) continue;
        if (onlyFree && i < startBodies_.size() && (startBodies_[i]->solid || startBodies_[i]->nonSolid)) continue;
        out.push_back(joint);
    }
}

// The trigger of a map object's explosion is its fall: a standing object
// that a player's hit brings down sets off the explosion its type names,
// when the level knows it, at the object's joint; then it falls as the
// framework's do.
void tvx_SceneController::destroyMapObject(int32_t index, const DamageRecord* damage) {
    if (index >= 0 && size_t(index) < mapObjects().size() && stateBits().test(uint32_t(index)))
        if (tvx_ExplosionType* explosion = expireExplosionOf(mapObjects()[size_t(index)])) {
            tvx_CombatPlayers* players = combatPlayers();
            auto* attacker = damage ? dynamic_cast<qx_BoundedController*>(damage->attacker) : nullptr;
            wire_Object* player = players && attacker ? players->playerOf(attacker) : nullptr;
            if (player && !player->isDead()) {
                const MapObjectEntry& object = mapObjects()[size_t(index)];
                const JointPose at(Quaternion{0, 0, 0, 1}, object.joint->world().forward.position, 1.0f, 0, 0);
                explosion->explode(at, player, 1.0f, 1.0f);
            }
        }
    qx_SceneController::destroyMapObject(index, damage);
}

tvx_ExplosionType* tvx_SceneController::expireExplosionOf(const MapObjectEntry& object) {
    auto* level = dynamic_cast<tvx_Scene*>(scene());
    auto* type = object.type.isDead() ? nullptr : dynamic_cast<qx_MapObjectModelType*>(object.type.get());
    if (!level || !type || !object.joint || type->expireExplosion().empty()) return nullptr;
    return dynamic_cast<tvx_ExplosionType*>(level->findExplosionType(type->expireExplosion().c_str()));
}
