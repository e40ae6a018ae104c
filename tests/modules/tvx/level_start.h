#pragma once
// A server's level as the game's own object will start it: the pack
// loaded, and the scene model of the type the pack names made, which
// carries the level to the clients.
#include <string>

#include "tvx/framework/game/qx_game.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/wire_world.h"

// The level's scene model, or none with what failed said ("no level", "no
// scene", "no scene model").
template <class Say>
qx_SceneModel* startLevel(qx_Game& game, const std::string& file, Say say) {
    if (!game.loadScene(file.c_str())) {
        say("no level");
        return nullptr;
    }
    wire_World_commitAddDel(game.world());
    qx_Scene* scene = game.getScene();
    if (!scene) {
        say("no scene");
        return nullptr;
    }
    u_RefPtr<qx_Model> made = scene->newModelByName(game.levelFile().c_str());
    wire_World_commitAddDel(game.world());
    auto* model = dynamic_cast<qx_SceneModel*>(made.get());
    if (!model) say("no scene model");
    return model;
}
