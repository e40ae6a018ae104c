/*
 * Gives the game a maker for "Player" blocks, unless one is already set. The maker builds a player
 * type in the scene, deletes it and returns an empty reference if it did not bind, and otherwise
 * notes the current description file.
 */
#include "tvx/players/type/player_type_sections.h"

#include <cstring>

#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/refcount.h"

namespace {

u_RefPtr<wire_Object> describedPlayer(const char* name, qx_Scene* scene) {
    auto* type = new tvx_PlayerModelType(name, scene, true);
    if (!type->isBound()) {
        delete type;
        return {};
    }
    if (tvx_Game* game = tvx_Game::get()) type->godFileName = game->currentDescriptionFile();
    // A type that entered its scene as it was made is live already.
    return std::strcmp(u_Refcount_stateName(type->engine), "born") == 0 ? u_RefPtr<wire_Object>::adopt(type)
                                                                         : u_RefPtr<wire_Object>(type);
}

}  // namespace

void registerPlayerTypeSections() {
    if (!tvx_Game::sectionFactory("Player")) tvx_Game::setSectionFactory("Player", &describedPlayer);
}
