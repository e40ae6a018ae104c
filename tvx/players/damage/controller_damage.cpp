// A player controller taking damage: the hit spread over the mapped joints
// it touched, scaled in a fixed order (the brain told, defensive power-ups,
// passed out, armour, the type's adjustment, the joint's damage map), the
// impact effect, health and stamina, and what the model keeps for its pain
// and death; and the direct kill.
#include <cmath>

#include "tvx/effects/effect_type.h"
#include "tvx/framework/tools.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/damage/player_brain.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/scene/model_bound.h"

namespace {

constexpr uint16_t kNoJoint = 0xFFFF;

// The joint a hit names: its bound's joint index, -1 for none.
int32_t hitJointOf(const DamageRecord& d) {
    return d.hitBound && d.hitBound->nameOffset != kNoJoint ? int32_t(d.hitBound->nameOffset) : -1;
}

tvx_PlayerModel* asPlayerModel(qx_Model* model) { return dynamic_cast<tvx_PlayerModel*>(model); }

// Health and stamina stay within the type's span.
float within(float v, const tvx_PackRange* r) { return r ? std::fmin(std::fmax(v, r->min), r->max) : v; }

// A human player's controller belongs to its client's connection; a
// computer opponent's is the server's own.
bool hasClient(tvx_Player& p) {
    auto* c = dynamic_cast<tvx_PlayerController*>(p.controller.get());
    return c && !c->isDead() && c->getOwner();
}

}  // namespace

bool tvx_PlayerController::healthRange(tvx_PackRange& out) {
    tvx_PlayerModelType* type = playerType();
    if (!type) return false;
    out = {float(type->min_health), float(type->max_health)};
    return true;
}

bool tvx_PlayerController::staminaRange(tvx_PackRange& out) {
    tvx_PlayerModelType* type = playerType();
    if (!type) return false;
    out = {float(type->min_stamina), float(type->maxStamina)};
    return true;
}

float tvx_PlayerController::getHealth() {
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    if (!pp || !pp->state()) return 0.0f;
    tvx_PackRange r;
    return pp->state()->getHealth(healthRange(r) ? &r : nullptr);
}

float tvx_PlayerController::getStamina() {
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    if (!pp || !pp->state()) return 0.0f;
    tvx_PackRange r;
    return pp->state()->getStamina(staminaRange(r) ? &r : nullptr);
}

void tvx_PlayerController::takeDamage(const DamageRecord* damage) {
    if (!damage) return;
    auto* by = dynamic_cast<tvx_PlayerController*>(damage->attacker);
    tvx_Player* attacker = by && !by->isDead() ? by->livePlayer() : nullptr;
    DamageRecord hit = *damage;
    if (hit.hitBound) {
        applyDamage(hit, attacker);
        return;
    }
    // No hit bound: the hit touched the player's hit mesh as a whole. It is
    // shared by the mapped joints' factors; a hit that touched no mapped
    // joint deals nothing.
    tvx_PlayerModelType* type = playerType();
    if (!type || !bound()) return;
    float sum = 0.0f;
    for (const HitJoint& j : hitJoints())
        if (j.boundId >= 0)
            if (tvx_DamageMap* map = type->findDamageMap(uint32_t(j.boundId))) sum += map->getDamageAdjust(hit.typeMask);
    if (!(sum != 0.0f) || !std::isfinite(sum)) return;
    // Held while it is hurt: a hit may end it.
    u_RefPtr<tvx_PlayerController> hold(this);
    const std::vector<HitJoint> joints = hitJoints();
    for (const HitJoint& j : joints) {
        if (j.boundId < 0 || isDead()) continue;
        DamageRecord share = *damage;
        share.hitBound = getBound(j.boundId);
        if (!share.hitBound) continue;
        share.amounts[0] = damage->amounts[0] / sum;
        share.amounts[1] = damage->amounts[1] / sum;
        applyDamage(share, attacker);
    }
}

void tvx_PlayerController::applyDamage(DamageRecord& d, tvx_Player* attacker) {
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    tvx_Player* player = livePlayer();
    qx_Model* model = getModel();
    tvx_PlayerModel* pm = asPlayerModel(livePlayerModel());
    if (!pm || !pp || !pp->state() || !player || !model || !model->state() ||
        (model->state()->state & qx_ModelVersion::kHidden))
        return;
    // A damage amount that is no number hurts nobody.
    if (!std::isfinite(d.amounts[0]) || !std::isfinite(d.amounts[1])) return;
    if (!player->ai.isDead())
        if (auto* brain = dynamic_cast<tvx_PlayerBrain*>(player->ai.get())) brain->notifyDamaged(attacker, d);
    player->applyDefensiveModifiers(d.amounts[0], d.amounts[1]);
    if (pp->isStaminaExhausted()) {
        d.amounts[0] *= 2.0f;
        d.amounts[1] *= 2.0f;
    }
    player->applyArmour(d);
    tvx_PlayerModelType* type = playerType();
    if (type) {
        const float adjust = type->getDamageAdjust(d.typeMask);
        d.amounts[0] *= adjust;
        d.amounts[1] *= adjust;
    }
    const int32_t joint = hitJointOf(d);
    // A computer opponent's hit ignores where it landed.
    if (d.hitBound && !(attacker && !hasClient(*attacker)))
        player->applyDamageMap(d.amounts[0], d.amounts[1], d.typeMask, joint);

    if (d.amounts[0] != 0.0f && type)
        if (auto* effect = dynamic_cast<qx_EffectType*>(type->getDamageEffect(d.typeMask))) {
            auto* at = d.hitBound ? findJointByNameIndex(d.hitBound) : nullptr;
            if (at && d.hasHitPose) {
                JointPose world;
                Tools::localPoseToWorld(*at, JointPose(d.hitRotation, d.hitPosition, 0, 0, 0), world);
                effect->spawnAt(world, true, nullptr, false);
            } else {
                effect->spawnAt(model->getFrame(), true, nullptr, false);
            }
        }

    if (!(player->state() && (player->state()->cheats & tvx_Player::kGod))) {
        tvx_PrivatePlayerVersion* s = pp->state();
        tvx_PackRange h, st;
        const bool hasH = healthRange(h), hasS = staminaRange(st);
        const tvx_PackRange* hr = hasH ? &h : nullptr;
        const tvx_PackRange* sr = hasS ? &st : nullptr;
        s->setHealth(within(s->getHealth(hr) - d.amounts[0], hr), hr);
        s->setStamina(within(s->getStamina(sr) - d.amounts[1], sr), sr, getCheatFlags());
    }
    if ((pm = asPlayerModel(livePlayerModel()))) {
        pm->hitHealthDamage += d.amounts[0];
        pm->hitStaminaDamage += d.amounts[1];
        pm->hitDamageTypes = d.typeMask;
        pm->setHitPoint(d.position);
        pm->hitJoint = joint;
    }
    if ((player = livePlayer())) player->lastAttacker = attacker;
}

void tvx_PlayerController::killPlayer(uint32_t kind, bool special, const vec3& hitPoint, tvx_Player* attacker,
                                      int32_t joint) {
    tvx_PlayerModel* pm = asPlayerModel(livePlayerModel());
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    tvx_Player* player = livePlayer();
    if (!pm || !pp || !pp->state() || !player || !player->state() || (player->state()->cheats & tvx_Player::kGod) ||
        !getModel() || isPlayerDead())
        return;
    tvx_PackRange h;
    const bool hasH = healthRange(h);
    float floor = 0.0f;
    if (special) {
        floor = hasH ? h.min : 0.0f;
        pm->forceGib = true;
    }
    tvx_PrivatePlayerVersion* s = pp->state();
    const float lost = s->getHealth(hasH ? &h : nullptr) - floor;
    s->setHealth(within(floor, hasH ? &h : nullptr), hasH ? &h : nullptr);
    pm->hitHealthDamage = lost;
    pm->hitStaminaDamage = 0.0f;
    pm->hitDamageTypes = kind;
    pm->setHitPoint(hitPoint);
    pm->hitJoint = joint;
    player->lastAttacker = attacker;
}
