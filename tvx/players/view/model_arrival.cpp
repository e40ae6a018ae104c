// A client's copy of a player whose model arrives: a model of a new type
// populates the scene once more, the model is bound to the player, the
// player's controller takes it, the game attaches it as the local player's
// model and the view camera follows it (a spectator's flown camera model
// it does not look out of).
#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/view/fp_camera.h"
#include "tvx/rules/tvx_game.h"

void tvx_PlayerVersion::applyModel(qx_Model* const& arrived) {
    auto* player = dynamic_cast<tvx_Player*>(getObject());
    qx_Model* next = arrived && !arrived->isDead() ? arrived : nullptr;
    if (player && player->controller && next && next->type() != player->clientModelType.get()) {
        player->clientModelType = next->type();
        if (tvx_Game* game = tvx_Game::get()) game->requestPopulateScene();
    }
    if (auto* old = dynamic_cast<tvx_PlayerModel*>(model.isDead() ? nullptr : model.get());
        old && old != next && old->player.get() == player)
        old->player.reset();
    model = next;
    if (player) player->attachModel();
}

void tvx_Player::attachModel() {
    tvx_PlayerVersion* v = state();
    if (!v) return;
    if (v->model.isDead()) v->model.reset();
    qx_Model* model = v->model.get();
    auto* c = dynamic_cast<tvx_PlayerController*>(controller.get());
    if (c && c->isDead()) c = nullptr;
    tvx_Game* game = tvx_Game::get();
    if (c && c->getModel() != model) {
        // The controller's own bound takes the place of the stand-in bound
        // the model had as some other player's (the controller would not
        // place its bound on top of it).
        if (auto* own = dynamic_cast<tvx_PlayerModel*>(model)) own->removeCollisionProxy();
        c->setModel(model);
        if (model && game) game->attachLocalPlayerModel(model);
    }
    if (auto* shown = dynamic_cast<tvx_PlayerModel*>(model)) {
        shown->player = this;
        if (qx_ModelType* type = shown->modelType()) modelTypeName = type->name();
    }
    if (!c) return;
    if (tvx_FPCamera* camera = game ? game->viewCamera() : nullptr) {
        // A free spectator's camera model is flown, not looked out of: the
        // camera follows the controller's eye.
        const bool flown = c->movementMode == tvx_PlayerController::kFreeSpectator;
        camera->setTarget(flown ? nullptr : model);
        if (flown) camera->setMode(tvx_FPCamera::kFirstPerson);
    }
    tvx_PrivatePlayer* pp = c->livePrivatePlayer();
    if (pp && pp->state()) c->showWeaponSlot(pp->state()->selectedSlot);
}
