// A player's death on the side that owns it: the model becomes a corpse
// under a dead-body controller, the player is left without a model and
// paused, the rules count the frag and scripts are told.
#include "tvx/combat/items/dead_body_controller.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/script.h"
#include "vorn2/wire_object.h"

namespace {

// The corpse takes the model; without it the model goes.
void makeCorpse(tvx_Player& player, qx_Model* model, const vec3& velocity, float health) {
    tvx_Scene* scene = player.getScene();
    const double lifetime = scene ? double(scene->deadBodyExpireTime) : 30.0;
    auto body = u_RefPtr<tvx_DeadBodyController>::adopt(new tvx_DeadBodyController(lifetime, health, true));
    // From here on each failure destroys the model, so that none stays behind without a
    // controller.
    if (!body->isBound()) {
        model->destroy();
        return;
    }
    wire_Object_setNonSynchronized(body->object());
    body->setPlayer(&player);
    // Set before the body takes the model, so the corpse starts with the motion the player died
    // with.
    if (qx_ModelVersion* mv = model->state()) mv->velocity = velocity;
    if (!body->setModel(model)) {
        model->destroy();
        return;
    }
    // The model's link back to the player is cut once the body has it; from then on it is a
    // corpse.
    if (auto* pm = dynamic_cast<tvx_PlayerModel*>(model)) pm->player.reset();
    // The game gets a reference of its own, as the local one ends with this function.
    if (qx_Game* game = qx_Game::getGame()) game->giveObject(u_RefPtr<wire_Object>(body.get()));
    if (scene) scene->addDeadBody(body.get());
}

}  // namespace

// Gathers what it needs from the living player first, then detaches the model, hands it to the
// corpse and reports the death. A call without a live model does nothing.
void tvx_Player::die() {
    if (!isLocal()) return;
    qx_Model* model = liveModel();
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    tvx_PlayerVersion* v = state();
    if (!model || !pp || !pp->state() || !v) return;
    // Rules and scripts run below and may release the player, so it holds itself until the end.
    u_RefPtr<wire_Object> keep(this);
    tvx_PlayerController* c = liveController();
    tvx_PackRange healthRange{}, staminaRange{};
    // Read while the controller still has its model, since the ranges belong to the player type;
    // they are needed again when health and stamina go to zero.
    const bool ranged = c && c->healthRange(healthRange) && c->staminaRange(staminaRange);
    vec3 velocity{0, 0, 0};
    if (c)
        c->getVelocityWithImpulse(velocity);
    else if (model->state())
        velocity = model->state()->velocity;
    v->flags |= kFlaggedDead;
    // Keeps the model alive while the controller and the player let go of it.
    u_RefPtr<qx_Model> corpse(model);
    if (auto* pm = dynamic_cast<tvx_PlayerModel*>(model)) {
        pm->dropWeapon();
        pm->chooseDeath();
    }
    if (c) {
        c->abortDetonationOnDeath();
        c->setModel(nullptr);
    }
    // Takes the health as it stood at death, so it has to run before setHealth clears it.
    makeCorpse(*this, corpse.get(), velocity, pp->state()->health);
    setModel(nullptr);
    pp->state()->selectedSlot = -1;
    pp->state()->setHealth(0.0f, ranged ? &healthRange : nullptr);
    pp->state()->setStamina(0.0f, ranged ? &staminaRange : nullptr, 0);
    if (c) c->setPausedFlag(true);
    // A dead attacker is cleared so that get() yields null, and the rules then see a death without
    // a killer.
    if (lastAttacker.isDead()) lastAttacker.reset();
    tvx_Player* killer = lastAttacker.get();
    tvx_Game* game = tvx_Game::get();
    if (game && game->getRules()) game->getRules()->onPlayerKilled(this, killer);
    if (game) {
        v_ScriptValue victim, attacker;
        victim.setObject(scriptObject());
        if (killer) attacker.setObject(killer->scriptObject());
        game->postScriptMessage(2, victim, attacker);
        victim.clear();
        attacker.clear();
    }
    if (v_ScriptThread** thread = v_ScriptKernel_newThread()) {
        callMethod("onKilled", 0, nullptr, thread);
        u_Refcount_deref(*thread);
    }
}
