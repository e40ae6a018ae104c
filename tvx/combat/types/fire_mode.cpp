/*
 * Describes one firing mode of a weapon type and carries it through description, replication and
 * saved games. setProperty stores values and names as they come, end fills in second values that
 * were not given, and the resolve methods turn names into joint ids and effects. That must be done
 * before computeCreationMask, which picks the fields that differ from the parent weapon's mode or
 * from the defaults. creationFixupCount, creationLength and writeCreation all follow that stored
 * mask, and readCreation takes the fields in the same order, filling gaps from the parent. Ray,
 * projectile, damage and AI settings are not in the creation data; savePost and loadPost keep
 * them.
 */
#include "tvx/combat/types/fire_mode.h"

#include <cmath>
#include <cstring>
#include <iostream>

#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/effects/save_chunks.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tokeniser.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model_scene.h"
#include "tvx/models/text_case.h"
#include "tvx/rules/class_ids.h"
#include "tvx/rules/hit_directions.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/runtime.h"

namespace {

// Creation mask bits, in the order the fields are written.
constexpr uint32_t kFireDelayBit = 0x1;
// Sound i uses kFirstSoundBit << i, so the eighth is 0x2 << 7 = 0x100. A ninth would land on
// kAmmoPerShotBit.
constexpr uint32_t kFirstSoundBit = 0x2;  // to 0x100, one per sound
constexpr uint32_t kAmmoPerShotBit = 0x200;
// These values are part of the byte format, so sender and receiver must agree on them; a new field
// needs a free bit and a place in the length, write and read methods alike.
constexpr uint32_t kChargeupBit = 0x400, kMinChargeupBit = 0x800, kAutoReleaseBit = 0x1000, kReloadTimeBit = 0x2000;
constexpr uint32_t kFlagsBit = 0x4000, kMuzzleJointBit = 0x8000, kAmmoCountBit = 0x10000, kPeriodBit = 0x20000,
                   kPeriod2Bit = 0x40000, kAmmoIndexBit = 0x80000, kMuzzleEffectBit = 0x100000,
                   kTriggerDownMuzzleBit = 0x200000, kIdleMuzzleBit = 0x400000, kDischargeBit = 0x800000,
                   kTriggerDownPlayerBit = 0x1000000;

bool isLive(const u_WeakPtr<wire_Object>& p) { return !p.isDead(); }

// Gives null when there is no sound system, no name or no such sound, so callers can store the
// result without a check of their own.
qx_SoundRef* findSound(const char* name) {
    qx_SoundSystemRef** system = qx_SoundSystem_getSystem();
    qx_SoundRef** sound = system && *system && name ? qx_SoundSystem_getSound_pchar(*system, name) : nullptr;
    return sound ? *sound : nullptr;
}

// A number truncated toward zero, held within the 64-bit range so that any
// float converts.
int64_t whole(float v) {
    // NaN is not greater than 0, so it goes to INT64_MIN together with minus infinity, and the
    // range checks of the callers then refuse it.
    if (!std::isfinite(v)) return v > 0 ? INT64_MAX : INT64_MIN;
    const double t = std::trunc(double(v));
    // 9.0e18 lies a little below the largest int64_t (about 9.22e18), which keeps the cast below
    // within what the type can hold; casting a larger double would be undefined.
    if (t >= 9.0e18) return INT64_MAX;
    if (t <= -9.0e18) return INT64_MIN;
    return int64_t(t);
}

// Seconds as whole milliseconds in 16 bits; a time past them is refused,
// with a log line, rather than wrapped.
bool milliseconds16(float seconds, int16_t& out, const char* key) {
    // A value that is not finite is turned into 1e9 ms so that the one range test refuses it too.
    // 0.25 gives 250, 0.0019 gives 1, and 33 gives 33000, which is refused and leaves out
    // unchanged.
    const double ms = std::isfinite(seconds) ? std::trunc(double(seconds) * 1000.0) : 1e9;
    if (ms > 32767.0 || ms < -32768.0) {
        slog("^1%s %.3f: a fire mode keeps at most 32.767 seconds", key, double(seconds));
        return false;
    }
    out = int16_t(ms);
    return true;
}

// A number kept in 8 bits, within [low, high]; else refused with a log line.
bool small(float v, int low, int high, int8_t& out, const char* key) {
    // Truncation comes before the range test: with limits 1 to 127, 0.9 becomes 0 and is refused,
    // while 127.8 becomes 127 and passes. On refusal out keeps its earlier value.
    const int64_t n = whole(v);
    if (n < low || n > high) {
        slog("^1%s %.3f: outside %d to %d", key, double(v), low, high);
        return false;
    }
    out = int8_t(n);
    return true;
}

// Splits text at the delimiters into copies that outlive the tokeniser; null text is treated as
// empty.
std::vector<std::string> pieces(const char* text, const char* delimiters = ",") {
    Tokeniser t{RefString(text ? text : ""), RefString(delimiters)};
    std::vector<std::string> out;
    for (int32_t i = 0; i < t.count(); ++i) out.emplace_back(t.getToken(i).c_str());
    return out;
}

int soundSize(const SoundRef& s) { return soundRefSerializeLength(s); }

}  // namespace

tvx_fireMode::tvx_fireMode(tvx_WeaponModelType* owner, int32_t number) : number(number), owner_(owner) {}

// Drops the weak pointer once the weapon type has died, so later calls see plain null. The static
// cast holds because every place here that sets owner_ gives it a weapon type, loadPost by way of
// a dynamic_cast.
tvx_WeaponModelType* tvx_fireMode::getOwner() {
    if (owner_ && owner_.isDead()) owner_.reset();
    return static_cast<tvx_WeaponModelType*>(owner_.get());
}

void tvx_fireMode::setOwner(tvx_WeaponModelType* owner) { owner_ = u_WeakPtr<wire_Object>(owner); }

// These three fields are weak: the mode does not keep the types alive, and the accessors answer
// null once a type is gone. Code that needs the type should come through here rather than use the
// field.
wire_Object* tvx_fireMode::projectileType() const { return isLive(weapon_projectile) ? weapon_projectile.get() : nullptr; }
wire_Object* tvx_fireMode::damageVolumeType() const { return isLive(damage_volume) ? damage_volume.get() : nullptr; }
wire_Object* tvx_fireMode::trackedDamageType() const { return isLive(tracked_damage) ? tracked_damage.get() : nullptr; }

// Copies what the description said, not what was worked out from it. muzzleJointId,
// dischargeEffects and the resolved trigger-down player effect are left out because joint ids
// belong to one model, so the resolve methods must run again for newOwner. The cached animation
// names are left out too, as they contain the owner's name.
void tvx_fireMode::copyFrom(const tvx_fireMode& s, tvx_WeaponModelType* newOwner) {
    number = s.number;
    weapon_fire_delay = s.weapon_fire_delay;
    for (int i = 0; i < kSoundCount; ++i) sounds[i] = s.sounds[i];
    ammo_per_shot = s.ammo_per_shot;
    chargeup_time = s.chargeup_time;
    min_chargeup_time = s.min_chargeup_time;
    auto_release_time = s.auto_release_time;
    weapon_reload_time = s.weapon_reload_time;
    modeFlags = s.modeFlags;
    fire_period = s.fire_period;
    fire_period2 = s.fire_period2;
    ammo_count = s.ammo_count;
    weapon_ammo_index = s.weapon_ammo_index;
    muzzle_effect = s.muzzle_effect;
    trigger_down_muzzle_effect = s.trigger_down_muzzle_effect;
    idle_muzzle_effect = s.idle_muzzle_effect;
    muzzle_joint = s.muzzle_joint;
    launch_joint = s.launch_joint;
    weapon_type = s.weapon_type;
    weapon_ray_length = s.weapon_ray_length;
    weapon_ray_spread = s.weapon_ray_spread;
    weapon_ray_stamina = s.weapon_ray_stamina;
    weapon_ray_number = s.weapon_ray_number;
    attempts_per_ray = s.attempts_per_ray;
    weapon_ray_damage = s.weapon_ray_damage;
    weapon_ray_damage2 = s.weapon_ray_damage2;
    weapon_projectile_velocity = s.weapon_projectile_velocity;
    weapon_projectile_velocity2 = s.weapon_projectile_velocity2;
    weapon_projectile = s.weapon_projectile;
    collision_effect = s.collision_effect;
    flesh_impact_effect = s.flesh_impact_effect;
    damage_type = s.damage_type;
    // The three Given flags come along so that end still knows which second values were stated. If
    // the source gave only fire_period 0.2 and the copy overrides it with 0.3, end sets the copy's
    // second period to 300 as well.
    period2Given = s.period2Given;
    velocity2Given = s.velocity2Given;
    damage2Given = s.damage2Given;
    damage_volume = s.damage_volume;
    tracked_damage = s.tracked_damage;
    ai_burst_time = s.ai_burst_time;
    ai_min_range = s.ai_min_range;
    ai_max_range = s.ai_max_range;
    defensive_adj = s.defensive_adj;
    defensive_direction = s.defensive_direction;
    orient_effect_to_aim = s.orient_effect_to_aim;
    impact_notify = s.impact_notify;
    dischargeEffectTexts = s.dischargeEffectTexts;
    trigger_down_player_effect = s.trigger_down_player_effect;
    owner_ = u_WeakPtr<wire_Object>(newOwner);
}

// Marks the mode as undefined and lets go of the objects it refers to, owner included. After this
// getOwner returns null, so setProperty refuses values and the resolve methods find no joints or
// effects.
void tvx_fireMode::release() {
    modeFlags &= ~kDefined;
    weapon_projectile.reset();
    muzzle_effect.reset();
    trigger_down_muzzle_effect.reset();
    idle_muzzle_effect.reset();
    collision_effect.reset();
    flesh_impact_effect.reset();
    triggerDownPlayerEffect.reset();
    damage_volume.reset();
    tracked_damage.reset();
    parentWeapon.reset();
    owner_.reset();
    // Just the references are dropped; the entries and their joints stay, so the list keeps its
    // length.
    for (DischargeEffect& d : dischargeEffects) d.effect.reset();
}

// ---- description

void tvx_fireMode::digest(const char* name, const v_GODValue* value, int32_t kind) {
    if (qx_Game* game = qx_Game::getGame()) game->digestProperty(name, value, kind);
}

// Looks the key up in one long chain and stores the value in its field. A value of the wrong kind
// leaves the stored value alone, though some keys raise a flag by merely being present. Nothing is
// resolved against the model's joints here, so the keys may come before the joints are known.
void tvx_fireMode::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    tvx_WeaponModelType* owner = getOwner();
    // Without a live owner there is no scene to look names up in; the pair is dropped and not
    // digested.
    if (!owner || wire_Object_isDestroyed_const(owner->object())) {
        slog("No weaponModelType assigned for fire mode");
        return;
    }
    if (!name || !value) return digest(name, value, kind);
    // These locals describe the value's kind. number hides the member of the same name, which is
    // why the mode's own number is written this->number below.
    const bool number = kind == kGodNumber, text = kind == kGodString && value->text;
    const float v = number ? value->number : 0.0f;
    auto is = [&](const char* key) { return std::strcmp(name, key) == 0; };
    ModelScene* scene = owner->scene();
    // A text that finds no effect stores null, which also clears an effect taken over by copyFrom;
    // a value that is not text leaves the field alone.
    auto effect = [&](u_RefPtr<wire_Object>& field) {
        if (!text) return;
        wire_Object* e = scene ? scene->findEffectType(value->text) : nullptr;
        field = u_RefPtr<wire_Object>(e);
    };
    // Sets or clears one mode bit from a number, zero meaning clear, and leaves the other bits as
    // they are.
    auto flag = [&](uint32_t bit) {
        if (number) modeFlags = v != 0.0f ? modeFlags | bit : modeFlags & ~bit;
    };
    // The position in this table is the index into sounds, and so also the sound's creation bit;
    // reordering the names would change which sound a stored bit means.
    static constexpr const char* kSoundKeys[kSoundCount] = {
        "weapon_fire_sound", "weapon_fire_empty_sound", "pre_fire_sound", "weapon_reload_sound",
        "idle_phase_sound",  "down_phase_sound",        "active_phase_sound", "up_phase_sound"};
    for (int i = 0; i < kSoundCount; ++i)
        if (is(kSoundKeys[i])) {
            if (text) sounds[i].set(findSound(value->text));
            return digest(name, value, kind);
        }
    if (is("fire_period")) {
        if (number) milliseconds16(v, fire_period, name);
    } else if (is("fire_period2")) {
        // The flag goes up for the key itself, even if the time is then refused. end will in that
        // case leave fire_period2 at its earlier value instead of copying fire_period.
        period2Given = true;
        if (number) milliseconds16(v, fire_period2, name);
    } else if (is("weapon_ammo_index")) {
        if (number) {
            // The range is tested on the 64-bit number before narrowing, so 256 is refused and
            // cannot wrap round to kind 0. -1 stays allowed and means no ammunition.
            const int64_t n = whole(v);
            if (n < -1 || n >= kAmmoKinds)
                slog("^1weapon_ammo_index %.3f: an ammunition kind is 0 to 9 (or -1 for none)", double(v));
            else
                weapon_ammo_index = int8_t(n);
        }
    } else if (is("weapon_fire_delay")) {
        // Giving a delay turns delayed firing on. The delayed_fire key writes the same bit, so
        // whichever of the two comes last in the block decides.
        modeFlags |= kDelayedFire;
        if (number) milliseconds16(v, weapon_fire_delay, name);
    } else if (is("weapon_projectile_velocity")) {
        if (number) weapon_projectile_velocity = v;
    } else if (is("weapon_projectile_velocity2")) {
        velocity2Given = true;
        if (number) weapon_projectile_velocity2 = v;
    } else if (is("weapon_ray_length")) {
        if (number) weapon_ray_length = v;
    } else if (is("weapon_ray_spread")) {
        if (number) weapon_ray_spread = v;
    } else if (is("weapon_ray_damage")) {
        if (number) weapon_ray_damage = v;
    } else if (is("weapon_ray_damage2")) {
        damage2Given = true;
        if (number) weapon_ray_damage2 = v;
    } else if (is("weapon_ray_stamina")) {
        if (number) weapon_ray_stamina = v;
    } else if (is("weapon_ray_number")) {
        if (number) small(v, 1, kMaxRays, weapon_ray_number, name);
    } else if (is("attempts_per_ray")) {
        if (number) small(v, 1, kMaxRays, attempts_per_ray, name);
    } else if (is("weapon_auto_fire")) {
        flag(kAutoFire);
    } else if (is("orient_effect_to_aim")) {
        if (number) orient_effect_to_aim = v != 0.0f;
    } else if (is("impact_notify")) {
        if (number) impact_notify = v != 0.0f;
    } else if (is("fire_on_release")) {
        // The key raises kDelayedFire whatever its value; the value decides kFireOnRelease alone.
        modeFlags |= kDelayedFire;
        flag(kFireOnRelease);
    } else if (is("muzzle_joint")) {
        if (text) muzzle_joint = value->text;
    } else if (is("launch_joint")) {
        if (text) launch_joint = value->text;
    } else if (is("ammo_per_shot")) {
        if (number) small(v, 0, 127, ammo_per_shot, name);
    } else if (is("ammo_count")) {
        if (number) small(v, 0, 127, ammo_count, name);
    } else if (is("chargeup_time")) {
        if (number) milliseconds16(v, chargeup_time, name);
    } else if (is("min_chargeup_time")) {
        if (number) milliseconds16(v, min_chargeup_time, name);
    } else if (is("delayed_fire")) {
        flag(kDelayedFire);
    } else if (is("auto_release_time")) {
        if (number) milliseconds16(v, auto_release_time, name);
    } else if (is("weapon_reload_time")) {
        if (number) milliseconds16(v, weapon_reload_time, name);
    } else if (is("auto_reload")) {
        flag(kAutoReload);
    } else if (is("play_mods_on_down")) {
        flag(kPlayModsOnDown);
    } else if (is("play_mods_on_active")) {
        flag(kPlayModsOnActive);
    } else if (is("play_mods_on_up")) {
        flag(kPlayModsOnUp);
    } else if (is("play_mods_on_fired")) {
        flag(kPlayModsOnFired);
    } else if (is("damage_volume") || is("tracked_damage")) {
        if (text) {
            // These lookups belong to tvx_Scene, so the weapon's owner has to be one; under
            // another kind of owner the field becomes null.
            auto* level = dynamic_cast<tvx_Scene*>(owner->owner());
            const bool volume = is("damage_volume");
            wire_Object* type = !level ? nullptr
                                : volume ? level->findDamageVolumeType(value->text)
                                         : level->findTrackedDamageType(value->text);
            (volume ? damage_volume : tracked_damage) = u_WeakPtr<wire_Object>(type);
        }
    } else if (is("add_discharge_effect")) {
        // Kept as text because the joint it names has to be found on the weapon's model;
        // resolveEffects does that later. Repeated keys add up.
        if (text) dischargeEffectTexts.emplace_back(value->text);
    } else if (is("damage_type")) {
        // Without a scene to name damage types, the mask has every bit set and so meets every
        // nonzero damage mask.
        if (text) damage_type = scene ? scene->damageTypeMask(value->text) : ~0u;
    } else if (is("defensive_adj")) {
        if (number) defensive_adj = v;
    } else if (is("ai_burst_time")) {
        if (number) ai_burst_time = v;
    } else if (is("ai_min_range")) {
        if (number) ai_min_range = v;
    } else if (is("ai_max_range")) {
        if (number) ai_max_range = v;
    } else if (is("defensive_direction")) {
        if (text) defensive_direction = parseDirectionMask(value->text);
    } else if (is("collision_effect")) {
        effect(collision_effect);
    } else if (is("flesh_impact_effect")) {
        effect(flesh_impact_effect);
    } else if (is("muzzle_effect")) {
        effect(muzzle_effect);
    } else if (is("trigger_down_muzzle_effect")) {
        effect(trigger_down_muzzle_effect);
    } else if (is("trigger_down_player_effect")) {
        if (text) trigger_down_player_effect = value->text;
    } else if (is("idle_muzzle_effect")) {
        effect(idle_muzzle_effect);
    } else if (is("weapon_projectile")) {
        if (text) {
            auto* level = dynamic_cast<qx_Scene*>(owner->owner());
            u_RefPtr<qx_ModelType> type = level ? level->getModelType(value->text, true) : u_RefPtr<qx_ModelType>();
            // Only a projectile type is accepted; another model type of that name stores null.
            // loadPost makes the same test. The pointer is weak, so something else must keep the
            // type alive once this block's own reference ends.
            const bool projectile = type && type->getTypeId() == kProjectileModelTypeClassId;
            weapon_projectile = u_WeakPtr<wire_Object>(projectile ? type.get() : nullptr);
        }
    } else if (is("weapon_type")) {
        if (number) {
            // A number keeps its low eight bits: 257 & 0xFF = 1, and -1 becomes 0xFF, which reads
            // back as -1. Going through whole first keeps the conversion defined for any float.
            weapon_type = int8_t(uint8_t(uint64_t(whole(v)) & 0xFF));
        } else if (value->text) {
            // A word that is none of the three listed counts as a ray weapon.
            const char* t = value->text;
            weapon_type = textcase::compare(t, "defensive") == 0    ? kDefensive
                          : textcase::compare(t, "projectile") == 0 ? kProjectile
                          : textcase::compare(t, "detonator") == 0  ? kDetonator
                                                                    : kRay;
            // Mode 0 cannot be a detonator and falls back to a ray. The test relies on number
            // being set before the description is read.
            if (weapon_type == kDetonator && this->number == 0) {
                weapon_type = kRay;
                std::cerr << "Only secondary mode can be detonator" << std::endl;
            }
        }
    }
    // Keys that match nothing in the chain also arrive here and are digested without a log line. A
    // change to which pairs reach this call changes the digest.
    digest(name, value, kind);
}

// Runs after the last key, so the order of first and second values in the block does not matter.
// With fire_period 0.2 and no fire_period2, both end at 200 ms; the same goes for velocity and ray
// damage.
void tvx_fireMode::end() {
    if (!period2Given) fire_period2 = fire_period;
    if (!velocity2Given) weapon_projectile_velocity2 = weapon_projectile_velocity;
    if (!damage2Given) weapon_ray_damage2 = weapon_ray_damage;
}

// Falls back to joint 0 when the name is unknown or there is no owner, so the id is never negative
// when it is compared and sent.
void tvx_fireMode::resolveMuzzleJoint() {
    muzzleJointId = 0;
    if (tvx_WeaponModelType* owner = getOwner()) {
        const int32_t id = owner->findJointId(muzzle_joint.c_str());
        if (id >= 0) muzzleJointId = id;
    }
}

// Turns the stored effect texts into effects and joint ids on the owner's model. It must follow
// the description and come before computeCreationMask, which compares the results.
void tvx_fireMode::resolveEffects() {
    tvx_WeaponModelType* owner = getOwner();
    if (!owner) return;
    ModelScene* scene = owner->scene();
    // Results are appended without clearing the list first, so a second run on the same mode would
    // add the entries twice.
    for (const std::string& entry : dischargeEffectTexts) {
        const std::vector<std::string> parts = pieces(entry.c_str());
        if (parts.empty()) continue;
        wire_Object* effect = scene ? scene->findEffectType(parts[0].c_str()) : nullptr;
        if (!effect) {
            std::cerr << "Invalid effect " << parts[0] << std::endl;
            continue;
        }
        // "spark,Barrel" plays spark at joint Barrel; plain "spark" plays it at Root. A joint the
        // model lacks drops the entry with a log line rather than moving it to joint 0.
        const std::string joint = parts.size() > 1 ? parts[1] : "Root";
        const int32_t id = owner->findJointId(joint.c_str());
        if (id >= 0)
            dischargeEffects.push_back({u_RefPtr<wire_Object>(effect), id});
        else
            slog("^1Couldn't find %s on %s", joint.c_str(), owner->name().c_str());
    }
    // Same form as a discharge entry, but effect and joint are settled separately: an unknown
    // effect does not stop the joint from being looked up, and a missing joint name leaves
    // triggerDownPlayerJoint as it was.
    const std::vector<std::string> parts = pieces(trigger_down_player_effect.c_str());
    if (!parts.empty()) {
        wire_Object* effect = scene ? scene->findEffectType(parts[0].c_str()) : nullptr;
        if (effect)
            triggerDownPlayerEffect = u_RefPtr<wire_Object>(effect);
        else
            std::cerr << "Could not find effect " << parts[0] << std::endl;
    }
    if (parts.size() > 1) {
        const int32_t id = owner->findJointId(parts[1].c_str());
        if (id >= 0)
            triggerDownPlayerJoint = id;
        else
            std::cerr << "Could not find joint " << parts[1] << std::endl;
    }
}

// ---- animation names

std::string tvx_fireMode::animName(const char* prefix, bool reload) {
    // Joins prefix, mode number, underscore and the weapon's base name in lower case: "ub_fire",
    // mode 1 and "Rifle" give "ub_fire1_rifle".
    tvx_WeaponModelType* owner = getOwner();
    std::string base = owner ? owner->getBaseTypeName() : "";
    // Adds 32 to the letters A to Z alone, so the result does not depend on the locale and other
    // bytes pass unchanged.
    for (char& c : base) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // When the two modes share ammunition they also share a reload: mode 1 then asks for
    // "reload0_rifle", not "reload1_rifle".
    const std::string n = reload && owner && owner->sharesAmmo() ? "0" : std::to_string(number);
    return prefix + n + "_" + base;
}

// Built on first use and then kept, as in the five getters that follow. Owner and number must be
// set before the first call: without an owner the result is "ub_prefire0_", which is not empty and
// so would stay for good.
const std::string& tvx_fireMode::getPrefireAnimName() {
    if (prefireAnimName_.empty()) prefireAnimName_ = animName("ub_prefire", false);
    return prefireAnimName_;
}
const std::string& tvx_fireMode::getUpperBodyFireAnimName() {
    if (upperBodyFireAnimName_.empty()) upperBodyFireAnimName_ = animName("ub_fire", false);
    return upperBodyFireAnimName_;
}
// The reload getters pass true, which lets animName choose mode 0's name for shared ammunition.
const std::string& tvx_fireMode::getUpperBodyReloadAnimName() {
    if (upperBodyReloadAnimName_.empty()) upperBodyReloadAnimName_ = animName("ub_reload", true);
    return upperBodyReloadAnimName_;
}
const std::string& tvx_fireMode::getDownphaseAnimName() {
    if (downphaseAnimName_.empty()) downphaseAnimName_ = animName("ub_downphase", false);
    return downphaseAnimName_;
}
const std::string& tvx_fireMode::getFireAnimName() {
    if (fireAnimName_.empty()) fireAnimName_ = animName("fire", false);
    return fireAnimName_;
}
const std::string& tvx_fireMode::getReloadAnimName() {
    if (reloadAnimName_.empty()) reloadAnimName_ = animName("reload", true);
    return reloadAnimName_;
}

// ---- creation data

const tvx_fireMode* tvx_fireMode::referenceMode() {
    // The sender's side of inheritance: the mode with this number on the weapon type's live
    // parent, or null when there is no such parent. computeCreationMask leaves out what equals
    // this mode.
    tvx_WeaponModelType* owner = getOwner();
    auto* parent = owner ? dynamic_cast<tvx_WeaponModelType*>(owner->record().liveParent()) : nullptr;
    return parent ? parent->getFireMode(number) : nullptr;
}

// The reader's side of the same inheritance, found through parentWeapon. It has to lead to the
// same weapon that referenceMode used on the sender, or the fields left out would be filled with
// the wrong values.
const tvx_fireMode* tvx_fireMode::parentMode() {
    if (parentWeapon.isDead()) return nullptr;
    return static_cast<tvx_WeaponModelType*>(parentWeapon.get())->getFireMode(number);
}

// Decides which fields travel. With a parent mode a bit is set where the two differ; without one,
// where the field differs from its default.
void tvx_fireMode::computeCreationMask() {
    uint32_t m = 0;
    auto set = [&](bool differs, uint32_t bit) { m |= differs ? bit : 0u; };
    if (const tvx_fireMode* r = referenceMode()) {
        set(weapon_fire_delay != r->weapon_fire_delay, kFireDelayBit);
        // Sounds and effects are compared by object, not by content, so two separate objects that
        // happen to be alike still count as different.
        for (int i = 0; i < kSoundCount; ++i) set(sounds[i].get() != r->sounds[i].get(), kFirstSoundBit << i);
        set(ammo_per_shot != r->ammo_per_shot, kAmmoPerShotBit);
        set(chargeup_time != r->chargeup_time, kChargeupBit);
        set(min_chargeup_time != r->min_chargeup_time, kMinChargeupBit);
        set(auto_release_time != r->auto_release_time, kAutoReleaseBit);
        set(weapon_reload_time != r->weapon_reload_time, kReloadTimeBit);
        set(modeFlags != r->modeFlags, kFlagsBit);
        set(muzzleJointId != r->muzzleJointId, kMuzzleJointBit);
        set(ammo_count != r->ammo_count, kAmmoCountBit);
        set(fire_period != r->fire_period, kPeriodBit);
        set(fire_period2 != r->fire_period2, kPeriod2Bit);
        set(weapon_ammo_index != r->weapon_ammo_index, kAmmoIndexBit);
        set(muzzle_effect.get() != r->muzzle_effect.get(), kMuzzleEffectBit);
        set(trigger_down_muzzle_effect.get() != r->trigger_down_muzzle_effect.get(), kTriggerDownMuzzleBit);
        set(idle_muzzle_effect.get() != r->idle_muzzle_effect.get(), kIdleMuzzleBit);
        set(dischargeEffects != r->dischargeEffects, kDischargeBit);
        set(triggerDownPlayerEffect.get() != r->triggerDownPlayerEffect.get() ||
                triggerDownPlayerJoint != r->triggerDownPlayerJoint,
            kTriggerDownPlayerBit);
    } else {
        set(weapon_fire_delay != 100, kFireDelayBit);
        // In this branch the reader has no parent either and leaves a field without a bit as it
        // stands. The numbers tested here must therefore equal the values a new mode starts with:
        // a fire delay of 100 sends nothing, and the client has to hold 100 already.
        for (int i = 0; i < kSoundCount; ++i) set(sounds[i].get() != nullptr, kFirstSoundBit << i);
        set(ammo_per_shot != 1, kAmmoPerShotBit);
        set(chargeup_time != -1, kChargeupBit);
        set(min_chargeup_time != 0, kMinChargeupBit);
        set(auto_release_time != 0, kAutoReleaseBit);
        set(weapon_reload_time != -1, kReloadTimeBit);
        set(modeFlags != kDefaultFlags, kFlagsBit);
        // These four are sent whenever there is no parent, whatever their values.
        m |= kMuzzleJointBit | kAmmoCountBit | kPeriodBit | kAmmoIndexBit;
        set(fire_period2 != fire_period, kPeriod2Bit);
        set(muzzle_effect.get() != nullptr, kMuzzleEffectBit);
        set(trigger_down_muzzle_effect.get() != nullptr, kTriggerDownMuzzleBit);
        set(idle_muzzle_effect.get() != nullptr, kIdleMuzzleBit);
        set(!dischargeEffects.empty(), kDischargeBit);
        set(triggerDownPlayerEffect.get() != nullptr, kTriggerDownPlayerBit);
    }
    // The count, length and write methods use this stored mask and do not look for differences
    // themselves. If a field changes, the mask must be computed again before they run.
    creationMask = m;
}

// One fixup for every writeObjectRef call that writeCreation will make: a muzzle effect, a
// trigger-down player effect and three discharge effects give 5.
int tvx_fireMode::creationFixupCount() const {
    const uint32_t m = creationMask;
    int n = 0;
    for (uint32_t bit : {kMuzzleEffectBit, kTriggerDownMuzzleBit, kIdleMuzzleBit, kTriggerDownPlayerBit})
        n += (m & bit) ? 1 : 0;
    if (m & kDischargeBit) n += int(dischargeEffects.size());
    return n;
}

// Repeats writeCreation's conditions in the same order, adding sizes instead of writing. A change
// to one needs the same change in the other, since writeCreation itself does not check for room.
int tvx_fireMode::creationLength() const {
    const uint32_t m = creationMask;
    int n = signedVarint32Size(int32_t(m)) + signedVarint32Size(number);
    if (m & kFireDelayBit) n += signedVarint32Size(weapon_fire_delay);
    for (int i = 0; i < kSoundCount; ++i)
        if (m & (kFirstSoundBit << i)) n += soundSize(sounds[i]);
    if (m & kAmmoPerShotBit) n += 1;
    if (m & kChargeupBit) n += signedVarint32Size(chargeup_time);
    if (m & kMinChargeupBit) n += signedVarint32Size(min_chargeup_time);
    if (m & kAutoReleaseBit) n += signedVarint32Size(auto_release_time);
    if (m & kReloadTimeBit) n += signedVarint32Size(weapon_reload_time);
    if (m & kFlagsBit) n += signedVarint32Size(int32_t(modeFlags));
    if (m & kMuzzleJointBit) n += varUintSize(uint32_t(muzzleJointId));
    if (m & kAmmoCountBit) n += 1;
    if (m & kPeriodBit) n += signedVarint32Size(fire_period);
    if (m & kPeriod2Bit) n += signedVarint32Size(fire_period2);
    if (m & kAmmoIndexBit) n += 1;
    for (uint32_t bit : {kMuzzleEffectBit, kTriggerDownMuzzleBit, kIdleMuzzleBit})
        if (m & bit) n += kObjectRefBytes;
    // The list's count is paid for even when the list is empty, which happens when the parent has
    // discharge effects and this mode has none.
    if (m & kDischargeBit) {
        n += varUintSize(uint32_t(dischargeEffects.size()));
        for (const DischargeEffect& d : dischargeEffects) n += kObjectRefBytes + varUintSize(uint32_t(d.joint));
    }
    if (m & kTriggerDownPlayerBit) n += kObjectRefBytes + varUintSize(uint32_t(triggerDownPlayerJoint));
    return n;
}

// Writes the mask first, because the reader needs it to know what follows, then the mode number,
// then the fields whose bits are set. No field carries a tag of its own, so the order is the
// format.
void tvx_fireMode::writeCreation(char** cursor, char*** fixups) const {
    const uint32_t m = creationMask;
    writeSignedVarint32(cursor, int32_t(m));
    writeSignedVarint32(cursor, number);
    if (m & kFireDelayBit) writeSignedVarint32(cursor, weapon_fire_delay);
    for (int i = 0; i < kSoundCount; ++i)
        if (m & (kFirstSoundBit << i)) soundRefSerialize(sounds[i], cursor);
    if (m & kAmmoPerShotBit) writeU8(cursor, uint8_t(ammo_per_shot));
    if (m & kChargeupBit) writeSignedVarint32(cursor, chargeup_time);
    if (m & kMinChargeupBit) writeSignedVarint32(cursor, min_chargeup_time);
    if (m & kAutoReleaseBit) writeSignedVarint32(cursor, auto_release_time);
    if (m & kReloadTimeBit) writeSignedVarint32(cursor, weapon_reload_time);
    if (m & kFlagsBit) writeSignedVarint32(cursor, int32_t(modeFlags));
    // Joint ids go out unsigned, and the reader refuses those above INT32_MAX; a negative id would
    // make the whole block fail there.
    if (m & kMuzzleJointBit) writeVarUint(cursor, uint32_t(muzzleJointId));
    if (m & kAmmoCountBit) writeU8(cursor, uint8_t(ammo_count));
    if (m & kPeriodBit) writeSignedVarint32(cursor, fire_period);
    if (m & kPeriod2Bit) writeSignedVarint32(cursor, fire_period2);
    // -1, for no ammunition, goes out as 255, and the reader's cast to int8_t turns it back into
    // -1.
    if (m & kAmmoIndexBit) writeU8(cursor, uint8_t(weapon_ammo_index));
    if (m & kMuzzleEffectBit) writeObjectRef(cursor, fixups, muzzle_effect.get());
    if (m & kTriggerDownMuzzleBit) writeObjectRef(cursor, fixups, trigger_down_muzzle_effect.get());
    if (m & kIdleMuzzleBit) writeObjectRef(cursor, fixups, idle_muzzle_effect.get());
    if (m & kDischargeBit) {
        writeVarUint(cursor, uint32_t(dischargeEffects.size()));
        for (const DischargeEffect& d : dischargeEffects) {
            writeObjectRef(cursor, fixups, d.effect.get());
            writeVarUint(cursor, uint32_t(d.joint));
        }
    }
    if (m & kTriggerDownPlayerBit) {
        writeObjectRef(cursor, fixups, triggerDownPlayerEffect.get());
        writeVarUint(cursor, uint32_t(triggerDownPlayerJoint));
    }
}

// Reads what writeCreation wrote and completes it from the parent's mode. False means the data was
// short or out of range; fields read up to then have already been stored, so the mode is not fit
// for use after a failure.
bool tvx_fireMode::readCreation(const char** cursor, const char* end) {
    int32_t mask = 0, n = 0;
    if (!readSignedVarint32(cursor, end, mask) || !readSignedVarint32(cursor, end, n)) return false;
    creationMask = uint32_t(mask);
    if (n != 0 && n != 1) {
        slog("^1A weapon's fire mode %d: a weapon has modes 0 and 1", int(n));
        return false;
    }
    // Stored before parentMode is called, since that looks the parent's mode up by this number.
    // The test above keeps the lookup to 0 or 1.
    number = n;
    const uint32_t m = creationMask;
    const tvx_fireMode* r = parentMode();
    // Each field: read when its bit is set, else from the parent's mode.
    auto i16 = [&](uint32_t bit, int16_t& field, int16_t inherited) {
        // With the bit clear and no parent, the field keeps the value the mode already had, which
        // is the default the sender left out.
        if (!(m & bit)) {
            if (r) field = inherited;
            return true;
        }
        int32_t v = 0;
        // Checked before narrowing: 40000 is refused, where a plain cast would have made it
        // -25536.
        if (!readSignedVarint32(cursor, end, v) || v < INT16_MIN || v > INT16_MAX) return false;
        field = int16_t(v);
        return true;
    };
    auto byte = [&](uint32_t bit, int8_t& field, int8_t inherited) {
        if (!(m & bit)) {
            if (r) field = inherited;
            return true;
        }
        uint8_t b = 0;
        if (!readU8(cursor, end, b)) return false;
        // The byte is taken back as signed, so 255 becomes -1.
        field = int8_t(b);
        return true;
    };
    auto ref = [&](uint32_t bit, u_RefPtr<wire_Object>& field, const u_RefPtr<wire_Object>* inherited) {
        if (!(m & bit)) {
            // inherited is null when there is no parent; testing r first keeps it from being
            // followed.
            if (r) field = *inherited;
            return true;
        }
        wire_Object* o = nullptr;
        if (!readObjectRef(cursor, end, o)) return false;
        field = u_RefPtr<wire_Object>(o);
        return true;
    };
    // The inherited value is worked out before the call whether it is needed or not, hence the
    // test for a parent here. The 0 is a filler that i16 does not store when r is null.
    if (!i16(kFireDelayBit, weapon_fire_delay, r ? r->weapon_fire_delay : 0)) return false;
    for (int i = 0; i < kSoundCount; ++i) {
        if (!(m & (kFirstSoundBit << i))) {
            if (r) sounds[i] = r->sounds[i];
        } else if (!soundRefUnserialize(sounds[i], cursor, end)) {
            return false;
        }
    }
    if (!byte(kAmmoPerShotBit, ammo_per_shot, r ? r->ammo_per_shot : 0)) return false;
    if (!i16(kChargeupBit, chargeup_time, r ? r->chargeup_time : 0) ||
        !i16(kMinChargeupBit, min_chargeup_time, r ? r->min_chargeup_time : 0) ||
        !i16(kAutoReleaseBit, auto_release_time, r ? r->auto_release_time : 0) ||
        !i16(kReloadTimeBit, weapon_reload_time, r ? r->weapon_reload_time : 0))
        return false;
    if (m & kFlagsBit) {
        int32_t f = 0;
        if (!readSignedVarint32(cursor, end, f)) return false;
        modeFlags = uint32_t(f);
    } else if (r) {
        modeFlags = r->modeFlags;
    }
    if (m & kMuzzleJointBit) {
        uint32_t j = 0;
        if (!readVarUint(cursor, end, j) || j > uint32_t(INT32_MAX)) return false;
        muzzleJointId = int32_t(j);
    } else if (r) {
        muzzleJointId = r->muzzleJointId;
    }
    if (!byte(kAmmoCountBit, ammo_count, r ? r->ammo_count : 0)) return false;
    if (!i16(kPeriodBit, fire_period, r ? r->fire_period : 0)) return false;
    // fire_period has to be read by this point, because without a parent it supplies the second
    // period: a first period of 250 and no bit give 250 for both. i16 would leave the old value
    // standing in that case, so the clear bit is handled here.
    if (m & kPeriod2Bit) {
        if (!i16(kPeriod2Bit, fire_period2, 0)) return false;
    } else {
        // Without the bit the two periods are one: the parent's second
        // period, or this mode's first.
        fire_period2 = r ? r->fire_period2 : fire_period;
    }
    if (!byte(kAmmoIndexBit, weapon_ammo_index, r ? r->weapon_ammo_index : 0)) return false;
    // Tested after inheritance as well as after reading, so the index is in range whichever way it
    // came. A byte of 200 reads as -56 and is refused.
    if (weapon_ammo_index < -1 || weapon_ammo_index >= kAmmoKinds) {
        slog("^1A weapon's fire mode names ammunition kind %d", int(weapon_ammo_index));
        return false;
    }
    if (!ref(kMuzzleEffectBit, muzzle_effect, r ? &r->muzzle_effect : nullptr) ||
        !ref(kTriggerDownMuzzleBit, trigger_down_muzzle_effect, r ? &r->trigger_down_muzzle_effect : nullptr) ||
        !ref(kIdleMuzzleBit, idle_muzzle_effect, r ? &r->idle_muzzle_effect : nullptr))
        return false;
    if (m & kDischargeBit) {
        uint32_t count = 0;
        // An entry takes a reference and a varint at least.
        if (!readVarUint(cursor, end, count) || count > uint32_t(end - *cursor) / (kObjectRefBytes + 1)) {
            slog("^1A weapon's fire mode: more discharge effects than its data holds");
            return false;
        }
        // A set bit replaces the whole list, even by an empty one: a count of 0 is how a mode says
        // it has none of its parent's discharge effects.
        dischargeEffects.clear();
        for (uint32_t i = 0; i < count; ++i) {
            wire_Object* o = nullptr;
            uint32_t j = 0;
            if (!readObjectRef(cursor, end, o) || !readVarUint(cursor, end, j) || j > uint32_t(INT32_MAX)) return false;
            dischargeEffects.push_back({u_RefPtr<wire_Object>(o), int32_t(j)});
        }
    } else if (r) {
        // The parent's joint ids are taken over as they are. Whether they exist on this weapon's
        // own model is for checkJoints to find out.
        dischargeEffects = r->dischargeEffects;
    }
    if (m & kTriggerDownPlayerBit) {
        wire_Object* o = nullptr;
        uint32_t j = 0;
        if (!readObjectRef(cursor, end, o) || !readVarUint(cursor, end, j) || j > uint32_t(INT32_MAX)) return false;
        triggerDownPlayerEffect = u_RefPtr<wire_Object>(o);
        triggerDownPlayerJoint = int32_t(j);
    } else if (r) {
        triggerDownPlayerEffect = r->triggerDownPlayerEffect;
        triggerDownPlayerJoint = r->triggerDownPlayerJoint;
    }
    // The block said the mode is defined.
    modeFlags |= kDefined;
    return *cursor <= end;
}

// Compares the stored joint ids with the model's joint count and puts 0 in place of those out of
// range. readCreation cannot do this, as it knows just the numbers and not the model. The mode can
// be used after a false result, which reports that something was replaced.
bool tvx_fireMode::checkJoints(const qx_ModelType& model) {
    const int32_t count = int32_t(model.jointRecords().count());
    // With 12 joints, 11 is known and 12 is not. 0 is accepted even for a model without joints,
    // because it is also the replacement value.
    auto known = [&](int32_t id) { return id == 0 || (id > 0 && id < count); };
    bool ok = true;
    // Logs and notes the failure but does not stop the check, so one pass reports and mends every
    // bad joint of the mode.
    auto bad = [&](const char* what, int32_t id) {
        slog("^1%s: fire mode %d's %s joint %d is not one of its %d joints", model.name().c_str(), int(number), what,
             int(id), int(count));
        ok = false;
    };
    if (!known(muzzleJointId)) {
        bad("muzzle", muzzleJointId);
        muzzleJointId = 0;
    }
    for (DischargeEffect& d : dischargeEffects)
        if (!known(d.joint)) {
            bad("discharge", d.joint);
            d.joint = 0;
        }
    if (!known(triggerDownPlayerJoint)) {
        bad("trigger-down", triggerDownPlayerJoint);
        triggerDownPlayerJoint = 0;
    }
    return ok;
}

// ---- saved games

namespace {

// Collects the fields in memory so that savePost can hand them over as one chunk.
struct ChunkOut {
    std::vector<char> bytes;
    void text(const std::string& s) {
        // Five bytes are enough for a 32-bit number at seven bits a byte. The length goes before
        // the characters, so the text may hold any byte.
        char buffer[5];
        char* c = buffer;
        writeVarUint(&c, uint32_t(s.size()));
        bytes.insert(bytes.end(), buffer, c);
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    void svar(int32_t v) {
        char buffer[5];
        char* c = buffer;
        writeSignedVarint32(&c, v);
        bytes.insert(bytes.end(), buffer, c);
    }
    void var(uint32_t v) {
        char buffer[5];
        char* c = buffer;
        writeVarUint(&c, v);
        bytes.insert(bytes.end(), buffer, c);
    }
    void f32(float v) {
        char buffer[4];
        char* c = buffer;
        writeFloat(&c, v);
        bytes.insert(bytes.end(), buffer, c);
    }
    void u8(uint8_t v) { bytes.push_back(char(v)); }
};

const char* nameOf(wire_Object* type) { return type ? type->getName() : ""; }

}  // namespace

// Saves what the creation data does not carry: five object pointers, then one chunk of plain
// fields. There are no tags, so loadPost must read in exactly this order, and a new field must be
// added to both.
void tvx_fireMode::savePost(SaveChunkWriter& out) const {
    out.writePointer(projectileType());
    out.writePointer(collision_effect.get());
    out.writePointer(flesh_impact_effect.get());
    // A dead weapon is written as null, not skipped, so that there are five pointers to read back
    // in every case.
    out.writePointer(isLive(owner_) ? owner_.get() : nullptr);
    out.writePointer(isLive(parentWeapon) ? parentWeapon.get() : nullptr);
    ChunkOut c;
    c.text(muzzle_joint);
    c.text(launch_joint);
    c.svar(weapon_type);
    for (float f : {weapon_ray_length, weapon_ray_spread, weapon_ray_stamina}) c.f32(f);
    c.svar(weapon_ray_number);
    c.svar(attempts_per_ray);
    for (float f : {weapon_ray_damage, weapon_ray_damage2, weapon_projectile_velocity, weapon_projectile_velocity2})
        c.f32(f);
    // The 32 mask bits go out as a signed number, ~0u as -1; loadPost casts them back.
    c.svar(int32_t(damage_type));
    for (bool b : {period2Given, velocity2Given, damage2Given}) c.u8(b ? 1 : 0);
    for (float f : {defensive_adj, ai_burst_time, ai_min_range, ai_max_range}) c.f32(f);
    c.u8(defensive_direction);
    c.u8(orient_effect_to_aim ? 1 : 0);
    c.u8(impact_notify ? 1 : 0);
    // The texts are saved, not the resolved effects. Count first, then the strings, is the layout
    // unserializeStringList takes back.
    c.var(uint32_t(dischargeEffectTexts.size()));
    for (const std::string& t : dischargeEffectTexts) c.text(t);
    // A pair takes five bytes, one for the key and four for the float, which is the size loadPost
    // checks the count against.
    c.var(uint32_t(extraPairs.size()));
    for (const ExtraPair& p : extraPairs) {
        c.u8(p.key);
        c.f32(p.value);
    }
    c.text(trigger_down_player_effect);
    // Damage volume and tracked damage are saved by name, unlike the pointers above, and looked up
    // again in the scene on loading.
    c.text(nameOf(damageVolumeType()));
    c.text(nameOf(trackedDamageType()));
    out.beginChunk();
    out.write(c.bytes.data(), int32_t(c.bytes.size()));
    out.endChunk();
}

// Counterpart of savePost. The pointers are taken first and stored at once; a chunk that is
// missing or short returns false with the fields before that point already replaced.
bool tvx_fireMode::loadPost(SaveChunkReader& in) {
    u_RefPtr<wire_Object> projectile = in.readObjectPointer();
    // The saved pointer is checked by type id, as in setProperty, so another kind of object
    // becomes null.
    weapon_projectile = u_WeakPtr<wire_Object>(projectile && projectile->getTypeId() == kProjectileModelTypeClassId
                                                   ? projectile.get()
                                                   : nullptr);
    collision_effect = in.readObjectPointer();
    flesh_impact_effect = in.readObjectPointer();
    u_RefPtr<wire_Object> owner = in.readObjectPointer();
    // The cast gives null for an object that is not a weapon type; getOwner's unchecked cast
    // depends on that. The owner is also needed at the end of this method to reach the scene.
    owner_ = u_WeakPtr<wire_Object>(dynamic_cast<tvx_WeaponModelType*>(owner.get()));
    u_RefPtr<wire_Object> parent = in.readObjectPointer();
    parentWeapon = u_WeakPtr<wire_Object>(dynamic_cast<tvx_WeaponModelType*>(parent.get()));
    const uint8_t* b = nullptr;
    const uint8_t* e = nullptr;
    if (!in.readChunk(&b, &e)) return false;
    const char* c = reinterpret_cast<const char*>(b);
    const char* end = reinterpret_cast<const char*>(e);
    auto svar8 = [&](int8_t& field) {
        int32_t v = 0;
        if (!readSignedVarint32(&c, end, v)) return false;
        // savePost widened an 8-bit field to write it, so narrowing gives the same value back.
        field = int8_t(v);
        return true;
    };
    auto flag = [&](bool& field) {
        uint8_t v = 0;
        if (!readU8(&c, end, v)) return false;
        field = v != 0;
        return true;
    };
    int32_t mask = 0;
    if (!readVarintString(&c, end, muzzle_joint) || !readVarintString(&c, end, launch_joint) ||
        !svar8(weapon_type) || !readFloat(&c, end, weapon_ray_length) || !readFloat(&c, end, weapon_ray_spread) ||
        !readFloat(&c, end, weapon_ray_stamina) || !svar8(weapon_ray_number) || !svar8(attempts_per_ray) ||
        !readFloat(&c, end, weapon_ray_damage) || !readFloat(&c, end, weapon_ray_damage2) ||
        !readFloat(&c, end, weapon_projectile_velocity) || !readFloat(&c, end, weapon_projectile_velocity2) ||
        !readSignedVarint32(&c, end, mask))
        return false;
    damage_type = uint32_t(mask);
    if (!flag(period2Given) || !flag(velocity2Given) || !flag(damage2Given) || !readFloat(&c, end, defensive_adj) ||
        !readFloat(&c, end, ai_burst_time) || !readFloat(&c, end, ai_min_range) ||
        !readFloat(&c, end, ai_max_range) || !readU8(&c, end, defensive_direction) || !flag(orient_effect_to_aim) ||
        !flag(impact_notify) || !unserializeStringList(&c, end, dischargeEffectTexts))
        return false;
    uint32_t pairs = 0;
    // With 14 bytes left, 14 / 5 = 2 pairs at most; a larger count is refused before the loop
    // starts.
    if (!readVarUint(&c, end, pairs) || pairs > uint32_t(end - c) / 5) return false;
    extraPairs.clear();
    for (uint32_t i = 0; i < pairs; ++i) {
        ExtraPair p;
        if (!readU8(&c, end, p.key) || !readFloat(&c, end, p.value)) return false;
        extraPairs.push_back(p);
    }
    // Both names are read before either is looked up, so the lookups happen only for a chunk that
    // was complete.
    std::string volume, tracked;
    if (!readVarintString(&c, end, trigger_down_player_effect) || !readVarintString(&c, end, volume) ||
        !readVarintString(&c, end, tracked))
        return false;
    // Uses the owner restored above. If it is gone, or does not belong to a tvx_Scene, both
    // references become null and the load still succeeds.
    tvx_WeaponModelType* weapon = getOwner();
    auto* level = weapon ? dynamic_cast<tvx_Scene*>(weapon->owner()) : nullptr;
    damage_volume = u_WeakPtr<wire_Object>(level && !volume.empty() ? level->findDamageVolumeType(volume.c_str()) : nullptr);
    tracked_damage =
        u_WeakPtr<wire_Object>(level && !tracked.empty() ? level->findTrackedDamageType(tracked.c_str()) : nullptr);
    return true;
}
