// The player's share of damage scaling: power-ups on the attacker's and
// on the victim's side, the armour worn on the hit joint (which absorbs and
// wears down), and the player type's damage maps per joint.
#include <algorithm>
#include <cmath>

#include "tvx/combat/types/armour_model_type.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/tools.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_player_mod.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/model_bound.h"

namespace {

uint8_t scratchByte = 0;

// Null also for a controller that is already dead, so callers need only one test.
tvx_PlayerController* controllerOf(tvx_Player& p) {
    auto* c = dynamic_cast<tvx_PlayerController*>(p.controller.get());
    return c && !c->isDead() ? c : nullptr;
}

}  // namespace

// Returns a reference, so callers both read and assign through it. For a bad slot or a missing
// state it refers to the scratch byte, which reads as no armour and is set back on the next call;
// don't keep the reference.
uint8_t& tvx_Player::armourTypeIndex(int32_t slot) {
    tvx_PlayerVersion* v = state();
    scratchByte = kNoArmour;
    if (!v || slot < 0 || slot >= kArmourSlots) return scratchByte;
    uint8_t* const bytes[kArmourSlots] = {&v->armour0, &v->armour1, &v->armour2,
                                          &v->armour3, &v->armour4, &v->armour5};
    return *bytes[slot];
}

tvx_ArmourModelType* tvx_Player::armourIn(int32_t slot) {
    const uint8_t index = armourTypeIndex(slot);
    tvx_Scene* scene = getScene();
    // The no-armour index is sorted out before the scene is asked, as it names no type.
    if (index == kNoArmour || !scene) return nullptr;
    return dynamic_cast<tvx_ArmourModelType*>(scene->getArmourType(index));
}

bool tvx_Player::canTakeArmour(tvx_ArmourModelType* armour) {
    if (!armour || !privatePlayer || privatePlayer->isDead() || armour->location < 0 || armour->location >= kArmourSlots)
        return false;
    // Armour is worth taking only if it would raise the level: with 50 hit points it is refused at
    // level 50 and accepted at 49.
    return float(privatePlayer->armourLevel(armour->location)) < armour->hitPoints;
}

void tvx_Player::setArmour(int32_t slot, tvx_ArmourModelType* armour) {
    if (slot < 0 || slot >= kArmourSlots || !privatePlayer || privatePlayer->isDead() || !controllerOf(*this)) return;
    // Null, or an index the byte can't hold apart from the no-armour mark, takes the slot's armour
    // off.
    if (armour && armour->armourIndex >= 0 && armour->armourIndex < kNoArmour) {
        armourTypeIndex(slot) = uint8_t(armour->armourIndex);
        // Clamped before the cast, because converting a float outside the byte's range is
        // undefined. The cast drops the fraction, so 62.7 is stored as 62.
        const float points = std::clamp(armour->hitPoints, 0.0f, tvx_ArmourModelType::kMaxHitPoints);
        privatePlayer->armourLevel(slot) = uint8_t(points);
    } else {
        armourTypeIndex(slot) = kNoArmour;
        privatePlayer->armourLevel(slot) = 0;
    }
    // The joint table is derived from the slot bytes, so it must be rebuilt after either branch,
    // or hits would go by the armour worn before.
    rebuildArmourJoints();
}

void tvx_Player::rebuildArmourJoints() {
    // Cleared before the controller is looked up, so a player without one ends up with no
    // protected joints instead of old ones.
    armourJoints.clear();
    tvx_PlayerController* c = controllerOf(*this);
    if (!c) return;
    for (int32_t slot = 0; slot < kArmourSlots; ++slot) {
        tvx_ArmourModelType* armour = armourIn(slot);
        if (!armour) continue;
        for (const std::string& name : armour->protectedJoints) {
            const int32_t joint = c->boundIdOfJointNamed(name.c_str());
            if (joint >= 0) armourJoints.emplace_back(slot, joint);
        }
    }
    // Stable: of two armours on one joint the lower slot comes first.
    std::stable_sort(armourJoints.begin(), armourJoints.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
}

tvx_ArmourModelType* tvx_Player::getArmourForJoint(int32_t joint) {
    auto at = std::lower_bound(armourJoints.begin(), armourJoints.end(), joint,
                               [](const std::pair<int32_t, int32_t>& e, int32_t j) { return e.second < j; });
    // The search stops at the first joint not below the one asked for, which may be a higher one,
    // hence the comparison.
    return at != armourJoints.end() && at->second == joint ? armourIn(at->first) : nullptr;
}

void tvx_Player::applyOffensiveModifiers(float& health, float& stamina) {
    tvx_Scene* scene = getScene();
    tvx_PlayerVersion* v = state();
    if (scene && v) {
        const int count = std::min(scene->playerModCount(), kMaxMods);
        for (int i = 0; i < count; ++i) {
            auto* mod = dynamic_cast<tvx_PlayerMod*>(scene->getPlayerMod(i));
            if (!mod || !(v->activeMods & (1u << i))) continue;
            health *= mod->offensiveDamageMul;
            stamina *= mod->offensiveStaminaMul;
        }
    }
    if (tvx_PlayerModelType* type = tvx_PlayerController::playerTypeOf(liveModel())) {
        health *= type->offensive_damage_adj;
        stamina *= type->offensive_damage_adj;
    }
}

// Bit i of the victim's activeMods switches on the scene's mod i. No type factor is applied here;
// applyDamage brings that in later, after the armour.
void tvx_Player::applyDefensiveModifiers(float& health, float& stamina) {
    tvx_Scene* scene = getScene();
    tvx_PlayerVersion* v = state();
    if (!scene || !v) return;
    const int count = std::min(scene->playerModCount(), kMaxMods);
    for (int i = 0; i < count; ++i) {
        auto* mod = dynamic_cast<tvx_PlayerMod*>(scene->getPlayerMod(i));
        if (!mod || !(v->activeMods & (1u << i))) continue;
        health *= mod->defensiveDamageMul;
        stamina *= mod->defensiveStaminaMul;
    }
}

void tvx_Player::applyArmour(DamageRecord& r) {
    const int32_t joint = r.hitBound && r.hitBound->nameOffset != 0xFFFF ? int32_t(r.hitBound->nameOffset) : -1;
    tvx_ArmourModelType* armour = joint >= 0 ? getArmourForJoint(joint) : nullptr;
    // A hit that costs no health passes by the armour, so its stamina damage isn't reduced either.
    if (!armour || r.amounts[0] == 0.0f || !privatePlayer || privatePlayer->isDead()) return;
    // Held: the armour may come off below.
    u_RefPtr<tvx_ArmourModelType> hold(armour);
    const int32_t slot = armour->location;
    uint8_t& level = privatePlayer->armourLevel(slot);
    // Two factors are at work: this one sets how much the armour wears, the one at the end how
    // much still reaches the player. With 40 damage, wear factor 0.5, pass factor 0.25 and level
    // 30, wear is 20, level 10 remains and the player takes 10.
    const float amount = armour->getDamageAdjust(r.typeMask) * r.amounts[0];
    float overflow = 0.0f;
    bool usedUp = true;
    if (amount > float(level)) {
        // Wear the armour can't cover goes to the player. In the same example with level 12, 8 is
        // left over, the armour comes off and the player takes 10 + 8 = 18.
        overflow = amount - float(level);
        level = 0;
    } else {
        // Rounded down, so even slight wear costs a whole point: 30 - 0.4 leaves 29. Wear equal to
        // the level ends here with 0, used up but with no overflow.
        level = uint8_t(std::trunc(float(level) - amount));
        usedUp = level == 0;
        tvx_PlayerController* c = controllerOf(*this);
        qx_Model* model = liveModel();
        if (!usedUp && r.hasHitPose && c && model)
            if (auto* effect = dynamic_cast<qx_EffectType*>(armour->getDamageEffect(r.typeMask))) {
                JointPose world(r.hitRotation, r.hitPosition, 0, 0, 0);
                // The hit pose is relative to the joint, so it is turned into a world pose when
                // the joint is found; otherwise it is used as it stands.
                if (auto* at = c->findJointByNameIndex(r.hitBound))
                    Tools::localPoseToWorld(*at, JointPose(r.hitRotation, r.hitPosition, 0, 0, 0), world);
                effect->spawnAt(world, true, nullptr, false);
            }
    }
    if (usedUp) {
        // Clears the slot and rebuilds the joint table. The armour object is still read below for
        // its expire effect and its pass factor, which is why it is held.
        setArmour(slot, nullptr);
        qx_Model* model = liveModel();
        tvx_PlayerModelType* type = tvx_PlayerController::playerTypeOf(model);
        auto* effect = dynamic_cast<qx_EffectType*>(armour->expireEffect.get());
        const std::vector<tvx_PlayerModelType::JointPair>* pairs = type ? type->findAllowedArmourEntry(armour) : nullptr;
        // The expire effect appears at the first joint pair the player type lists for this armour;
        // without such an entry none is shown.
        if (model && effect && pairs && !pairs->empty())
            effect->spawnAtJoint(model, pairs->front().playerJoint, true, nullptr, false);
    }
    // Applied even when this hit used the armour up, so the last hit is still softened. Stamina is
    // scaled by the same factor but takes no overflow.
    const float f = armour->getDamageAdjustment(r.typeMask);
    r.amounts[1] = f * r.amounts[1];
    r.amounts[0] = f * r.amounts[0] + overflow;
}

void tvx_Player::applyDamageMap(float& health, float& stamina, uint32_t kind, int32_t joint) {
    tvx_PlayerModelType* type = tvx_PlayerController::playerTypeOf(liveModel());
    // The joint is tested before the cast, since -1 would turn into a huge index. Without a map
    // the amounts stay as they are.
    tvx_DamageMap* map = type && joint >= 0 ? type->findDamageMap(uint32_t(joint)) : nullptr;
    if (!map) return;
    // takeDamage divides a hit without a bound by the sum of these factors beforehand. With joints
    // of factor 2 and 1, a hit of 30 gives shares of 10, which become 20 and 10 here, 30 again in
    // total if nothing else scales them.
    const float factor = map->getDamageAdjust(kind);
    health *= factor;
    stamina *= factor;
}
