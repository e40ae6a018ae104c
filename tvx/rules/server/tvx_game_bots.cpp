// The server's computer players and pickups: a bot's controller and player,
// a monster at a named joint of the level, the items of the level's start
// joints and those dying players drop.
#include "tvx/combat/items/item_controller.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/models/typed_joint.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"

// Builds the controller first, because the player is constructed from it, and gives both to the
// game. The returned pointer is not counted, so the caller must not treat it as its own reference.
// Null means that this is no server or that an object could not be bound.
tvx_Player* tvx_Game::createBotPlayer(const char* name) {
    if (!isServer()) return nullptr;
    auto controller = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController(name ? name : "", true));
    if (!controller->isBound()) return nullptr;
    // A bot's controller stays on the server.
    wire_Object_setNonSynchronized(controller->object());
    giveObject(u_RefPtr<wire_Object>(controller.get()));
    auto player = u_RefPtr<tvx_Player>::adopt(new tvx_Player(controller.get(), true));
    if (!player->isBound()) return nullptr;
    player->setScene(dynamic_cast<tvx_Scene*>(getScene()));
    giveObject(u_RefPtr<wire_Object>(player.get()));
    return player.get();
}

tvx_ItemController* tvx_Game::createItemController() {
    if (!isServer()) return nullptr;
    auto item = u_RefPtr<tvx_ItemController>::adopt(new tvx_ItemController(true));
    if (!item->isBound()) return nullptr;
    giveObject(u_RefPtr<wire_Object>(item.get()));
    return item.get();
}

tvx_ItemController* tvx_Game::createMapItem(qx_Model* model, qx_MonsterStartJoint* joint) {
    // Only a joint with a start value of 1 makes an item; for others the caller gets null.
    if (!model || !joint || joint->startValue != 1) return nullptr;
    auto item = u_RefPtr<tvx_ItemController>::adopt(new tvx_ItemController(true));
    if (!item->isBound()) return nullptr;
    item->setModel(model);
    giveObject(u_RefPtr<wire_Object>(item.get()));
    // Clears the moving bit and leaves the model's other state bits alone.
    if (qx_ModelVersion* mv = model->state()) mv->state &= uint8_t(~qx_ModelVersion::kMoving);
    item->jointId = joint->id();
    item->jointName = joint->name().c_str() ? joint->name().c_str() : "";
    // The rules are told last, when the item already has its model and its joint's id and name.
    if (tvx_Rules* r = getRules()) r->onItemSpawned(item.get(), item->jointId);
    return item.get();
}

u_RefPtr<qx_Model> tvx_Game::spawnMonster(qx_Scene* scene, qx_MonsterStartJoint* joint) {
    u_RefPtr<qx_Model> model = qx_Game::spawnMonster(scene, joint);
    // A model is kept only together with its item controller. If none is made, the model is
    // destroyed and an empty reference returned, so a joint with another start value ends up with
    // neither.
    if (model && !createMapItem(model.get(), joint)) {
        model->destroy();
        return {};
    }
    return model;
}

tvx_Player* tvx_Game::spawnMonsterAtJoint(const char* jointName, const char* playerType, const char* behaviour,
                                          const char* name) {
    qx_Scene* scene = getScene();
    qx_SceneModel* level = scene ? scene->sceneModel() : nullptr;
    if (!level) return nullptr;
    // A null name is looked up as an empty one. An unknown joint is logged and gives null, while a
    // missing level or missing rules give null without a log line.
    ModelJoint* joint = level->findJoint(jointName ? jointName : "");
    if (!joint) {
        slog("^1monster spawn failed at %s", jointName ? jointName : "");
        return nullptr;
    }
    return rules_ ? rules_->spawnMonsterAt(joint, playerType, behaviour, name) : nullptr;
}
