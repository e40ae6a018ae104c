/*
 * Turns description blocks into damage types, makes running instances from them, and saves and
 * restores both. Properties fill a type through setProperty; inflict or spawnVolume then creates
 * an instance that copies the amounts, scales them once by the attacker's modifiers, and keeps a
 * reference to the type for the remaining settings. Owners and attackers are held weakly, so they
 * are tested for being dead before use. A saved instance names its type by text, so the types must
 * be in the scene before their instances are loaded.
 */
#include "tvx/combat/tvx_damage_types.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "tvx/combat/combat_records.h"
#include "tvx/combat/tvx_combat_players.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/runtime.h"

using namespace combat_records;

namespace {

bool isText(const v_GODValue* value, int32_t kind) { return value && kind == kGodString && value->text; }
bool isNumber(const v_GODValue* value, int32_t kind) { return value && kind == kGodNumber; }

// Runs for any non-null key, so unknown keys and values of the wrong kind reach the digest too.
void digest(const char* key, const v_GODValue* value, int32_t kind) {
    if (qx_Game* game = qx_Game::getGame()) game->digestProperty(key, value, kind);
}

// The effect type of the name in the scene (which tells of a missing one).
u_RefPtr<wire_Object> effectNamed(tvx_Scene* scene, const char* name) {
    return scene ? u_RefPtr<wire_Object>(scene->getEffectType(name)) : u_RefPtr<wire_Object>();
}

// True for an empty reference as well as a dead one, so false tells the caller that the object is
// there and alive.
bool releaseIfDead(u_RefPtr<wire_Object>& object) {
    if (object && object->isDead()) object.reset();
    return !object;
}

// The effect is held as a plain object; one that is not an effect type starts nothing.
void startEffect(u_RefPtr<wire_Object>& effect, const JointPose& frame) {
    if (releaseIfDead(effect)) return;
    if (auto* type = dynamic_cast<qx_EffectType*>(effect.get())) type->spawnAt(frame, true, nullptr, false);
}

}  // namespace

int32_t truncatedInt(float value) {
    // NaN is the one value unequal to itself. It must go first, as it would pass both range tests
    // and reach the cast.
    if (!(value == value)) return 0;
    // As a float this limit rounds up to 2147483648, so whatever gets past both tests fits the
    // cast, which is undefined out of range. 3e9 gives 2147483647, and -2.7 gives -2.
    if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

tvx_Scene* liveOwnerScene(u_WeakPtr<wire_Object>& owner) {
    if (owner.isDead()) {
        owner.reset();
        return nullptr;
    }
    // Null also for a live owner that is not a tvx_Scene, so callers need to test just the result.
    return dynamic_cast<tvx_Scene*>(owner.get());
}

// ---- tracked-damage types

tvx_TrackedDamageType::tvx_TrackedDamageType(const char* blockName, qx_Scene* scene)
    : owner(scene), name(blockName ? blockName : "") {}

void tvx_TrackedDamageType::finalize() {
    owner.reset();
    effect.reset();
    wire_Object::finalize();
}

// A value of the wrong kind leaves the field as it was. Names are resolved at once through the
// owner scene; without one the damage mask keeps its value, while a text effect becomes empty.
void tvx_TrackedDamageType::setProperty(const char* key, const v_GODValue* value, int32_t kind) {
    if (!key) return;
    tvx_Scene* scene = liveOwnerScene(owner);
    const bool number = isNumber(value, kind), text = isText(value, kind);
    if (!std::strcmp(key, "health_sec")) {
        if (number) healthPerSecond = value->number;
    } else if (!std::strcmp(key, "stamina_sec")) {
        if (number) staminaPerSecond = value->number;
    } else if (!std::strcmp(key, "damage_type")) {
        if (text && scene) damageTypeMask = scene->damageTypeMask(value->text);
    } else if (!std::strcmp(key, "duration")) {
        if (number) duration = value->number;
    } else if (!std::strcmp(key, "max_tracked_effects")) {
        if (number) maxTrackedEffects = truncatedInt(value->number);
    } else if (!std::strcmp(key, "track_joint_base")) {
        // Any nonzero number counts as true, 0.5 and -1 included.
        if (number) trackJointBase = value->number != 0.0f;
    } else if (!std::strcmp(key, "effect")) {
        if (text) effect = effectNamed(scene, value->text);
    }
    digest(key, value, kind);
}

u_RefPtr<tvx_TrackedDamage> tvx_TrackedDamageType::inflict(wire_Object* victim, wire_Object* attacker,
                                                           const JointPose& frame, int32_t joint) {
    // The constructor has already applied the attacker's modifiers when this returns, so callers
    // that scale the instance further do so on top of them.
    auto damage = u_RefPtr<tvx_TrackedDamage>::adopt(new tvx_TrackedDamage(this, attacker, joint));
    tvx_CombatPlayers* players = combatPlayers();
    // The result is not looked at: when the victim takes no reference, the caller still gets the
    // instance, and no one steps it on the victim's behalf.
    if (victim && players) players->addTrackedDamage(victim, damage.get());
    if (releaseIfDead(effect)) return damage;
    // A null frame places the effect at the joint itself. A victim without a live model still
    // takes the damage, but shows nothing.
    if (victim && players && players->modelOf(victim))
        players->attachEffect(victim, effect.get(), trackJointBase ? nullptr : &frame, joint, maxTrackedEffects);
    return damage;
}

// Fields go out in the order load reads them; change both together. The mask travels as a signed
// number, so 0xFFFFFFFF is written as -1 and cast back on loading.
void tvx_TrackedDamageType::save(SaveChunkWriter& out) {
    writeFloat(out, healthPerSecond);
    writeFloat(out, staminaPerSecond);
    writeChunkVarInt(out, int32_t(damageTypeMask));
    writeFloat(out, duration);
    writeChunkVarInt(out, maxTrackedEffects);
    writeByte(out, trackJointBase ? 1 : 0);
    // Done before the pointer is written, so a dead effect is saved as none.
    releaseIfDead(effect);
    out.writePointer(effect.get());
    writeName(out, name);
}

u_RefPtr<tvx_TrackedDamageType> tvx_TrackedDamageType::load(SaveChunkReader& in, qx_Scene* scene) {
    // Starts with an empty name, which is read last. On an early return the half-filled type is
    // released with this reference.
    auto type = u_RefPtr<tvx_TrackedDamageType>::adopt(new tvx_TrackedDamageType("", scene));
    int32_t mask = 0;
    uint8_t base = 0;
    if (!readFloat(in, type->healthPerSecond) || !readFloat(in, type->staminaPerSecond) || !readSigned(in, mask) ||
        !readFloat(in, type->duration) || !readSigned(in, type->maxTrackedEffects) || !readByte(in, base))
        return {};
    type->damageTypeMask = uint32_t(mask);
    type->trackJointBase = base != 0;
    type->effect = in.readObjectPointer();
    if (!readName(in, type->name)) return {};
    return type;
}

// ---- running damage over time

tvx_TrackedDamage::tvx_TrackedDamage(tvx_TrackedDamageType* damageType, wire_Object* by, int32_t jointIndex)
    : timeLeft(damageType ? damageType->duration : 0.0f),
      attacker(by),
      joint(jointIndex),
      healthPerSecond(damageType ? damageType->healthPerSecond : 0.0f),
      staminaPerSecond(damageType ? damageType->staminaPerSecond : 0.0f),
      type(damageType) {
    // Scales the instance's own copies, so the type keeps its base rates and later changes to the
    // attacker's modifiers do not reach damage already running.
    applyOffensive(by, healthPerSecond, staminaPerSecond);
}

void tvx_TrackedDamage::finalize() {
    attacker.reset();
    type.reset();
    wire_Object::finalize();
}

bool tvx_TrackedDamage::apply(qx_BoundedController* victim, float dt) {
    // Written as a negated test so that a NaN time also ends the instance.
    if (!type || type->isDead() || !(timeLeft > 0.0f)) return false;
    // Cuts the last step to the time left. At 5 health a second with 0.2 s left, a dt of 0.3 deals
    // 0.2 × 5 = 1.
    const float step = std::fmin(dt, timeLeft);
    // Without a live victim no damage is dealt, but the time below still runs down.
    if (victim && !victim->isDead()) {
        DamageRecord hit;
        hit.typeMask = type->damageTypeMask;
        hit.amounts[0] = step * healthPerSecond;
        hit.amounts[1] = step * staminaPerSecond;
        hit.hitBound = victim->getBound(joint);
        tvx_CombatPlayers* players = combatPlayers();
        // The attacker is kept as a player and its controller looked up at each step, so the hit
        // names the controller it has now.
        if (!attacker.isDead() && players) hit.attacker = players->controllerOf(attacker.get());
        victim->takeDamage(&hit);
    }
    // Taking off the clipped step brings the time to exactly 0 at the end. That step still returns
    // true; the next call returns false.
    timeLeft -= step;
    return true;
}

void tvx_TrackedDamage::save(SaveChunkWriter& out) {
    writeFloat(out, timeLeft);
    if (attacker.isDead()) attacker.reset();
    out.writePointer(attacker.get());
    writeChunkVarInt(out, joint);
    // These rates already carry the attacker's modifiers. Loading goes through the empty
    // constructor, so they are not scaled a second time.
    writeFloat(out, healthPerSecond);
    writeFloat(out, staminaPerSecond);
    writeName(out, type && !type->isDead() ? type->name : std::string());
}

bool tvx_TrackedDamage::load(SaveChunkReader& in, tvx_Scene* scene) {
    std::string typeName;
    if (!readFloat(in, timeLeft)) return false;
    attacker = u_WeakPtr<wire_Object>(in.readObjectPointer().get());
    if (!readSigned(in, joint) || !readFloat(in, healthPerSecond) || !readFloat(in, staminaPerSecond) ||
        !readName(in, typeName))
        return false;
    // A name the scene does not know leaves the type null and the load still succeeds; the first
    // apply then reports the instance as over.
    type = scene ? u_RefPtr<tvx_TrackedDamageType>(
                       dynamic_cast<tvx_TrackedDamageType*>(scene->findTrackedDamageType(typeName.c_str())))
                 : u_RefPtr<tvx_TrackedDamageType>();
    return true;
}

// ---- damage-volume types

tvx_DamageVolumeType::tvx_DamageVolumeType(const char* blockName, qx_Scene* scene)
    : owner(scene), name(blockName ? blockName : "") {}

void tvx_DamageVolumeType::finalize() {
    owner.reset();
    effect.reset();
    wire_Object::finalize();
}

// Follows the same rules as the tracked-damage type: wrong kinds are ignored, and names need a
// live owner scene.
void tvx_DamageVolumeType::setProperty(const char* key, const v_GODValue* value, int32_t kind) {
    if (!key) return;
    tvx_Scene* scene = liveOwnerScene(owner);
    const bool number = isNumber(value, kind), text = isText(value, kind);
    if (!std::strcmp(key, "health")) {
        if (number) health = value->number;
    } else if (!std::strcmp(key, "stamina")) {
        if (number) stamina = value->number;
    } else if (!std::strcmp(key, "damage_type")) {
        if (text && scene) damageTypeMask = scene->damageTypeMask(value->text);
    } else if (!std::strcmp(key, "duration")) {
        if (number) duration = value->number;
    } else if (!std::strcmp(key, "period")) {
        if (number) period = value->number;
    } else if (!std::strcmp(key, "radius")) {
        if (number) radius = value->number;
    } else if (!std::strcmp(key, "max_within_dist")) {
        if (number) maxWithinDistance = truncatedInt(value->number);
    } else if (!std::strcmp(key, "min_dist")) {
        if (number) minDistance = value->number;
    } else if (!std::strcmp(key, "effect")) {
        if (text) effect = effectNamed(scene, value->text);
    }
    digest(key, value, kind);
}

void tvx_DamageVolumeType::end() {
    // Resolved here because radius may come after min_dist in the block. With a radius of 250 and
    // no min_dist, the distance becomes 250; a min_dist written as -1 does the same.
    if (minDistance == -1.0f) minDistance = radius;
    // The negated test catches NaN along with zero and negative periods. The value is kept as
    // given.
    if (!(period > 0.0f))
        slog("^1DamageVolume %s: a period of %g pulses at most once a step", name.c_str(), double(period));
}

void tvx_DamageVolumeType::spawnVolume(const JointPose& frame, wire_Object* attacker) {
    tvx_Scene* scene = liveOwnerScene(owner);
    // The limit is asked before the area is built, since building it starts the effect; a refused
    // area shows nothing.
    if (!scene || !scene->canAddDamageVolume(this, frame.position)) return;
    auto volume = u_RefPtr<tvx_DamageVolume>::adopt(new tvx_DamageVolume(this, frame, attacker));
    scene->addDamageVolume(volume.get());
}

void tvx_DamageVolumeType::save(SaveChunkWriter& out) {
    writeFloat(out, health);
    writeFloat(out, stamina);
    writeChunkVarInt(out, int32_t(damageTypeMask));
    writeFloat(out, duration);
    writeFloat(out, period);
    writeFloat(out, radius);
    writeChunkVarInt(out, maxWithinDistance);
    // Saved as it stands, normally after end() has replaced the -1. Loading does not call end(),
    // so the value comes back unchanged.
    writeFloat(out, minDistance);
    releaseIfDead(effect);
    out.writePointer(effect.get());
    writeName(out, name);
}

u_RefPtr<tvx_DamageVolumeType> tvx_DamageVolumeType::load(SaveChunkReader& in, qx_Scene* scene) {
    auto type = u_RefPtr<tvx_DamageVolumeType>::adopt(new tvx_DamageVolumeType("", scene));
    int32_t mask = 0;
    if (!readFloat(in, type->health) || !readFloat(in, type->stamina) || !readSigned(in, mask) ||
        !readFloat(in, type->duration) || !readFloat(in, type->period) || !readFloat(in, type->radius) ||
        !readSigned(in, type->maxWithinDistance) || !readFloat(in, type->minDistance))
        return {};
    type->damageTypeMask = uint32_t(mask);
    type->effect = in.readObjectPointer();
    if (!readName(in, type->name)) return {};
    return type;
}

// ---- live damage areas

tvx_DamageVolume::tvx_DamageVolume(tvx_DamageVolumeType* volumeType, const JointPose& at, wire_Object* by)
    : frame(at),
      attacker(by),
      timeLeft(volumeType ? volumeType->duration : 0.0f),
      type(volumeType),
      health(volumeType ? volumeType->health : 0.0f),
      stamina(volumeType ? volumeType->stamina : 0.0f) {
    // Scaled once at placement; each area carries its own amounts and leaves the type's alone.
    applyOffensive(by, health, stamina);
    if (volumeType) startEffect(volumeType->effect, frame);
}

void tvx_DamageVolume::finalize() {
    attacker.reset();
    type.reset();
    wire_Object::finalize();
}

void tvx_DamageVolume::save(SaveChunkWriter& out) {
    writePose(out, frame);
    if (attacker.isDead()) attacker.reset();
    out.writePointer(attacker.get());
    // Keeps the area's place between pulses across a save. Radius, period and mask are not written
    // here, as they belong to the type.
    writeFloat(out, pulseTimer);
    writeFloat(out, timeLeft);
    writeName(out, type && !type->isDead() ? type->name : std::string());
    writeFloat(out, health);
    writeFloat(out, stamina);
}

u_RefPtr<tvx_DamageVolume> tvx_DamageVolume::load(SaveChunkReader& in, tvx_Scene* scene) {
    // The empty constructor neither scales nor starts an effect, which suits a record whose
    // amounts are already scaled.
    auto volume = u_RefPtr<tvx_DamageVolume>::adopt(new tvx_DamageVolume);
    std::string typeName;
    if (!readPose(in, volume->frame)) return {};
    volume->attacker = u_WeakPtr<wire_Object>(in.readObjectPointer().get());
    if (!readFloat(in, volume->pulseTimer) || !readFloat(in, volume->timeLeft) || !readName(in, typeName) ||
        !readFloat(in, volume->health) || !readFloat(in, volume->stamina))
        return {};
    // Without a scene, or when the name is not found, the area is still returned, with a null
    // type.
    if (scene)
        volume->type = u_RefPtr<tvx_DamageVolumeType>(
            dynamic_cast<tvx_DamageVolumeType*>(scene->findDamageVolumeType(typeName.c_str())));
    return volume;
}
