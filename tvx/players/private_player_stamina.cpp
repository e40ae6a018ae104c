// A player's stamina as it ages: the server recovers it while the player
// lives, holds it at the type's least, names its stamina range for every
// peer and sets or clears the passed-out flag; the owning client moves and
// jumps by its range's adjustments.
#include <algorithm>

#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_game.h"

namespace {

tvx_PlayerController* liveControllerOf(tvx_PrivatePlayer& pp) {
    auto* c = dynamic_cast<tvx_PlayerController*>(pp.controller.get());
    return c && !c->isDead() ? c : nullptr;
}

}  // namespace

void tvx_PrivatePlayer::updateStamina(float dt) {
    tvx_PlayerController* c = liveControllerOf(*this);
    tvx_PrivatePlayerVersion* v = state();
    if (!c || !v || c->isPausedFlag() || !c->getModel()) return;
    staminaSpeedFactor = staminaJumpFactor = 1.0f;
    tvx_PlayerModelType* type = c->playerType();
    tvx_PackRange range;
    if (!type || !c->staminaRange(range)) return;
    tvx_Game* game = tvx_Game::get();
    tvx_Player* p = c->livePlayer();
    const uint32_t cheats = c->getCheatFlags();
    if (game && game->isServer()) {
        const bool dead = p && p->state() && (p->state()->flags & tvx_Player::kFlaggedDead);
        if (!dead && v->stamina < 100.0f)
            v->setStamina(std::min(100.0f, v->stamina + dt * type->stamina_recovery_rate), &range, cheats);
        if (!p || !p->state()) return;
        if (v->stamina < float(type->min_stamina)) v->setStamina(float(type->min_stamina), &range, cheats);
        if (tvx_StaminaRange* band = type->findStaminaRange(v->stamina)) p->state()->staminaState = int8_t(band->index);
    } else if (getOwner()) {
        const float stamina = v->getStamina(&range);
        staminaSpeedFactor = type->getSpeedAdjust(stamina, nullptr);
        staminaJumpFactor = type->getJumpAdjust(stamina, nullptr);
    }
}

// Out of stamina the player passes out; it comes round once it has some
// again and no longer lies collapsed.
void tvx_PrivatePlayer::updatePassedOut() {
    tvx_PlayerController* c = liveControllerOf(*this);
    tvx_Player* p = c ? c->livePlayer() : nullptr;
    tvx_PlayerVersion* pv = p ? p->state() : nullptr;
    if (!pv) return;
    const bool exhausted = isStaminaExhausted();
    if (!(pv->flags & tvx_Player::kPassedOut)) {
        if (exhausted) pv->flags |= tvx_Player::kPassedOut;
    } else if (!exhausted && c->boundShape != tvx_PlayerController::kCollapsedBound) {
        pv->flags &= uint8_t(~tvx_Player::kPassedOut);
    }
}
