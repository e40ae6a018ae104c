// The player record's own steps beside its ageing: the closest other
// player, the players that follow a computer player, and the stamina that
// moving costs.
#include <limits>

#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/damage/player_brain.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_game.h"

// Whoever result already holds is the one to beat: a live player in it gives way to a strictly
// closer one only, and accepts is not asked about it. Without a game or a model of its own the
// player leaves result as it was.
void tvx_Player::findClosestPlayer(u_WeakPtr<tvx_Player>& result, PlayerTest accepts, void* context) {
    tvx_Game* game = tvx_Game::get();
    qx_Model* own = liveModel();
    if (!game || !own || !own->state()) return;
    const vec3 from = own->state()->position;
    auto distanceTo = [&](tvx_Player* p) {
        qx_Model* m = p ? p->liveModel() : nullptr;
        // Infinity keeps a player without a position from winning, as d < best fails even against
        // an infinite best.
        return m && m->state() ? from.distanceSquared(m->state()->position) : std::numeric_limits<float>::infinity();
    };
    float best = result.isDead() ? std::numeric_limits<float>::infinity() : distanceTo(result.get());
    for (const auto& entry : game->players()) {
        auto* p = entry.isDead() ? nullptr : dynamic_cast<tvx_Player*>(entry.get());
        if (!p || p == this || !p->liveModel()) continue;
        const float d = distanceTo(p);
        // The distance is compared first, so accepts runs just for players who would win.
        if (d < best && (!accepts || accepts(p, context))) {
            best = d;
            result = u_WeakPtr<tvx_Player>(p);
        }
    }
}

// Followers whose brain is gone or follows someone else are dropped before the count, so they
// don't use up a place.
bool tvx_Player::addFollower(tvx_Player* follower) {
    if (ai.isDead()) return false;
    for (auto it = followers.begin(); it != followers.end();) {
        tvx_Player* f = it->isDead() ? nullptr : it->get();
        auto* brain = f && !f->ai.isDead() ? dynamic_cast<tvx_PlayerBrain*>(f->ai.get()) : nullptr;
        if (brain && brain->isFollowing(this))
            ++it;
        else
            it = followers.erase(it);
    }
    if (followers.size() >= kMaxFollowers) return false;
    followers.emplace_back(follower);
    return true;
}

void tvx_Player::drainMoveStamina(const vec3& move, double step) {
    tvx_PlayerController* c = liveController();
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    if (step == 0 || !isLocal() || !c || !pp || !pp->state() || !liveModel()) return;
    // Moving costs stamina while standing or climbing, and nothing once airborne is set.
    if (!(c->onGround || c->climbing != 0) || c->airborne) return;
    tvx_PlayerModelType* type = c->playerType();
    tvx_PackRange range;
    if (!type || !c->staminaRange(range)) return;
    // The cost is per unit moved: 0.5 for the type and a weapon of 2 adjusted by 0.25 make 1, so a
    // move of (3, 4, -10) counts as length 5 and takes 5 stamina.
    float cost = type->encumbrance;
    if (tvx_WeaponModelType* weapon = c->currentWeaponType())
        cost += weapon->encumbrance * type->encumbrance_adjust;
    // Climbing costs; falling does not.
    const vec3 counted{move.x, move.y, move.z < 0 ? 0.0f : move.z};
    tvx_PrivatePlayerVersion* v = pp->state();
    v->setStamina(v->getStamina(&range) - cost * counted.length(), &range, c->getCheatFlags());
}
