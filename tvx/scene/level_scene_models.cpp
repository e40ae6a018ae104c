// The scene as the factory of its models: model types by name (a level
// pack names the scene model's type, made on first use), and models of a
// type at a frame or at a joint, given to the world.
#include <cstring>

#include "engine/runtime/shared/file_path.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/game/monster_starts.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/eighth_grid.h"
#include "tvx/models/joint_pose_ops.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/typed_joint.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/map_object_type.h"
#include "tvx/scene/scene_model.h"
#include "tvx/scene/scene_model_type.h"
#include "vorn2/multifile.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"

u_RefPtr<qx_ModelType> qx_Scene::newModelType(const char* name) {
    if (!name || !FilePath(name).exists()) return {};
    MultiFileRef* archive = new_MultiFile_pcchar(name, 0);
    const bool character = archive && MultiFile_FindFile_const(archive, "Vorn_CHRModelInfo.BIN") >= 0;
    // The type registers itself with this scene while it is made: the
    // reference here is a plain one.
    u_RefPtr<qx_ModelType> type(character ? static_cast<qx_ModelType*>(new qx_CharacterModelType(name, this, true))
                                          : new qx_SceneModelType(name, this, true));
    if (archive) delete_MultiFile(archive);
    if (!type->isBound()) return {};
    type->record().filename = name;
    type->load();
    return type;
}

u_RefPtr<qx_ModelType> qx_Scene::getModelType(const char* name, bool autoCreate) {
    if (!name || !*name) return {};
    if (qx_ModelType* found = findModelType(name)) return u_RefPtr<qx_ModelType>(found);
    if (!autoCreate) return {};
    slog("Auto-created model type %s", name);
    u_RefPtr<qx_ModelType> type = newModelType(name);
    if (type && game_) game_->giveObject(u_RefPtr<wire_Object>(type.get()));
    return type;
}

u_RefPtr<qx_Model> qx_Scene::spawnModelOfType(qx_ModelType* type) {
    return type ? type->spawnModel(nullptr) : u_RefPtr<qx_Model>();
}

u_RefPtr<qx_Model> qx_Scene::spawnModelByName(const char* name) {
    return spawnModelOfType(getModelType(name, true).get());
}

u_RefPtr<qx_Model> qx_Scene::giveNew(u_RefPtr<qx_Model> model, bool resetMotion) {
    if (!model) return model;
    if (resetMotion)
        if (qx_ModelVersion* main = model->state()) main->resetMotion();
    if (game_) game_->giveObject(u_RefPtr<wire_Object>(model.get()));
    return model;
}

u_RefPtr<qx_Model> qx_Scene::newModel(qx_ModelType* type) {
    return type ? giveNew(type->spawnModel(nullptr), true) : u_RefPtr<qx_Model>();
}

u_RefPtr<qx_Model> qx_Scene::newModelAt(qx_ModelType* type, const JointPose& frame) {
    if (!type) return {};
    const TransformRecord at{frame.q, frame.position};
    u_RefPtr<qx_Model> model = type->spawnModel(&at);
    if (model) model->setFrame(frame);
    return giveNew(model, false);
}

u_RefPtr<qx_Model> qx_Scene::newModelAtJoint(qx_ModelType* type, ModelJoint* joint) {
    if (!type || !joint) return {};
    const TransformPair& world = joint->world();
    JointPose frame{};
    jointpose::fromMatrix(frame, world.forward.data());
    snapToEighth(frame.position);
    const TransformRecord at{frame.q, frame.position};
    return giveNew(type->spawnModel(&at), true);
}

u_RefPtr<qx_Model> qx_Scene::newModelByName(const char* name) { return newModel(getModelType(name, true).get()); }

u_RefPtr<qx_Model> qx_Scene::newModelAtByName(const char* name, const JointPose& frame) {
    return newModelAt(getModelType(name, true).get(), frame);
}

u_RefPtr<qx_Model> qx_Scene::newModelAtJointByName(const char* name, ModelJoint* joint) {
    return newModelAtJoint(getModelType(name, true).get(), joint);
}

void qx_Scene::populate() {
    qx_SceneModel* level = sceneModel();
    if (isLocal() || !level || !level->rootJoint()) return;
    std::vector<qx_MonsterStartJoint*> starts;
    collectMonsterStartJoints(level->rootJoint(), starts);
    for (qx_MonsterStartJoint* start : starts) {
        // Here the bit is the joint's disabled flag: a disabled start makes
        // nothing.
        if (start->jointFlags() & ModelJoint::kDisabled) continue;
        auto* type = dynamic_cast<qx_MapObjectModelType*>(findModelType(start->spawnTypeName().c_str()));
        if (!type) continue;
        const TransformPair& world = start->world();
        TransformRecord at{};
        at.rotation.fromMatrix(world.forward.rotation);
        at.position = world.forward.position;
        u_RefPtr<qx_Model> model = type->spawnModelAtJoint(at, start);
        if (!model) continue;
        wire_Object_setNonSynchronized(model->object());
        model->destroy();
    }
}
