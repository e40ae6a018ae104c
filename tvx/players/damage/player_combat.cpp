/*
 * Answers what the damage code asks about players it holds just as base objects: it casts them to
 * the players' own classes and passes the question on. Every query first goes through asController
 * or asPlayer, so a null, foreign or dead object ends as null and the method gives its neutral
 * answer: null, false, zero or no action. The class keeps no state, so one shared instance serves
 * all callers.
 */
#include "tvx/players/damage/player_combat.h"

#include <cstring>

#include "tvx/effects/effect_type.h"
#include "tvx/models/model.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/models/text_case.h"

namespace {

constexpr int32_t kBlindCommand = 0;

tvx_PlayerController* asController(qx_BoundedController* c) {
    auto* pc = dynamic_cast<tvx_PlayerController*>(c);
    return pc && !pc->isDead() ? pc : nullptr;
}

tvx_Player* asPlayer(wire_Object* o) {
    auto* p = dynamic_cast<tvx_Player*>(o);
    return p && !p->isDead() ? p : nullptr;
}

class PlayerCombat : public tvx_CombatPlayers {
public:
    wire_Object* playerOf(qx_BoundedController* controller) override {
        tvx_PlayerController* c = asController(controller);
        return c ? c->livePlayer() : nullptr;
    }
    qx_BoundedController* controllerOf(wire_Object* player) override {
        tvx_Player* p = asPlayer(player);
        // The controller is tested apart from its player, since a living player may still refer to
        // a controller that is dead.
        auto* c = p ? dynamic_cast<tvx_PlayerController*>(p->controller.get()) : nullptr;
        return c && !c->isDead() ? c : nullptr;
    }
    qx_Model* modelOf(wire_Object* player) override {
        tvx_Player* p = asPlayer(player);
        return p ? p->liveModel() : nullptr;
    }
    // The weapon model in the player's hands counts as the player's own too, so a hit on it is not
    // taken for a hit on something else.
    bool isOwnModel(wire_Object* player, qx_Model* model) override {
        qx_Model* own = modelOf(player);
        if (!own || !model) return false;
        if (own == model) return true;
        auto* pm = dynamic_cast<tvx_PlayerModel*>(own);
        return pm && !pm->weaponModel.isDead() && pm->weaponModel.get() == model;
    }
    void applyOffensiveModifiers(wire_Object* player, float& health, float& stamina) override {
        if (tvx_Player* p = asPlayer(player)) p->applyOffensiveModifiers(health, stamina);
    }
    bool addTrackedDamage(wire_Object* player, tvx_TrackedDamage* damage) override {
        tvx_Player* p = asPlayer(player);
        // False tells the caller that the damage was not handed over, as when the private half is
        // gone.
        tvx_PrivatePlayer* pp = p && p->privatePlayer && !p->privatePlayer->isDead() ? p->privatePlayer.get() : nullptr;
        if (!pp || !damage) return false;
        pp->addTrackedDamage(damage);
        return true;
    }
    void attachEffect(wire_Object* player, wire_Object* effect, const JointPose* frame, int32_t joint,
                      int32_t maximum) override {
        auto* model = dynamic_cast<tvx_PlayerModel*>(modelOf(player));
        if (model) model->attachEffect(dynamic_cast<qx_EffectType*>(effect), frame, joint, maximum);
    }
    void recordHit(qx_BoundedController* controller, const vec3& from, float damage) override {
        tvx_PlayerController* c = asController(controller);
        tvx_PrivatePlayer* pp = c ? c->livePrivatePlayer() : nullptr;
        if (pp) pp->recordHit(from, damage);
    }
    bool isRemoteHead(qx_BoundedController* controller, int32_t boundId) override {
        tvx_PlayerController* c = asController(controller);
        tvx_PlayerModelType* type = c && c->getOwner() ? c->playerType() : nullptr;
        // The sign is tested before the cast, because -1 would turn into 4294967295. The head is
        // then known by either the map's name or a joint it lists.
        tvx_DamageMap* map = type && boundId >= 0 ? type->findDamageMap(uint32_t(boundId)) : nullptr;
        return map && (textcase::compare(map->name.c_str(), "head") == 0 || map->hasJoint("head"));
    }
    float angleToPoint(qx_BoundedController* controller, const vec3& point) override {
        tvx_PlayerController* c = asController(controller);
        return c ? c->angleToPoint(point) : 0.0f;
    }
    void sendBlindTime(qx_BoundedController* controller, float seconds) override {
        tvx_PlayerController* c = asController(controller);
        tvx_Game* game = tvx_Game::get();
        if (!c || !c->getOwner() || !game) return;
        uint8_t payload[4];
        // The float travels as its four raw bytes, so the receiver must read it with the same
        // layout and byte order.
        std::memcpy(payload, &seconds, sizeof payload);
        game->sendBufferCommand(c->getOwner(), kBlindCommand, payload, 4);
    }

};

}  // namespace

tvx_CombatPlayers& playerCombat() {
    // Built on the first call, so it does not depend on the order in which other files' statics
    // are set up.
    static PlayerCombat players;
    return players;
}
