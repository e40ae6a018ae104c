/*
 * Describes a blast and sets it off: it shows the effect, then has the scene deal the radius
 * damage and call back for the victims. The callback comes through victimStep to onVictim, which
 * starts the linked damage over time on players and weakens it by the victim's share. The scene is
 * held weakly, and without it a blast does nothing. The linked damage type is found by name both
 * when the block is read and when a save is loaded, so it must be in the scene first.
 */
#include "tvx/combat/tvx_explosion_type.h"

#include <cstring>

#include "tvx/combat/combat_records.h"
#include "tvx/combat/tvx_combat_players.h"
#include "tvx/combat/tvx_damage_types.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/rules/tvx_scene.h"

using namespace combat_records;

namespace {

// Empty when the scene has no such type or the object found is of another class.
u_RefPtr<tvx_TrackedDamageType> trackedNamed(tvx_Scene* scene, const char* name) {
    if (!scene || !name) return {};
    return u_RefPtr<tvx_TrackedDamageType>(dynamic_cast<tvx_TrackedDamageType*>(scene->findTrackedDamageType(name)));
}

// A plain function, as the scene takes a function and a context pointer; the context is the
// explosion type that explode passes.
void victimStep(void* context, qx_BoundedController* victim, wire_Object* source, float share, int32_t joint,
                const JointPose& frame) {
    static_cast<tvx_ExplosionType*>(context)->onVictim(victim, source, share, joint, frame);
}

}  // namespace

tvx_ExplosionType::tvx_ExplosionType(const char* blockName, qx_Scene* scene)
    : owner(scene), name(blockName ? blockName : "") {}

void tvx_ExplosionType::finalize() {
    owner.reset();
    effect.reset();
    trackedDamage.reset();
    wire_Object::finalize();
}

// Without a live scene a tracked_damage text clears the link, while damage_type and effect keep
// their earlier values.
void tvx_ExplosionType::setProperty(const char* key, const v_GODValue* value, int32_t kind) {
    if (!key) return;
    tvx_Scene* scene = liveOwnerScene(owner);
    const bool number = value && kind == kGodNumber, text = value && kind == kGodString && value->text;
    if (!std::strcmp(key, "health")) {
        if (number) health = value->number;
    } else if (!std::strcmp(key, "stamina")) {
        if (number) stamina = value->number;
    } else if (!std::strcmp(key, "damage_type")) {
        if (text && scene) damageTypeMask = scene->damageTypeMask(value->text);
    } else if (!std::strcmp(key, "radius")) {
        if (number) radius = value->number;
    } else if (!std::strcmp(key, "effect")) {
        if (text && scene) effect = u_RefPtr<wire_Object>(scene->getEffectType(value->text));
    } else if (!std::strcmp(key, "flash_time")) {
        if (number) flashTime = value->number;
    } else if (!std::strcmp(key, "tracked_damage")) {
        if (text) trackedDamage = trackedNamed(scene, value->text);
    } else if (!std::strcmp(key, "impact_notify")) {
        if (number) impactNotify = value->number != 0.0f;
    }
    if (qx_Game* game = qx_Game::getGame()) game->digestProperty(key, value, kind);
}

void tvx_ExplosionType::explode(const JointPose& frame, wire_Object* attacker, float healthScale,
                                float staminaScale) {
    tvx_Scene* scene = liveOwnerScene(owner);
    if (!scene) return;
    // A dead effect is dropped and the damage still follows.
    if (effect && effect->isDead()) effect.reset();
    if (auto* type = dynamic_cast<qx_EffectType*>(effect.get())) type->spawnAt(frame, true, nullptr, false);
    // The scales touch just the amounts passed on, not the type's own: health 80 at a scale of 0.5
    // is sent as 40. Damage over time is not affected by them.
    scene->applyRadiusDamage(damageTypeMask, frame.position, radius, health * healthScale, stamina * staminaScale,
                             impactNotify, attacker, flashTime, victimStep, this);
}

void tvx_ExplosionType::onVictim(qx_BoundedController* victim, wire_Object* source, float share, int32_t joint,
                                 const JointPose& frame) {
    tvx_CombatPlayers* players = combatPlayers();
    wire_Object* player = players && victim ? players->playerOf(victim) : nullptr;
    // Controllers that drive no player, and blasts with no answerer installed, stop here with no
    // damage over time.
    if (!player) return;
    if (trackedDamage && trackedDamage->isDead()) trackedDamage.reset();
    if (!trackedDamage) return;
    u_RefPtr<tvx_TrackedDamage> running = trackedDamage->inflict(player, source, frame, joint);
    // The share comes on top of the attacker's modifiers applied inside inflict: a rate of 10 with
    // a multiplier of 1.5 and a share of 0.4 goes to 15, then 6. It changes this one instance, not
    // the shared type, and its duration stays whole.
    running->healthPerSecond *= share;
    running->staminaPerSecond *= share;
}

// The field order must match load. The effect is written as an object pointer but the damage over
// time as a name, so the two are restored in different ways.
void tvx_ExplosionType::save(SaveChunkWriter& out) {
    writeFloat(out, health);
    writeFloat(out, stamina);
    writeChunkVarInt(out, int32_t(damageTypeMask));
    writeFloat(out, radius);
    writeFloat(out, flashTime);
    if (effect && effect->isDead()) effect.reset();
    out.writePointer(effect.get());
    writeName(out, name);
    if (trackedDamage && trackedDamage->isDead()) trackedDamage.reset();
    writeName(out, trackedDamage ? trackedDamage->name : std::string());
    writeByte(out, impactNotify ? 1 : 0);
}

u_RefPtr<tvx_ExplosionType> tvx_ExplosionType::load(SaveChunkReader& in, qx_Scene* scene) {
    auto type = u_RefPtr<tvx_ExplosionType>::adopt(new tvx_ExplosionType("", scene));
    int32_t mask = 0;
    std::string tracked;
    uint8_t notify = 0;
    if (!readFloat(in, type->health) || !readFloat(in, type->stamina) || !readSigned(in, mask) ||
        !readFloat(in, type->radius) || !readFloat(in, type->flashTime))
        return {};
    type->damageTypeMask = uint32_t(mask);
    type->effect = in.readObjectPointer();
    if (!readName(in, type->name) || !readName(in, tracked) || !readByte(in, notify)) return {};
    // A damage type not found leaves the link empty without failing the load; the blast then deals
    // its radius damage alone.
    type->trackedDamage = trackedNamed(dynamic_cast<tvx_Scene*>(scene), tracked.c_str());
    type->impactNotify = notify != 0;
    return type;
}
