#include "tvx/rules/tvx_object_factory.h"

#include <algorithm>
#include <array>

#include "tvx/combat/items/dead_body_controller.h"
#include "tvx/combat/items/item_controller.h"
#include "tvx/combat/tvx_projectile_controller.h"
#include "tvx/combat/tvx_projectile_type.h"
#include "tvx/combat/types/armour_model_type.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/object_factory.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/players/tvx_player_mod.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/view/fp_camera.h"
#include "tvx/rules/class_ids.h"
#include "tvx/rules/messages/message_classes.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/rules/tvx_scene_controller.h"
#include "vorn2/runtime.h"

namespace {

struct GameClass {
    int32_t typeId;
    wire_Object* (*create)(const char** cursor, const char* end, bool fromSave);
};
// The game's classes that exist so far; an id of the game's range without
// a row builds nothing.
constexpr std::array<GameClass, 23> kGameClasses{{
    {kPlayerClassId, createFromStream<tvx_Player>},
    {kPrivatePlayerClassId, createFromStream<tvx_PrivatePlayer>},
    {kPlayerModClassId, createFromStream<tvx_PlayerMod>},
    {kFPCameraClassId, createFromStream<tvx_FPCamera>},
    {kPlayerControllerClassId, createFromStream<tvx_PlayerController>},
    {kPlayerModelClassId, createFromStream<tvx_PlayerModel>},
    {kProjectileControllerClassId, createFromStream<tvx_ProjectileController>},
    {kProjectileModelTypeClassId, createFromStream<tvx_ProjectileModelType>},
    {kArmourModelTypeClassId, createFromStream<tvx_ArmourModelType>},
    {kWeaponModelTypeClassId, createFromStream<tvx_WeaponModelType>},
    {kSceneClassId, createFromStream<tvx_Scene>},
    {kPlayerModelTypeClassId, createFromStream<tvx_PlayerModelType>},
    {kIndexMessageClassId, createFromStream<tvx_IndexMessage>},
    {kPlayerMessageClassId, createFromStream<tvx_PlayerMessage>},
    {kPlayerIndexMessageClassId, createFromStream<tvx_PlayerIndexMessage>},
    {kPlayersIndexMessageClassId, createFromStream<tvx_PlayersIndexMessage>},
    {kSceneControllerClassId, createFromStream<tvx_SceneController>},
    {kCommandMessageClassId, createFromStream<tvx_CommandMessage>},
    {kHandleCommandMessageClassId, createFromStream<tvx_HandleCommandMessage>},
    {kInterfaceCommandMessageClassId, createFromStream<tvx_InterfaceCommandMessage>},
    {kPlaySoundMessageClassId, createFromStream<tvx_PlaySoundMessage>},
    {kDeadBodyControllerClassId, createFromStream<tvx_DeadBodyController>},
    {kItemControllerClassId, createFromStream<tvx_ItemController>},
}};


}  // namespace

void tvx_ObjectFactory::setTypeFilter(const int* typeIds, bool refuse) {
    ids_.clear();
    ids_.shrink_to_fit();
    filterActive_ = typeIds != nullptr;
    refuse_ = filterActive_ && refuse;
    if (!typeIds) return;
    ids_.reserve(16);
    for (const int* id = typeIds; *id; ++id) {
        auto at = std::lower_bound(ids_.begin(), ids_.end(), *id);
        if (at == ids_.end() || *at != *id) ids_.insert(at, *id);
    }
}

void tvx_ObjectFactory::clearTypeFilter() { setTypeFilter(nullptr, false); }

bool tvx_ObjectFactory::allows(int typeId) const {
    if (!filterActive_) return true;
    const bool listed = std::binary_search(ids_.begin(), ids_.end(), typeId);
    return listed != refuse_;
}

wire_Object* tvx_ObjectFactory::createObject(int typeId, const char** cursor, const char* end, bool fromSave) {
    if (!fromSave && !allows(typeId)) return nullptr;
    // A server's connection makes a client's text and command messages
    // within a budget: a flood of them is refused (and the engine drops
    // what carried it) before it costs more than its bytes.
    if (!fromSave && filterActive_ && (typeId == kFrameworkMessageClassId || typeId == kCommandMessageClassId)) {
        const u_Time now = applicationClock().sample();
        const double spt = applicationClock().secondsPerTick;
        if (!messageBudget_.allow(now, spt)) {
            if (refusalsTold_.allow(now, spt)) slog("^1A client made more than 32 messages in a second: refused");
            return nullptr;
        }
    }
    if (typeId < kFirstGameClassId) return qx_ObjectFactory::createObject(typeId, cursor, end, fromSave);
    if (!cursor || !*cursor || !end) return nullptr;
    for (const GameClass& c : kGameClasses)
        if (c.typeId == typeId) return c.create(cursor, end, fromSave);
    return nullptr;
}
