/*
 * Fills a weapon type from one of three sources, a description, a definition block or a saved
 * record, and writes it back as the last two. In a description, setProperty and createChild store
 * names and values, end turns joint names into ids, and resolveReferences turns accessory names
 * into types. For a definition block, computeDefinitionMask marks what differs from the parent
 * weapon or the defaults; the count, length and write steps then follow that one mask, and
 * readDefinition takes the fields in the same order. A saved record holds the same block followed
 * by further fields, while default damage effects and the rest of each mode travel in post-save
 * data.
 */
#include "tvx/combat/types/weapon_model_type.h"

#include <cmath>
#include <cstring>

#include "tvx/effects/save_chunks.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/tokeniser.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model_scene.h"
#include "tvx/models/text_case.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"

namespace {

// Gives null when there is no sound system, no name or no such sound. Callers pass that on to
// SoundRef::set, so a name that is not found replaces an earlier sound with none.
qx_SoundRef* findSound(const char* name) {
    qx_SoundSystemRef** system = qx_SoundSystem_getSystem();
    qx_SoundRef** sound = system && *system && name ? qx_SoundSystem_getSound_pchar(*system, name) : nullptr;
    return sound ? *sound : nullptr;
}

// Null text is split as if it were empty. Callers must check the size before they index the
// result.
std::vector<std::string> pieces(const char* text) {
    Tokeniser t{RefString(text ? text : ""), RefString(",")};
    std::vector<std::string> out;
    for (int32_t i = 0; i < t.count(); ++i) out.emplace_back(t.getToken(i).c_str());
    return out;
}

// Seconds as whole milliseconds, computed in double (0.35 arrives as a
// float just below it and gives 349); past the int range it saturates.
int32_t milliseconds(float seconds) {
    const double ms = std::trunc(double(seconds) * 1000.0);
    // Both limits are tested in negated form so that a NaN, for which each comparison is false,
    // leaves here as INT32_MIN and never reaches the cast, which would be undefined for it.
    if (!(ms > -2147483648.0)) return INT32_MIN;
    if (!(ms < 2147483647.0)) return INT32_MAX;
    return int32_t(ms);
}

// Drops the fraction towards zero, so 1.9 gives 1 and -1.9 gives -1, with the same limits and NaN
// result as milliseconds.
int32_t whole(float v) {
    const double t = std::trunc(double(v));
    if (!(t > -2147483648.0)) return INT32_MIN;
    if (!(t < 2147483647.0)) return INT32_MAX;
    return int32_t(t);
}

// Loose varints between the chunks of a saved game.
void putVar(SaveChunkWriter& out, uint32_t v) {
    // Five bytes are enough: at seven bits a byte they carry 35 bits, more than the 32 of the
    // value.
    char buffer[5];
    char* c = buffer;
    writeVarUint(&c, v);
    out.write(buffer, int32_t(c - buffer));
}

// Reads the low seven bits first, with the top bit of a byte saying that another follows: 0xAC
// 0x02 gives 44 + (2 << 7) = 300. On false, v holds only the part read so far.
bool getVar(SaveChunkReader& in, uint32_t& v) {
    v = 0;
    // Shifts run 0, 7, 14, 21, 28, so a sixth byte is never taken; a fifth byte that still asks
    // for another makes the read fail.
    for (int shift = 0; shift < 35; shift += 7) {
        uint8_t b = 0;
        if (!in.read(&b, 1)) return false;
        v |= uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

}  // namespace

// ---- version

tvx_WeaponModelTypeVersion::tvx_WeaponModelTypeVersion(wire_Object* object) : qx_CharacterModelTypeVersion(object) {
    // The type's constructor makes this version from its own body, after setDescribedDefaults, so
    // the values set here are the ones that stand. The cast works there because the object is
    // already a weapon type by then; inside a base constructor it would give null.
    if (auto* type = dynamic_cast<tvx_WeaponModelType*>(object)) {
        type->weaponFlags = tvx_WeaponModelType::kExclusiveModes;
        type->holster_time = type->unholster_time = -1;
        type->detonation_time = 0.0f;
    }
}

tvx_WeaponModelTypeVersion::tvx_WeaponModelTypeVersion(wire_Object* object, float time, const char** cursor,
                                                       const char* end)
    : qx_CharacterModelTypeVersion(object, time, cursor, end) {
    // The weapon's fields were read before this version was made, so nothing is reset here. Only
    // the modes still need to be told which weapon holds them.
    if (auto* type = dynamic_cast<tvx_WeaponModelType*>(object)) {
        type->primaryMode.setOwner(type);
        type->secondaryMode.setOwner(type);
    }
}

int tvx_WeaponModelTypeVersion::fixupCount(wire_Version* source, unsigned forcedGroups) {
    const int n = qx_CharacterModelTypeVersion::fixupCount(source, forcedGroups);
    // The definition block is counted for a primary version only. serializeLength applies the same
    // test, so that the count and the length describe the same data.
    auto* type = dynamic_cast<tvx_WeaponModelType*>(getObject());
    if (!type || !wire_Version_isPrimary(version())) return n;
    type->computeDefinitionMask();
    return n + type->definitionFixupCount();
}

int tvx_WeaponModelTypeVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    const int n = qx_CharacterModelTypeVersion::serializeLength(source, forcedGroups);
    auto* type = dynamic_cast<tvx_WeaponModelType*>(getObject());
    if (!type || !wire_Version_isPrimary(version())) return n;
    // The mask is computed afresh before the length and again before writing. A field changed
    // between the two calls would make the written block differ from the length announced.
    type->computeDefinitionMask();
    return n + type->definitionLength();
}

bool tvx_WeaponModelTypeVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups,
                                                  wire_Version* second) {
    if (!qx_CharacterModelTypeVersion::_serializeObject(source, cursor, fixups, second)) return false;
    auto* type = dynamic_cast<tvx_WeaponModelType*>(getObject());
    if (!type) return false;
    type->computeDefinitionMask();
    type->writeDefinition(cursor, fixups);
    return true;
}

// ---- construction

tvx_WeaponModelType::tvx_WeaponModelType(const char* name, wire_Object* owner, bool makeVersion)
    : qx_CharacterModelType(name, owner, false) {
    // The base is told not to make a version, and it is made here instead, where the object is a
    // complete weapon type. An unbound object or a caller that passes makeVersion as false gets
    // none from this constructor.
    if (!makeVersion || !isBound()) return;
    constructObject();
    setDescribedDefaults();
    constructReceivedVersion(this, new tvx_WeaponModelTypeVersion(this));
}

tvx_WeaponModelType::tvx_WeaponModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_CharacterModelType(cursor, end, fromSave, makeVersion, kFieldsOnly) {
    // The definition block does not carry this name, only the joint id found from it, so a
    // received type has it empty; a saved record restores it in readSavedFields.
    track_joint.clear();
    // computeDefinitionMask leaves this field out when a weapon without a parent has exactly this
    // value. Both places must use the same constant, or the reader would end up with another joint
    // name than the writer had.
    track_to_joint = kStreamTrackToJoint;
    bool read = streamRead_;
    // The base constructor has already taken its part from the cursor, and streamRead_ tells
    // whether that worked. After a failure the weapon's part is not tried, since the cursor may
    // stand anywhere.
    if (read) read = fromSave ? readSavedFields(cursor, end) : readDefinition(cursor, end);
    if (!makeVersion || !isBound()) return;
    if (!read) {
        // A failed read hands over a null version in place of a weapon version, so no version is
        // built on half-read fields.
        constructReceivedVersion(this, nullptr);
    } else if (fromSave) {
        constructSavedVersion(this, new tvx_WeaponModelTypeVersion(this, cursor, end));
    } else {
        constructObject();
        constructReceivedVersion(this, new tvx_WeaponModelTypeVersion(this, 0.0f, cursor, end));
    }
}

bool tvx_WeaponModelType::readSavedFields(const char** cursor, const char* end) {
    // The order here must stay that of _saveSerialize: definition block, track joint name,
    // accessory names, detonation time, then the two effects.
    if (!readDefinition(cursor, end) || !readVarintString(cursor, end, track_joint)) return false;
    // relinkFromSave runs this a second time on a type that may already hold the names, so the
    // list starts empty each time.
    accessoryNames.clear();
    if (!unserializeStringList(cursor, end, accessoryNames) || !readFloat(cursor, end, detonation_time)) return false;
    wire_Object* effect = nullptr;
    if (!readObjectRef(cursor, end, effect)) return false;
    detonation_effect = u_WeakPtr<wire_Object>(effect);
    if (!readObjectRef(cursor, end, effect)) return false;
    detonation_aborted_effect = u_WeakPtr<wire_Object>(effect);
    return true;
}

// ---- life

void tvx_WeaponModelType::destroy() {
    // A type that is unbound or already destroyed is left alone, which makes a repeated call
    // harmless. The weapon's own references go before the base is destroyed.
    if (!isBound() || wire_Object_isDestroyed_const(object())) return;
    weapon_select_sound.set(nullptr);
    holster_sound.set(nullptr);
    unholster_sound.set(nullptr);
    accessories.clear();
    primaryMode.release();
    secondaryMode.release();
    defaultDamageEffects.clear();
    qx_CharacterModelType::destroy();
}

// References in a saved record may name the type itself: dropped here, so
// that none keeps its memory for good.
void tvx_WeaponModelType::finalize() {
    parentWeapon.reset();
    accessories.clear();
    defaultDamageEffects.clear();
    detonation_effect.reset();
    detonation_aborted_effect.reset();
    primaryMode.release();
    secondaryMode.release();
    qx_CharacterModelType::finalize();
}

void tvx_WeaponModelType::createdFrom(wire_Observer* observer) {
    qx_CharacterModelType::createdFrom(observer);
    // The base step may leave the object destroyed, and its joints must not be asked for after
    // that.
    if (wire_Object_isDestroyed_const(object())) return;
    const int32_t count = int32_t(jointRecords().count());
    // The ids -1 and 0 pass without a look at the model. Others must lie below the joint count:
    // with 20 joints, 1 to 19 are kept, while 20 or -2 is logged and becomes -1.
    if (trackJointId != -1 && trackJointId != 0 && !(trackJointId > 0 && trackJointId < count)) {
        slog("^1%s: track joint %d is not one of its %d joints", name().c_str(), int(trackJointId), int(count));
        trackJointId = -1;
    }
    for (tvx_fireMode* m : {&primaryMode, &secondaryMode})
        if (m->isDefined()) m->checkJoints(*this);
}

// ---- description

void tvx_WeaponModelType::digest(const char* name, const v_GODValue* value, int32_t kind) {
    if (qx_Game* game = qx_Game::getGame()) game->digestProperty(name, value, kind);
}

void tvx_WeaponModelType::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (!name || !value) return qx_CharacterModelType::setProperty(name, value, kind);
    auto is = [&](const char* key) { return textcase::compare(name, key) == 0; };
    // A string counts only when it has text, so the branches below can use value->text unchecked.
    // A known key with a value of the wrong kind changes no field.
    const bool number = kind == kGodNumber, text = kind == kGodString && value->text;
    const float v = number ? value->number : 0.0f;
    auto flag = [&](uint8_t bit) {
        // Zero clears the bit and any other number sets it, which lets a description switch off a
        // flag it got from a copied weapon.
        if (number) weaponFlags = v != 0.0f ? uint8_t(weaponFlags | bit) : uint8_t(weaponFlags & ~bit);
    };
    ModelScene* s = scene();
    auto effect = [&](u_WeakPtr<wire_Object>& field) {
        // An unknown effect name, or a type without a scene, empties the field instead of keeping
        // the earlier effect.
        if (text) field = u_WeakPtr<wire_Object>(s ? s->findEffectType(value->text) : nullptr);
    };
    // This key is compared with its exact case, unlike the ones below; another spelling goes on to
    // the base class.
    if (std::strcmp(name, "weapon_select_sound") == 0) {
        if (text) weapon_select_sound.set(findSound(value->text));
    } else if (is("holster_sound")) {
        if (text) holster_sound.set(findSound(value->text));
    } else if (is("unholster_sound")) {
        if (text) unholster_sound.set(findSound(value->text));
    } else if (is("exclusive_modes")) {
        flag(kExclusiveModes);
    } else if (is("share_ammo")) {
        flag(kShareAmmo);
    } else if (is("instant_autochange")) {
        flag(kInstantAutochange);
    } else if (is("zoom_mode")) {
        // This key can only set the bit: an identifier other than FIXED leaves it as it was.
        if (kind == kGodIdentifier && value->text && textcase::compare(value->text, "FIXED") == 0)
            weaponFlags |= kFixedZoom;
    } else if (is("track_joint")) {
        if (text) track_joint = value->text;
    } else if (is("track_to_joint")) {
        if (text) track_to_joint = value->text;
    } else if (is("zoom_overlay")) {
        if (text) zoom_overlay = value->text;
    } else if (is("zoom_mag")) {
        // Kept in hundredths, so 2.5 becomes 250. The product is rounded back to float before the
        // fraction is dropped: 0.35 arrives as 0.34999999, times 100 is 34.9999994, the nearest
        // float is 35, and 35 is stored, not 34.
        if (number) zoom_mag = whole(float(double(v) * 100.0));
    } else if (is("holster_time")) {
        if (number) holster_time = milliseconds(v);
    } else if (is("unholster_time")) {
        if (number) unholster_time = milliseconds(v);
    } else if (is("add_accessory")) {
        // Each use of the key adds an entry. The text stays unsplit until resolveReferences looks
        // the type up.
        if (text) accessoryNames.emplace_back(value->text);
    } else if (is("add_def_damage_effect")) {
        if (text) addDefaultDamageEffect(value->text);
    } else if (is("detonation_time")) {
        if (number) detonation_time = v;
    } else if (is("detonation_effect")) {
        effect(detonation_effect);
    } else if (is("detonation_aborted_effect")) {
        effect(detonation_aborted_effect);
    } else {
        return qx_CharacterModelType::setProperty(name, value, kind);
    }
    // Reached for each key handled above, even if its value was of the wrong kind. Keys left to
    // the base return earlier and are not passed on from here.
    digest(name, value, kind);
}

void tvx_WeaponModelType::addDefaultDamageEffect(const char* value) {
    // The value reads as a damage type name, a comma and an effect name. With fewer than two
    // pieces, no scene or an unknown effect nothing is added; a repeated value is added again, as
    // duplicates are not looked for.
    const std::vector<std::string> parts = pieces(value);
    ModelScene* s = scene();
    if (parts.size() < 2 || !s) return;
    wire_Object* effect = s->findEffectType(parts[1].c_str());
    if (!effect) return;
    defaultDamageEffects.push_back({s->damageTypeMask(parts[0].c_str()), u_WeakPtr<wire_Object>(effect)});
}

v_GODFileObject* tvx_WeaponModelType::createChild(const char* typeName, const char* label) {
    if (typeName && textcase::compare(typeName, "Mode") == 0) {
        const int32_t index = textcase::compare(label, "Primary") == 0     ? 0
                              : textcase::compare(label, "Secondary") == 0 ? 1
                                                                           : -1;
        if (index < 0) return nullptr;
        tvx_fireMode& m = mode(index);
        // Only the first block for a mode starts from defaults. A mode that is already defined, by
        // an earlier block or by copyFrom, is edited in place, so a block in a copied weapon needs
        // to name only what changes.
        if (!m.isDefined()) {
            m = tvx_fireMode(this, index);
            m.modeFlags |= tvx_fireMode::kDefined;
        }
        // Points at a member of this type, so the caller must not delete it, and it is valid only
        // as long as the weapon.
        return &m;
    }
    return qx_CharacterModelType::createChild(typeName, label);
}

void tvx_WeaponModelType::end() {
    qx_CharacterModelType::end();
    if (isFolderLoading()) return;
    if (primaryMode.isDefined() && secondaryMode.isDefined()) {
        // Sharing holds only when both modes use the same ammunition index and it is not -1. With
        // indexes 2 and 2 and counts 30 and 10, the second mode's count becomes 30; with 2 and 3
        // the flag is cleared and both counts stay. With just one mode defined, the flag is not
        // touched.
        if (sharesAmmo() && primaryMode.weapon_ammo_index != -1 &&
            primaryMode.weapon_ammo_index == secondaryMode.weapon_ammo_index)
            secondaryMode.ammo_count = primaryMode.ammo_count;
        else
            weaponFlags &= uint8_t(~kShareAmmo);
    }
    for (tvx_fireMode* m : {&primaryMode, &secondaryMode}) {
        m->resolveMuzzleJoint();
        m->resolveEffects();
    }
    // Done once the whole block is read, because track_joint may be set at any point in it. The
    // definition block sends this id, not the name.
    trackJointId = findJointId(track_joint.c_str());
}

void tvx_WeaponModelType::resolveReferences() {
    // A filled list is never rebuilt, so calling again adds no duplicates. If no entry could be
    // resolved the list is still empty, and the next call tries again.
    if (!accessories.empty()) return;
    auto* level = dynamic_cast<qx_Scene*>(owner());
    if (!level) return;
    for (const std::string& entry : accessoryNames) {
        const std::vector<std::string> parts = pieces(entry.c_str());
        if (parts.empty()) continue;
        // The counted reference lasts for this turn of the loop only; the list keeps a weak one,
        // so an accessory listed here does not hold its type alive.
        u_RefPtr<qx_ModelType> type = level->getModelType(parts[0].c_str(), true);
        auto* character = dynamic_cast<qx_CharacterModelType*>(type.get());
        if (!character) continue;
        // "Scope,Rail" attaches the type Scope at the joint Rail, and plain "Scope" attaches it at
        // "Root".
        accessories.push_back({u_WeakPtr<wire_Object>(character), parts.size() > 1 ? parts[1] : "Root"});
    }
}

bool tvx_WeaponModelType::copyFrom(qx_ModelType* source) {
    // A source of another kind is refused before any field changes. The track joint id and the
    // resolved accessories are not copied here, as end and resolveReferences derive them from the
    // copied names.
    auto* from = dynamic_cast<tvx_WeaponModelType*>(source);
    if (!from) return false;
    qx_CharacterModelType::copyFrom(source);
    weaponFlags = from->weaponFlags;
    track_joint = from->track_joint;
    track_to_joint = from->track_to_joint;
    zoom_mag = from->zoom_mag;
    zoom_overlay = from->zoom_overlay;
    weapon_select_sound = from->weapon_select_sound;
    holster_sound = from->holster_sound;
    unholster_sound = from->unholster_sound;
    holster_time = from->holster_time;
    unholster_time = from->unholster_time;
    accessoryNames = from->accessoryNames;
    defaultDamageEffects = from->defaultDamageEffects;
    detonation_time = from->detonation_time;
    detonation_effect = from->detonation_effect;
    detonation_aborted_effect = from->detonation_aborted_effect;
    primaryMode.copyFrom(from->primaryMode, this);
    secondaryMode.copyFrom(from->secondaryMode, this);
    return true;
}

bool tvx_WeaponModelType::inheritFrom(qx_ModelType* parent) {
    auto* weapon = dynamic_cast<tvx_WeaponModelType*>(parent);
    // The link is stored only once the base has accepted the parent. From then on
    // computeDefinitionMask compares against that weapon instead of the defaults.
    if (!weapon || !qx_CharacterModelType::inheritFrom(parent)) return false;
    parentWeapon = u_WeakPtr<wire_Object>(weapon);
    return true;
}

// ---- queries

tvx_fireMode* tvx_WeaponModelType::getFireMode(int32_t index) {
    if (index != 0 && index != 1) return nullptr;
    tvx_fireMode& m = mode(index);
    return m.isDefined() ? &m : nullptr;
}

tvx_WeaponModelType* tvx_WeaponModelType::parent() {
    // A parent that has died is forgotten here, so the next mask is computed against the defaults.
    // The static cast below holds because inheritFrom and readDefinition store only pointers they
    // have already cast to this type.
    if (parentWeapon && parentWeapon.isDead()) parentWeapon.reset();
    return static_cast<tvx_WeaponModelType*>(parentWeapon.get());
}

const std::string& tvx_WeaponModelType::animName(std::string& cache, const char* prefix) {
    // Built on first use and kept, so a later change of the base type name would not show. Only A
    // to Z are lowered: "PlasmaGun" with "ub_holster_" gives "ub_holster_plasmagun".
    if (cache.empty()) {
        std::string base = getBaseTypeName();
        for (char& c : base) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        cache = prefix + base;
    }
    return cache;
}

const std::string& tvx_WeaponModelType::getUpperBodyAnimName() { return animName(upperBodyAnimName_, "ub_"); }
const std::string& tvx_WeaponModelType::getHolsterAnimName() { return animName(holsterAnimName_, "ub_holster_"); }
const std::string& tvx_WeaponModelType::getUnholsterAnimName() {
    return animName(unholsterAnimName_, "ub_unholster_");
}

// An undefined mode answers with the value a fresh mode has, here and in the next two queries.
float tvx_WeaponModelType::getAIMinRange(int32_t m) {
    const tvx_fireMode* f = getFireMode(m);
    return f ? f->ai_min_range : 0.0f;
}
float tvx_WeaponModelType::getAIMaxRange(int32_t m) {
    const tvx_fireMode* f = getFireMode(m);
    return f ? f->ai_max_range : 1.0f;
}
float tvx_WeaponModelType::getAIBurstTime(int32_t m) {
    const tvx_fireMode* f = getFireMode(m);
    return f ? f->ai_burst_time : 0.0f;
}
int32_t tvx_WeaponModelType::getRayLength(int32_t m) {
    const tvx_fireMode* f = getFireMode(m);
    // An undefined mode has length 0 here, not the 1000 of a fresh mode.
    return f ? whole(f->weapon_ray_length) : 0;
}

// ---- the definition block

void tvx_WeaponModelType::computeDefinitionMask() {
    uint32_t m = 0;
    auto set = [&](bool differs, uint32_t bit) { m |= differs ? bit : 0u; };
    // A bit is set only where the reader could not work out the value itself. With a parent whose
    // zoom_mag is also 250 the bit stays clear and the reader copies 250; without a parent the
    // comparison is with the value its constructor leaves. A new field needs a test in both
    // branches, and a place in the length, write and read methods.
    if (tvx_WeaponModelType* p = parent()) {
        m |= kHasParent;
        set(track_to_joint != p->track_to_joint, kTrackToJoint);
        set(zoom_overlay != p->zoom_overlay, kZoomOverlay);
        set(zoom_mag != p->zoom_mag, kZoomMag);
        set(trackJointId != p->trackJointId, kTrackJointId);
        set(weapon_select_sound.get() != p->weapon_select_sound.get(), kSelectSound);
        set(holster_sound.get() != p->holster_sound.get(), kHolsterSound);
        set(unholster_sound.get() != p->unholster_sound.get(), kUnholsterSound);
        set(weaponFlags != p->weaponFlags, kWeaponFlags);
        set(holster_time != p->holster_time, kHolsterTime);
        set(unholster_time != p->unholster_time, kUnholsterTime);
        set(accessories != p->accessories, kAccessories);
    } else {
        set(track_to_joint != kStreamTrackToJoint, kTrackToJoint);
        set(!zoom_overlay.empty(), kZoomOverlay);
        set(zoom_mag != 0, kZoomMag);
        set(trackJointId != 0, kTrackJointId);
        set(weapon_select_sound.get() != nullptr, kSelectSound);
        set(holster_sound.get() != nullptr, kHolsterSound);
        set(unholster_sound.get() != nullptr, kUnholsterSound);
        set(weaponFlags != kExclusiveModes, kWeaponFlags);
        set(holster_time != -1, kHolsterTime);
        set(unholster_time != -1, kUnholsterTime);
        set(!accessories.empty(), kAccessories);
    }
    set(primaryMode.isDefined(), kPrimaryMode);
    set(secondaryMode.isDefined(), kSecondaryMode);
    definitionMask = m;
    // The modes' masks are taken at the same moment as the weapon's, because the count, length and
    // write methods are const and rely on the stored ones.
    if (primaryMode.isDefined()) primaryMode.computeCreationMask();
    if (secondaryMode.isDefined()) secondaryMode.computeCreationMask();
}

int tvx_WeaponModelType::definitionFixupCount() const {
    const uint32_t m = definitionMask;
    int n = (m & kHasParent) ? 1 : 0;
    // Each accessory counts, even if its type has died, since writeDefinition still writes a null
    // reference in its place.
    if (m & kAccessories) n += int(accessories.size());
    if (m & kPrimaryMode) n += primaryMode.creationFixupCount();
    if (m & kSecondaryMode) n += secondaryMode.creationFixupCount();
    return n;
}

// Must add up exactly the fields writeDefinition puts out under the same mask bits.
int tvx_WeaponModelType::definitionLength() const {
    const uint32_t m = definitionMask;
    int n = signedVarint32Size(int32_t(m));
    if (m & kHasParent) n += kObjectRefBytes;
    if (m & kTrackToJoint) n += varintStringSize(track_to_joint);
    if (m & kZoomOverlay) n += varintStringSize(zoom_overlay);
    if (m & kTrackJointId) n += signedVarint32Size(trackJointId);
    if (m & kZoomMag) n += signedVarint32Size(zoom_mag);
    if (m & kSelectSound) n += soundRefSerializeLength(weapon_select_sound);
    if (m & kHolsterSound) n += soundRefSerializeLength(holster_sound);
    if (m & kUnholsterSound) n += soundRefSerializeLength(unholster_sound);
    if (m & kWeaponFlags) n += 1;
    if (m & kHolsterTime) n += signedVarint32Size(holster_time);
    if (m & kUnholsterTime) n += signedVarint32Size(unholster_time);
    if (m & kAccessories) {
        n += varUintSize(uint32_t(accessories.size()));
        for (const Accessory& a : accessories) n += kObjectRefBytes + varintStringSize(a.joint);
    }
    if (m & kPrimaryMode) n += primaryMode.creationLength();
    if (m & kSecondaryMode) n += secondaryMode.creationLength();
    return n;
}

void tvx_WeaponModelType::writeDefinition(char** cursor, char*** fixups) const {
    // Uses the stored mask, so computeDefinitionMask has to run first, with no field changed in
    // between. The order of the fields below is the format, and readDefinition depends on it.
    const uint32_t m = definitionMask;
    writeSignedVarint32(cursor, int32_t(m));
    // The parent may have died since the mask was computed. The reference is then written as null
    // to keep the layout, and the reader finds no parent to copy from.
    if (m & kHasParent) writeObjectRef(cursor, fixups, parentWeapon.isDead() ? nullptr : parentWeapon.get());
    if (m & kTrackToJoint) writeVarintString(cursor, track_to_joint);
    if (m & kZoomOverlay) writeVarintString(cursor, zoom_overlay);
    if (m & kTrackJointId) writeSignedVarint32(cursor, trackJointId);
    if (m & kZoomMag) writeSignedVarint32(cursor, zoom_mag);
    if (m & kSelectSound) soundRefSerialize(weapon_select_sound, cursor);
    if (m & kHolsterSound) soundRefSerialize(holster_sound, cursor);
    if (m & kUnholsterSound) soundRefSerialize(unholster_sound, cursor);
    if (m & kWeaponFlags) writeU8(cursor, weaponFlags);
    if (m & kHolsterTime) writeSignedVarint32(cursor, holster_time);
    if (m & kUnholsterTime) writeSignedVarint32(cursor, unholster_time);
    if (m & kAccessories) {
        writeVarUint(cursor, uint32_t(accessories.size()));
        for (const Accessory& a : accessories) {
            writeObjectRef(cursor, fixups, a.type.isDead() ? nullptr : a.type.get());
            writeVarintString(cursor, a.joint);
        }
    }
    if (m & kPrimaryMode) primaryMode.writeCreation(cursor, fixups);
    if (m & kSecondaryMode) secondaryMode.writeCreation(cursor, fixups);
}

bool tvx_WeaponModelType::readDefinition(const char** cursor, const char* end) {
    int32_t mask = 0;
    if (!readSignedVarint32(cursor, end, mask)) return false;
    const uint32_t m = definitionMask = uint32_t(mask);
    tvx_WeaponModelType* p = nullptr;
    if (m & kHasParent) {
        wire_Object* o = nullptr;
        if (!readObjectRef(cursor, end, o)) return false;
        // A record that names the type itself names no parent.
        p = o == this ? nullptr : dynamic_cast<tvx_WeaponModelType*>(o);
        // A dead parent counts as none, so nothing is inherited from it.
        if (p && p->isDead()) p = nullptr;
        parentWeapon = u_WeakPtr<wire_Object>(p);
    } else {
        parentWeapon.reset();
    }
    // Set before the modes are read further down, because their data too is a difference against
    // the parent's mode of the same number.
    primaryMode.parentWeapon = secondaryMode.parentWeapon = u_WeakPtr<wire_Object>(p);
    // The three readers below share one rule: a set bit reads the field, a clear bit copies the
    // parent's, and with neither the field keeps its present value. They return false only when a
    // read fails.
    auto text = [&](uint32_t bit, std::string& field, const std::string* inherited) {
        if (m & bit) return readVarintString(cursor, end, field);
        if (inherited) field = *inherited;
        return true;
    };
    auto svar = [&](uint32_t bit, int32_t& field, const int32_t* inherited) {
        if (m & bit) return readSignedVarint32(cursor, end, field);
        if (inherited) field = *inherited;
        return true;
    };
    auto sound = [&](uint32_t bit, SoundRef& field, const SoundRef* inherited) {
        if (m & bit) return soundRefUnserialize(field, cursor, end);
        if (inherited) field = *inherited;
        return true;
    };
    if (!text(kTrackToJoint, track_to_joint, p ? &p->track_to_joint : nullptr) ||
        !text(kZoomOverlay, zoom_overlay, p ? &p->zoom_overlay : nullptr) ||
        !svar(kTrackJointId, trackJointId, p ? &p->trackJointId : nullptr) ||
        !svar(kZoomMag, zoom_mag, p ? &p->zoom_mag : nullptr) ||
        !sound(kSelectSound, weapon_select_sound, p ? &p->weapon_select_sound : nullptr) ||
        !sound(kHolsterSound, holster_sound, p ? &p->holster_sound : nullptr) ||
        !sound(kUnholsterSound, unholster_sound, p ? &p->unholster_sound : nullptr))
        return false;
    if (m & kWeaponFlags) {
        if (!readU8(cursor, end, weaponFlags)) return false;
    } else if (p) {
        weaponFlags = p->weaponFlags;
    }
    if (!svar(kHolsterTime, holster_time, p ? &p->holster_time : nullptr) ||
        !svar(kUnholsterTime, unholster_time, p ? &p->unholster_time : nullptr))
        return false;
    if (m & kAccessories) {
        uint32_t count = 0;
        // A record takes a reference and a length at least.
        if (!readVarUint(cursor, end, count) || count > uint32_t(end - *cursor) / (kObjectRefBytes + 1)) {
            slog("^1%s: more accessories than its data holds", name().c_str());
            return false;
        }
        // Cleared only after the count has been accepted, so a refused count leaves the old list
        // in place.
        accessories.clear();
        for (uint32_t i = 0; i < count; ++i) {
            wire_Object* o = nullptr;
            std::string joint;
            if (!readObjectRef(cursor, end, o) || !readVarintString(cursor, end, joint)) return false;
            // A reference to something other than a character type is kept as an empty entry, so
            // the list has as many entries as the data announced.
            accessories.push_back({u_WeakPtr<wire_Object>(dynamic_cast<qx_CharacterModelType*>(o)), joint});
        }
    } else if (p) {
        accessories = p->accessories;
    }
    // The number read must fit the slot, 0 for the primary and 1 for the secondary mode; otherwise
    // the whole block is refused.
    if ((m & kPrimaryMode) && (!primaryMode.readCreation(cursor, end) || primaryMode.number != 0)) return false;
    if ((m & kSecondaryMode) && (!secondaryMode.readCreation(cursor, end) || secondaryMode.number != 1)) return false;
    return *cursor <= end;
}

// ---- saved record

int tvx_WeaponModelType::_saveFixupCount() {
    computeDefinitionMask();
    // The 2 stands for the two detonation effects, which are written even when they are null.
    return qx_CharacterModelType::_saveFixupCount() + definitionFixupCount() + 2;
}

int tvx_WeaponModelType::_saveSerializeLength() {
    computeDefinitionMask();
    // Beyond the definition block come the track joint name, the accessory names, four bytes for
    // the detonation time and two object references, matching _saveSerialize.
    return qx_CharacterModelType::_saveSerializeLength() + definitionLength() + varintStringSize(track_joint) +
           serializeLengthStringList(accessoryNames) + 4 + 2 * kObjectRefBytes;
}

bool tvx_WeaponModelType::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_CharacterModelType::_saveSerialize(cursor, fixups)) return false;
    computeDefinitionMask();
    writeDefinition(cursor, fixups);
    writeVarintString(cursor, track_joint);
    serializeStringList(cursor, accessoryNames);
    writeFloat(cursor, detonation_time);
    writeObjectRef(cursor, fixups, detonation_effect.isDead() ? nullptr : detonation_effect.get());
    writeObjectRef(cursor, fixups, detonation_aborted_effect.isDead() ? nullptr : detonation_aborted_effect.get());
    return true;
}

void tvx_WeaponModelType::relinkFromSave(const char** cursor, const char* end) {
    const char* start = *cursor;
    qx_CharacterModelType::relinkFromSave(cursor, end);
    // Goes over the same record the constructor read and sets the fields and references again. If
    // the base did not advance, or ran past the end, the position of the weapon's part is unknown
    // and it is not read.
    if (*cursor > start && *cursor <= end) readSavedFields(cursor, end);
}

void tvx_WeaponModelType::postSave(wire_SavedGame* saver) {
    qx_CharacterModelType::postSave(saver);
    SavedGameChunks out(saver);
    savePost(out);
}

bool tvx_WeaponModelType::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_CharacterModelType::postLoad(loader, phase)) return false;
    // The data is a stream that can be read through once, so only phase 1 takes it; in other
    // phases the base's answer is all that counts.
    if (phase == 1) {
        SavedGameChunks in(loader);
        loadPost(in);
    }
    return true;
}

void tvx_WeaponModelType::savePost(SaveChunkWriter& out) {
    for (tvx_fireMode* m : {&primaryMode, &secondaryMode}) {
        // One byte goes before each mode, so that loadPost knows whether mode data follows or the
        // next item begins.
        const uint8_t defined = m->isDefined() ? 1 : 0;
        out.write(&defined, 1);
        if (defined) m->savePost(out);
    }
    putVar(out, uint32_t(defaultDamageEffects.size()));
    for (const DefaultDamageEffect& d : defaultDamageEffects) {
        // The mask goes through a signed number and back without loss: all bits set is written as
        // -1 and read again as 0xFFFFFFFF.
        writeChunkVarInt(out, int32_t(d.mask));
        out.writePointer(d.effect.isDead() ? nullptr : d.effect.get());
    }
}

void tvx_WeaponModelType::loadPost(SaveChunkReader& in) {
    for (tvx_fireMode* m : {&primaryMode, &secondaryMode}) {
        uint8_t defined = 0;
        // When the data ends here, the remaining mode and the default damage effects keep what
        // they had.
        if (!in.read(&defined, 1)) return;
        // A mode whose data ends early keeps what it read; loading goes on.
        if (defined == 1) m->loadPost(in);
    }
    // The test that follows doubles the count in 64 bits, since 0x80000000 doubled in 32 bits
    // would wrap to 0 and pass. A refused count leaves the present list as it is.
    uint32_t count = 0;
    // An entry takes two bytes at least.
    if (!getVar(in, count) || int64_t(count) * 2 > in.remaining()) return;
    defaultDamageEffects.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t mask = readChunkVarInt(in);
        // Held by a counted reference only while the entry is made; the list itself keeps a weak
        // one, as addDefaultDamageEffect does.
        u_RefPtr<wire_Object> effect = in.readObjectPointer();
        defaultDamageEffects.push_back({uint32_t(mask), u_WeakPtr<wire_Object>(effect.get())});
    }
}
