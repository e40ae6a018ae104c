#include "tvx/rules/game_services.h"

#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/players/view/fp_camera.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/tvx_game.h"

namespace {

tvx_Player* livePlayer(wire_Object* object) {
    auto* player = dynamic_cast<tvx_Player*>(object);
    return player && !player->isDead() ? player : nullptr;
}

tvx_PlayerController* liveController(wire_Object* object) {
    auto* controller = dynamic_cast<tvx_PlayerController*>(object);
    return controller && !controller->isDead() ? controller : nullptr;
}

tvx_PlayerModel* liveModel(wire_Object* object) {
    auto* model = dynamic_cast<tvx_PlayerModel*>(object);
    return model && !model->isDead() ? model : nullptr;
}

}  // namespace

wire_Object* tvx_GameServices::playerOf(wire_Observer* observer) {
    if (!observer) return nullptr;
    if (game_.isClient()) {
        // The client's one connection is its server: its player is ours.
        tvx_PlayerController* own = game_.localController();
        return own ? own->livePlayer() : nullptr;
    }
    tvx_Client* client = clientOf(observer);
    return client ? client->player() : nullptr;
}

std::string tvx_GameServices::playerName(wire_Object* object) {
    tvx_Player* player = livePlayer(object);
    return player && player->state() ? player->state()->name : std::string();
}

int32_t tvx_GameServices::playerTeam(wire_Object* object) {
    tvx_Player* player = livePlayer(object);
    return player && player->state() ? player->state()->team : 0;
}

std::string tvx_GameServices::playerTypeText(wire_Object* object, int which) {
    tvx_Player* player = livePlayer(object);
    tvx_PlayerController* controller = player ? liveController(player->controller.get()) : nullptr;
    tvx_PlayerModelType* type = controller ? controller->playerType() : nullptr;
    if (!type) return {};
    return which == 0 ? type->suicide_message : type->frag_message;
}

bool tvx_GameServices::canSpeakTo(wire_Object* speaker, wire_Object* listener) {
    // A player not playing (dead, watching, between rounds) reaches only
    // players not playing either.
    auto playing = [](tvx_Player* p) { return p && p->state() && p->state()->rulesState == tvx_Player::kPlaying; };
    tvx_Player* from = livePlayer(speaker);
    return !from || playing(from) || !playing(livePlayer(listener));
}

void tvx_GameServices::commandAcknowledged(wire_Observer*, int32_t) {
    // The rules take no acknowledgement of their commands.
}

bool tvx_GameServices::useTarget(wire_Observer* observer, uint8_t entry) {
    tvx_Client* client = clientOf(observer);
    tvx_PlayerController* controller = client ? liveController(client->controller()) : nullptr;
    return controller && controller->useCurrentTarget(entry);
}

tvx_ViewKick* tvx_GameServices::currentViewKick() {
    tvx_FPCamera* camera = game_.viewCamera();
    return camera ? &camera->kick : nullptr;
}

bool tvx_GameServices::teleportLocalPlayer(const vec3& position, const vec3& velocity, uint16_t value) {
    tvx_PlayerController* own = game_.localController();
    if (!own) return false;
    own->teleport(position, velocity, value);
    return true;
}

bool tvx_GameServices::playAct(wire_Object* object, int32_t act) {
    tvx_PlayerModel* model = liveModel(object);
    if (model) model->playAct(act);
    return model != nullptr;
}

bool tvx_GameServices::stopAct(wire_Object* object) {
    tvx_PlayerModel* model = liveModel(object);
    if (model) model->stopAct();
    return model != nullptr;
}
