// The game's side of the rules: the rule set, the client of a player, and
// what a level change clears of the world.
#include <algorithm>
#include <vector>

#include "tvx/effects/effect_type.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/model_type.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/class_ids.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_world.h"

namespace {

// The live objects of the world, each held while the caller works on them.
std::vector<u_RefPtr<wire_Object>> worldObjects(tvx_Game& game) {
    // The references are gathered before the caller destroys anything, so the index walk does not
    // run over a world that is changing. An object that goes because another was destroyed also
    // stays valid memory until the list is released.
    std::vector<u_RefPtr<wire_Object>> all;
    for (unsigned i = wire_World_objectsBegin(game.world()); i < wire_World_objectsEnd(game.world());
         i = wire_World_objectsNext(game.world(), i))
        if (wire_Object* o = game.getObject(i); o && !o->isDead()) all.emplace_back(o);
    return all;
}

bool isOneOf(int id, std::initializer_list<int> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

std::unique_ptr<tvx_Rules> tvx_Game::newRules() { return std::make_unique<tvx_Rules>(*this); }

void tvx_Game::createRules() {
    // The old rule set is destroyed before the new one is made. Its destructor calls removeAllAI()
    // and clears the level through this game, and a plain assignment would run that clearing after
    // the new set had been constructed.
    rules_.reset();
    rules_ = newRules();
}

// Walks the connections and compares each client's player, so the cost grows with their number.
// Null is an ordinary answer for a player no client plays, and the rules use it to tell computer
// players from people. The references are released on return, so the result is not held for the
// caller.
tvx_Client* tvx_Game::clientOfPlayer(wire_Object* player) {
    if (!player) return nullptr;
    std::vector<u_RefPtr<wire_Observer>> observers;
    qx_Game::getObservers(observers);
    for (const u_RefPtr<wire_Observer>& o : observers)
        if (tvx_Client* client = clientOf(o.get()); client && client->player() == player) return client;
    return nullptr;
}

void tvx_Game::clearLevel() {
    if (!server_) return;
    playerTypeNames_.clear();
    // Players and clients let go of the scene and their own objects first, because the loop
    // further down destroys local objects and the scene can be among them.
    for (const u_WeakPtr<wire_Object>& p : players_)
        if (auto* player = dynamic_cast<tvx_Player*>(p.get()); player && !p.isDead()) player->setScene(nullptr);
    std::vector<u_RefPtr<wire_Observer>> observers;
    qx_Game::getObservers(observers);
    for (const u_RefPtr<wire_Observer>& o : observers)
        if (auto* client = dynamic_cast<qx_Client*>(o.get())) client->setOwnObject(nullptr);
    for (const u_RefPtr<wire_Object>& o : worldObjects(*this)) {
        if (!wire_Object_isLocal(o->object())) continue;
        // These classes survive a level change: the players and controllers of connected clients
        // carry over to the next level, and messages are left alone.
        if (isOneOf(o->getTypeId(), {kPlayerClassId, kPrivatePlayerClassId, kPlayerControllerClassId,
                                     kFrameworkMessageClassId, kIndexMessageClassId, kCommandMessageClassId}))
            continue;
        o->destroy();
    }
    forgetLevelFile();
}

// The lighter clearing, for a level that is played again: the scene, its model and its controller
// stay, so changeLevelScene() can activate the same scene without reading files. Unlike
// clearLevel() it does not test whether an object is local.
void tvx_Game::clearLevelObjects() {
    qx_Scene* scene = getScene();
    if (!server_ || !scene) return;
    const wire_Object* sceneModel = static_cast<const qx_Scene*>(scene)->sceneModel();
    const wire_Object* sceneController = scene->sceneController();
    for (const u_RefPtr<wire_Object>& o : worldObjects(*this)) {
        wire_Object* object = o.get();
        if (object == scene || object == sceneModel || object == sceneController) continue;
        // Types stay because a restart of the current level goes without loadGameData(), and
        // nothing on that path would bring them back.
        if (dynamic_cast<qx_ModelType*>(object) || dynamic_cast<qx_EffectType*>(object) ||
            dynamic_cast<qx_ParticleSystemType*>(object))
            continue;
        if (isOneOf(object->getTypeId(), {kPlayerClassId, kPrivatePlayerClassId, kPlayerControllerClassId,
                                          kPlayerModClassId, kInterfaceCommandMessageClassId}))
            continue;
        object->destroy();
    }
    scene->deactivate();
    std::vector<u_RefPtr<wire_Observer>> observers;
    qx_Game::getObservers(observers);
    for (const u_RefPtr<wire_Observer>& o : observers)
        if (tvx_Client* client = clientOf(o.get())) client->setScene(nullptr);
}

void tvx_Game::changeLevelScene(uint32_t modeFlags) {
    clearLevelObjects();
    qx_Scene* scene = getScene();
    if (!server_ || !scene) return;
    scene->activate(modeFlags, nullptr);
    // The clients are in the level again (clearing dropped it): a watcher
    // spawns in its client's scene.
    std::vector<u_RefPtr<wire_Observer>> observers;
    qx_Game::getObservers(observers);
    for (const u_RefPtr<wire_Observer>& o : observers)
        if (tvx_Client* client = clientOf(o.get())) client->setScene(scene);
    // Monsters come last: made before the clearing they would be destroyed by it, and here the
    // scene is already active.
    spawnMonsters(scene);
}
