/*
 * Keeps the settings shared by all projectiles of one type and moves them in and out of
 * descriptions, network streams and saved games. setProperty looks a key up in a table and stores
 * its value, finding explosions, damage areas and tracked damage by name through the owning scene.
 * Of this class's own fields the network stream carries just the flight animation. A saved game
 * carries the plain fields in the object's stream and the seven references as names, written by
 * postSave and looked up again by postLoad, so writer and reader must keep the same order.
 */
#include "tvx/combat/tvx_projectile_type.h"

#include <cstring>

#include "tvx/combat/combat_records.h"
#include "tvx/combat/tvx_damage_types.h"
#include "tvx/combat/tvx_explosion_type.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_saved_game.h"

namespace {

template <class T>
u_RefPtr<T> named(wire_Object* found) {
    return u_RefPtr<T>(dynamic_cast<T*>(found));
}

template <class T>
std::string nameOf(const u_RefPtr<T>& type) {
    return type && !type->isDead() ? type->name : std::string();
}

// The position of a row in kKeys is used as its Key, so both lists have to change together. A row
// left out at the end would leave a null key for strcmp to read.
enum Key {
    kImpactDamageKey,
    kImpactStaminaKey,
    kImpactTypeKey,
    kExpireTimeKey,
    kMaxBounceKey,
    kFlightAnimKey,
    kPlayerExplosionKey,
    kWorldExplosionKey,
    kExpireExplosionKey,
    kContinuousKey,
    kVolumeKey,
    kPlayerVolumeKey,
    kTrackedKey,
    kWorldResultKey,
    kPlayerResultKey,
    kPeriodKey,
    kDelayKey,
    kRemoteKey,
    kNotifyKey,
    kOrientKey,
    kKeyCount
};

// In the order they are compared; true for a key whose value is a number.
constexpr struct {
    const char* key;
    bool number;
} kKeys[kKeyCount] = {
    {"projectile_impact_damage", true}, {"projectile_impact_stamina", true}, {"impact_damage_type", false},
    {"expire_time", true},              {"max_bounce", true},                {"flight_anim", false},
    {"player_impact_explosion", false}, {"world_impact_explosion", false},   {"expire_explosion", false},
    {"continuous_explosion", false},    {"damage_volume", false},            {"player_damage_volume", false},
    {"tracked_damage", false},          {"world_impact_result", false},      {"player_impact_result", false},
    {"continuous_explosion_period", true}, {"continuous_explosion_delay", true}, {"remote_detonation", true},
    {"impact_notify", true},            {"orient_effect_to_model", true},
};

}  // namespace

// ---- version

int tvx_ProjectileModelTypeVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    int n = qx_CharacterModelTypeVersion::serializeLength(source, forcedGroups);
    auto* type = dynamic_cast<tvx_ProjectileModelType*>(getObject());
    // The animation name is counted for a primary version only. The length has to agree with what
    // _serializeObject writes.
    if (!type || !wire_Version_isPrimary(version())) return n;
    return n + varintStringSize(type->flightAnim);
}

bool tvx_ProjectileModelTypeVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups,
                                                      wire_Version* second) {
    if (!qx_CharacterModelTypeVersion::_serializeObject(source, cursor, fixups, second)) return false;
    auto* type = dynamic_cast<tvx_ProjectileModelType*>(getObject());
    if (!type) return false;
    // Follows the base's data, where the constructor for received types reads it back.
    writeVarintString(cursor, type->flightAnim);
    return true;
}

// ---- construction

tvx_ProjectileModelType::tvx_ProjectileModelType(const char* name, wire_Object* owner, bool makeVersion)
    : qx_CharacterModelType(name, owner, false) {
    if (!makeVersion || !isBound()) return;
    // Called here because a base constructor can't reach this class's override. The plain defaults
    // come first, the described ones may change them, and the version is made last.
    constructObject();
    setDescribedDefaults();
    constructReceivedVersion(this, new tvx_ProjectileModelTypeVersion(this));
}

tvx_ProjectileModelType::tvx_ProjectileModelType(const char** cursor, const char* end, bool fromSave,
                                                 bool makeVersion)
    : qx_CharacterModelType(cursor, end, fromSave, makeVersion, kFieldsOnly) {
    // The base reads its part first and leaves the result in streamRead_; after a failure there
    // the cursor isn't used for this class's fields.
    bool read = streamRead_;
    if (read) {
        if (fromSave) {
            read = readSaveFields(cursor, end);
        } else {
            // A name longer than kMaxName counts as a failed read, just like a stream that ends
            // early.
            read = readVarintString(cursor, end, flightAnim) && flightAnim.size() <= combat_records::kMaxName;
        }
    }
    if (!makeVersion || !isBound()) return;
    if (!read) {
        constructReceivedVersion(this, nullptr);
    } else if (fromSave) {
        // No constructObject on this path, as it would put defaults over the fields just read from
        // the saved game.
        constructSavedVersion(this, new tvx_ProjectileModelTypeVersion(this, cursor, end));
    } else {
        // constructObject clears flightAnim, so the received name is set aside and put back. The
        // other fields of this class aren't in the stream and take their defaults.
        const std::string anim = flightAnim;
        constructObject();
        flightAnim = anim;
        constructReceivedVersion(this, new tvx_ProjectileModelTypeVersion(this, 0.0f, cursor, end));
    }
}

bool tvx_ProjectileModelType::readSaveFields(const char** cursor, const char* end) {
    uint8_t remote = 0, notify = 0, orient = 0;
    int32_t mask = 0;
    // Same order as _saveSerialize. The numbers go straight into the members, so after a failure
    // some are already changed; the mask and the flags are set only once everything has been read.
    if (!readVarintString(cursor, end, flightAnim) || flightAnim.size() > combat_records::kMaxName ||
        !readSignedVarint32(cursor, end, impactDamage) || !readSignedVarint32(cursor, end, impactStamina) ||
        !readSignedVarint32(cursor, end, mask) || !readFloat(cursor, end, expireTime) ||
        !readSignedVarint32(cursor, end, maxBounce) || !readFloat(cursor, end, continuousExplosionPeriod) ||
        !readFloat(cursor, end, continuousExplosionDelay) || !readSignedVarint32(cursor, end, worldImpactResult) ||
        !readSignedVarint32(cursor, end, playerImpactResult) || !readU8(cursor, end, remote) ||
        !readU8(cursor, end, notify) || !readU8(cursor, end, orient))
        return false;
    // The mask travels as a signed number: the default 0xFFFFFFFF is written as -1 and becomes all
    // bits again here.
    impactDamageTypeMask = uint32_t(mask);
    remoteDetonation = remote != 0;
    impactNotify = notify != 0;
    orientEffectToModel = orient != 0;
    return true;
}

wire_Version* tvx_ProjectileModelType::cloneMainVersion() {
    wire_Version* main = getMainVersion();
    return main ? main->clone() : nullptr;
}

void tvx_ProjectileModelType::constructObject() {
    flightAnim.clear();
    impactDamage = impactStamina = 0;
    // All bits set, so the direct damage counts as every type until a description names one.
    impactDamageTypeMask = 0xFFFFFFFFu;
    expireTime = 5.0f;
    maxBounce = 0;
    // Has no effect until a continuous explosion is set; the controller checks for that first.
    continuousExplosionPeriod = 0.5f;
    continuousExplosionDelay = 0.0f;
    worldImpactResult = playerImpactResult = kImpactDetonate;
    remoteDetonation = false;
    impactNotify = true;
    orientEffectToModel = false;
    qx_CharacterModelType::constructObject();
}

void tvx_ProjectileModelType::finalize() {
    // The references are let go before the base finishes, so a finalized type no longer keeps its
    // explosions and damage types alive.
    playerImpactExplosion.reset();
    worldImpactExplosion.reset();
    projectileExpireExplosion.reset();
    continuousExplosion.reset();
    trackedDamage.reset();
    damageVolume.reset();
    playerDamageVolume.reset();
    qx_CharacterModelType::finalize();
}

// ---- description

int32_t tvx_ProjectileModelType::parseImpactResult(const char* word) {
    if (!word) return kImpactDetonate;
    if (!std::strcmp(word, "stick")) return kImpactStick;
    if (!std::strcmp(word, "bounce")) return kImpactBounce;
    if (!std::strcmp(word, "ignore")) return kImpactIgnore;
    return kImpactDetonate;
}

void tvx_ProjectileModelType::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    int key = kKeyCount;
    // A null name skips the search and goes to the base like an unknown key.
    for (int k = 0; name && k < kKeyCount; ++k)
        if (!std::strcmp(name, kKeys[k].key)) {
            key = k;
            break;
        }
    // The base gets unknown keys whole; the digest call at the end is then not reached from here.
    if (key == kKeyCount) return qx_CharacterModelType::setProperty(name, value, kind);
    const bool number = value && kind == kGodNumber, text = value && kind == kGodString && value->text;
    // A value of the wrong kind leaves the field as it was but is still passed to the digest
    // below.
    if (kKeys[key].number ? number : text) {
        // If the owner isn't such a scene, the damage mask keeps its value, while an explosion,
        // area or tracked damage key empties its reference.
        auto* scene = dynamic_cast<tvx_Scene*>(owner());
        const float n = number ? value->number : 0.0f;
        const char* t = text ? value->text : "";
        switch (key) {
        case kImpactDamageKey: impactDamage = truncatedInt(n); break;
        case kImpactStaminaKey: impactStamina = truncatedInt(n); break;
        case kImpactTypeKey:
            if (scene) impactDamageTypeMask = scene->damageTypeMask(t);
            break;
        case kExpireTimeKey: expireTime = n; break;
        case kMaxBounceKey: maxBounce = truncatedInt(n); break;
        case kFlightAnimKey: flightAnim = t; break;
        case kPlayerExplosionKey:
            // A name the scene doesn't know also empties the reference, replacing one set earlier.
            // The other reference keys work the same way.
            playerImpactExplosion = named<tvx_ExplosionType>(scene ? scene->findExplosionType(t) : nullptr);
            break;
        case kWorldExplosionKey:
            worldImpactExplosion = named<tvx_ExplosionType>(scene ? scene->findExplosionType(t) : nullptr);
            break;
        case kExpireExplosionKey:
            projectileExpireExplosion = named<tvx_ExplosionType>(scene ? scene->findExplosionType(t) : nullptr);
            break;
        case kContinuousKey:
            continuousExplosion = named<tvx_ExplosionType>(scene ? scene->findExplosionType(t) : nullptr);
            break;
        case kVolumeKey:
            damageVolume = named<tvx_DamageVolumeType>(scene ? scene->findDamageVolumeType(t) : nullptr);
            break;
        case kPlayerVolumeKey:
            playerDamageVolume = named<tvx_DamageVolumeType>(scene ? scene->findDamageVolumeType(t) : nullptr);
            break;
        case kTrackedKey:
            trackedDamage = named<tvx_TrackedDamageType>(scene ? scene->findTrackedDamageType(t) : nullptr);
            break;
        case kWorldResultKey: worldImpactResult = parseImpactResult(t); break;
        case kPlayerResultKey: playerImpactResult = parseImpactResult(t); break;
        case kPeriodKey: continuousExplosionPeriod = n; break;
        case kDelayKey: continuousExplosionDelay = n; break;
        // Flags are given as numbers; anything but 0 switches them on.
        case kRemoteKey: remoteDetonation = n != 0.0f; break;
        case kNotifyKey: impactNotify = n != 0.0f; break;
        case kOrientKey: orientEffectToModel = n != 0.0f; break;
        default: break;
        }
    }
    if (qx_Game* game = qx_Game::getGame()) game->digestProperty(name, value, kind);
}

void tvx_ProjectileModelType::end() {
    qx_CharacterModelType::end();
    // Tested here and not in setProperty because it takes two keys, which may come in either
    // order. In the controller, a period of 0 fires once for each step after the delay.
    if (continuousExplosion && continuousExplosionPeriod == 0.0f)
        slog("^1Projectile %s: a continuous explosion period of 0 explodes at most once a step", this->name().c_str());
}

bool tvx_ProjectileModelType::initModel(qx_Model* model, const char* materialMap) {
    if (!qx_CharacterModelType::initModel(model, materialMap)) return false;
    // Gravity is switched on for every projectile model that has a state, whatever its description
    // says.
    if (qx_ModelVersion* state = model->state()) state->state |= qx_ModelVersion::kGravity;
    qx_Game* game = qx_Game::getGame();
    // The animation is played on clients only, and only for a type that still has an owner.
    if (owner() && game && game->isClient() && !flightAnim.empty()) model->playAnimation(flightAnim.c_str(), 1.0f);
    return true;
}

// ---- saved games

int tvx_ProjectileModelType::_saveFixupCount() { return qx_CharacterModelType::_saveFixupCount(); }

int tvx_ProjectileModelType::_saveSerializeLength() {
    // The fixed parts are 4 bytes for expireTime, 4 each for period and delay, and 3 for the
    // flags. The rest varies with its value, so the mask needs the same signed cast here as in
    // _saveSerialize.
    return qx_CharacterModelType::_saveSerializeLength() + varintStringSize(flightAnim) +
           signedVarint32Size(impactDamage) + signedVarint32Size(impactStamina) +
           signedVarint32Size(int32_t(impactDamageTypeMask)) + 4 + signedVarint32Size(maxBounce) + 4 + 4 +
           signedVarint32Size(worldImpactResult) + signedVarint32Size(playerImpactResult) + 3;
}

bool tvx_ProjectileModelType::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_CharacterModelType::_saveSerialize(cursor, fixups)) return false;
    // readSaveFields depends on this order; a new field has to go into both methods and into the
    // length above.
    writeVarintString(cursor, flightAnim);
    writeSignedVarint32(cursor, impactDamage);
    writeSignedVarint32(cursor, impactStamina);
    writeSignedVarint32(cursor, int32_t(impactDamageTypeMask));
    writeFloat(cursor, expireTime);
    writeSignedVarint32(cursor, maxBounce);
    writeFloat(cursor, continuousExplosionPeriod);
    writeFloat(cursor, continuousExplosionDelay);
    writeSignedVarint32(cursor, worldImpactResult);
    writeSignedVarint32(cursor, playerImpactResult);
    writeU8(cursor, remoteDetonation ? 1 : 0);
    writeU8(cursor, impactNotify ? 1 : 0);
    writeU8(cursor, orientEffectToModel ? 1 : 0);
    return true;
}

// The slot numbers are shared with resolveNames. Swapping two of them in one method alone would
// load the wrong type, or an empty reference where the classes differ.
void tvx_ProjectileModelType::referencedNames(std::string out[7]) {
    out[0] = nameOf(playerImpactExplosion);
    out[1] = nameOf(worldImpactExplosion);
    out[2] = nameOf(projectileExpireExplosion);
    out[3] = nameOf(continuousExplosion);
    out[4] = nameOf(trackedDamage);
    out[5] = nameOf(damageVolume);
    out[6] = nameOf(playerDamageVolume);
}

void tvx_ProjectileModelType::resolveNames(const std::string names[7]) {
    auto* scene = dynamic_cast<tvx_Scene*>(owner());
    // Calls the given lookup of the scene. An empty name means that nothing was set, so it gives
    // null without asking the scene.
    auto find = [&](wire_Object* (tvx_Scene::*lookup)(const char*) const, const std::string& n) -> wire_Object* {
        return scene && !n.empty() ? (scene->*lookup)(n.c_str()) : nullptr;
    };
    playerImpactExplosion = named<tvx_ExplosionType>(find(&tvx_Scene::findExplosionType, names[0]));
    worldImpactExplosion = named<tvx_ExplosionType>(find(&tvx_Scene::findExplosionType, names[1]));
    projectileExpireExplosion = named<tvx_ExplosionType>(find(&tvx_Scene::findExplosionType, names[2]));
    continuousExplosion = named<tvx_ExplosionType>(find(&tvx_Scene::findExplosionType, names[3]));
    trackedDamage = named<tvx_TrackedDamageType>(find(&tvx_Scene::findTrackedDamageType, names[4]));
    damageVolume = named<tvx_DamageVolumeType>(find(&tvx_Scene::findDamageVolumeType, names[5]));
    playerDamageVolume = named<tvx_DamageVolumeType>(find(&tvx_Scene::findDamageVolumeType, names[6]));
}

void tvx_ProjectileModelType::postSave(wire_SavedGame* saver) {
    wire_Object::postSave(saver);
    if (!saver) return;
    std::string names[7];
    referencedNames(names);
    // Always writes seven strings, empty ones included, so that postLoad can read a fixed number
    // without a count.
    for (const std::string& n : names) wire_GameSaver_writeString(saver->saved(), n.c_str());
}

bool tvx_ProjectileModelType::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_CharacterModelType::postLoad(loader, phase)) return false;
    // The names are read in phase 1 alone; reading them in another phase as well would take data
    // that belongs to something else.
    if (phase != 1 || !loader) return true;
    std::string names[7];
    for (std::string& n : names) {
        // Zeroed on each pass, so a read that writes nothing gives an empty name and not the
        // previous one.
        char buffer[256] = {};
        wire_GameLoader_readString_pchar_int(loader->saved(), buffer, int(sizeof buffer));
        // Guarantees an end to the string even if the read fills the buffer; a name can thus have
        // at most 255 characters.
        buffer[sizeof buffer - 1] = '\0';
        n = buffer;
    }
    // A name the scene can't find leaves its reference empty, and the load still succeeds.
    resolveNames(names);
    return true;
}
