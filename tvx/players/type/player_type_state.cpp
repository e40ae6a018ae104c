// The player type's replicated state: its creation data (the stats block as
// a difference, weapon slots, allowed armour, description file,
// accessories), its saved record and post-save data, and its constructor
// from a stream.
#include <cstring>

#include "tvx/combat/types/armour_model_type.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/effects/save_chunks.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/players/type/player_model_type.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"

namespace {

// statsMask bits
enum : uint32_t {
    // A set bit means that the field follows in the stream. For a clear bit the reader copies the
    // inherited type's value when this bit is set and the type is found, and otherwise leaves the
    // field as it stands.
    kInherited = 1u << 0,
    kRecoveryRate = 1u << 1,
    // A bit position and not a mask, unlike its neighbours: number i has the mask 1u << (kFirstInt
    // + i), so the last, i = 10, is bit 12.
    kFirstInt = 2,  // bits 2 to 12: the eleven whole numbers
    kClimb = 1u << 13,
    kTeam = 1u << 14,
    kDieIfPassedOut = 1u << 15,
    kCrouch = 1u << 16,
    kSuicide = 1u << 17,
    kFrag = 1u << 18,
    // Also a position: sound i has the mask 1u << (kFirstSound + i).
    kFirstSound = 19,  // bits 19 to 22
    kPassout = 1u << 23,
    kRecover = 1u << 24,
    kRanges = 1u << 25,
};

// The eleven whole numbers of bits 2 to 12, in bit order.
int32_t* const* ints(tvx_PlayerModelType& t, int32_t* (&out)[11]) {
    // The order fixes both the bit and the place in the stream of each number, and kIntDefaults
    // follows it too, so the three change together. The pointers lead into t, which lets readStats
    // store through them.
    int32_t* list[11] = {&t.fall_health_damage, &t.fall_stamina_damage, &t.non_damage_fall_vel, &t.min_fall_vel,
                         &t.min_health,         &t.max_health,          &t.min_stamina,         &t.maxStamina,
                         &t.run_speed,          &t.walk_speed,          &t.jump_speed};
    // An array passed by reference can't be assigned from a list, so the pointers are copied over.
    std::memcpy(out, list, sizeof list);
    return out;
}
// Entry i belongs to bit 2 + i: entry 5, 200, is max_health at bit 7. A number equal to its entry
// is not sent when nothing is inherited, so these must agree with the values a newly made type
// starts with.
constexpr int32_t kIntDefaults[11] = {0, 0, 250, 250, -10, 200, -10, 200, 300, 100, 300};

// The order gives bits 19 to 22, and the same order is used for writing and reading.
SoundRef* const* soundsOf(tvx_PlayerModelType& t, SoundRef* (&out)[4]) {
    SoundRef* list[4] = {&t.jump_sound, &t.spawn_sound, &t.flesh_impact_sound, &t.foot_step_sound};
    std::memcpy(out, list, sizeof list);
    return out;
}

// Counts exactly what writeStats puts out for one range. The name is not among it; it travels in
// the range's own saved-game chunk.
int rangeLength(const tvx_StaminaRange& r) {
    return signedVarint32Size(r.speedPercent) + signedVarint32Size(r.jumpPercent) + signedVarint32Size(r.max) +
           soundRefSerializeLength(r.looping_sound) + signedVarint32Size(r.index) + varintStringSize(r.animation);
}

bool readCount(const char** cursor, const char* end, uint32_t limit, uint32_t leastBytes, uint32_t& count,
               const char* what, const std::string& type) {
    if (!readVarUint(cursor, end, count)) return false;
    // Divides what is left and doesn't multiply the count, so a huge count can't overflow the
    // test. With 13 bytes left and 6 needed for each element, 2 pass and 3 fail. The second limit
    // is the caller's own maximum.
    if (count > limit || count > uint32_t(end - *cursor) / leastBytes) {
        slog("^1Player type %s: %u %s is more than its data holds or a player type has", type.c_str(), count, what);
        return false;
    }
    return true;
}

// Loose varints between the chunks of a saved game, read a byte at a time.
void putVar(SaveChunkWriter& out, uint32_t v) {
    // Five bytes are enough, as 32 bits at 7 a byte need no more.
    char buffer[5];
    char* c = buffer;
    writeVarUint(&c, v);
    out.write(buffer, int32_t(c - buffer));
}

// The low seven bits of each byte are added from the lowest up, and a clear top bit ends the
// number: 0xAC 0x02 gives 44 + (2 << 7) = 300. When the reader has no more bytes, the result is
// what was gathered so far, which is 0 if nothing was read.
uint32_t getVar(SaveChunkReader& in) {
    uint32_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        uint8_t b = 0;
        if (!in.read(&b, 1)) break;
        v |= uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
    }
    return v;
}

}  // namespace

// ---- version

int tvx_PlayerModelTypeVersion::fixupCount(wire_Version* source, unsigned forcedGroups) {
    // The base's count is the whole answer unless this is the primary version, because the
    // creation data is counted for that one alone.
    const int n = qx_CharacterModelTypeVersion::fixupCount(source, forcedGroups);
    auto* type = dynamic_cast<tvx_PlayerModelType*>(getObject());
    if (!type || !wire_Version_isPrimary(version())) return n;
    // The mask decides which fields travel, so it is brought up to date before anything is
    // counted. The inherited type may have changed since the last time.
    type->computeStatsMask();
    return n + type->creationFixupCount();
}

int tvx_PlayerModelTypeVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    const int n = qx_CharacterModelTypeVersion::serializeLength(source, forcedGroups);
    auto* type = dynamic_cast<tvx_PlayerModelType*>(getObject());
    if (!type || !wire_Version_isPrimary(version())) return n;
    // The length depends on which bits are set, so a stale mask would give a size that the written
    // data doesn't match.
    type->computeStatsMask();
    return n + type->creationLength();
}

bool tvx_PlayerModelTypeVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups,
                                                  wire_Version* second) {
    if (!qx_CharacterModelTypeVersion::_serializeObject(source, cursor, fixups, second)) return false;
    auto* type = dynamic_cast<tvx_PlayerModelType*>(getObject());
    if (!type) return false;
    // Computed again from the same fields as in the counting calls. The type and the one it
    // inherits from must not change between counting and writing, or the sizes no longer agree.
    type->computeStatsMask();
    type->writeCreation(cursor, fixups);
    return true;
}

// ---- the stats block

void tvx_PlayerModelType::computeStatsMask() {
    // Collected in a local and stored at the end, so statsMask is replaced in one step and bits
    // from an earlier call don't linger.
    uint32_t m = 0;
    auto set = [&](bool differs, uint32_t bit) { m |= differs ? bit : 0u; };
    int32_t* own[11];
    SoundRef* ownSounds[4];
    ints(*this, own);
    soundsOf(*this, ownSounds);
    // With an inherited type the fields are compared with its values, otherwise with fixed
    // defaults. If the inherited run_speed is 320, a run_speed of 300 sets bit 10 and is sent
    // although 300 is the default, while 320 is not sent.
    if (tvx_PlayerModelType* p = inherited()) {
        m |= kInherited;
        int32_t* theirs[11];
        SoundRef* theirSounds[4];
        ints(*p, theirs);
        soundsOf(*p, theirSounds);
        set(stamina_recovery_rate != p->stamina_recovery_rate, kRecoveryRate);
        for (int i = 0; i < 11; ++i) set(*own[i] != *theirs[i], 1u << (kFirstInt + i));
        set(climb_ability != p->climb_ability, kClimb);
        set(team != p->team, kTeam);
        set(die_if_passedout != p->die_if_passedout, kDieIfPassedOut);
        set(crouch_speed_adj != p->crouch_speed_adj, kCrouch);
        set(suicide_message != p->suicide_message, kSuicide);
        set(frag_message != p->frag_message, kFrag);
        // Compares the sound objects themselves, so two references to the same object count as
        // equal.
        for (int i = 0; i < 4; ++i) set(ownSounds[i]->get() != theirSounds[i]->get(), 1u << (kFirstSound + i));
        set(passout_anim != p->passout_anim, kPassout);
        set(recover_anim != p->recover_anim, kRecover);
        set(staminaRanges != p->staminaRanges, kRanges);
    } else {
        set(stamina_recovery_rate != 5.0f, kRecoveryRate);
        // The fixed values in this branch are the baseline for a type that inherits from none. A
        // change to a field's starting value has to be made here as well.
        for (int i = 0; i < 11; ++i) set(*own[i] != kIntDefaults[i], 1u << (kFirstInt + i));
        set(climb_ability != 1, kClimb);
        set(team != 0, kTeam);
        set(die_if_passedout, kDieIfPassedOut);
        set(crouch_speed_adj != 1.0f, kCrouch);
        set(!suicide_message.empty(), kSuicide);
        set(!frag_message.empty(), kFrag);
        for (int i = 0; i < 4; ++i) set(ownSounds[i]->get() != nullptr, 1u << (kFirstSound + i));
        set(!passout_anim.empty(), kPassout);
        set(!recover_anim.empty(), kRecover);
        set(!staminaRanges.empty(), kRanges);
    }
    statsMask = m;
}

// Adds up the same fields under the same bits as writeStats and relies on statsMask being current.
// A field added to one must be added to the other and to readStats.
int tvx_PlayerModelType::statsLength() const {
    // ints and soundsOf take a non-const type because readStats writes through their pointers;
    // here they are only read through.
    auto& self = const_cast<tvx_PlayerModelType&>(*this);
    const uint32_t m = statsMask;
    int n = signedVarint32Size(int32_t(m));
    // Counted by the bit alone, so the space is there even when writeStats puts a null reference
    // in it.
    if (m & kInherited) n += kObjectRefBytes;
    if (m & kRecoveryRate) n += 4;
    if (m & kSuicide) n += varintStringSize(suicide_message);
    if (m & kFrag) n += varintStringSize(frag_message);
    int32_t* own[11];
    ints(self, own);
    for (int i = 0; i < 11; ++i)
        if (m & (1u << (kFirstInt + i))) n += signedVarint32Size(*own[i]);
    SoundRef* sounds[4];
    soundsOf(self, sounds);
    for (int i = 0; i < 4; ++i)
        if (m & (1u << (kFirstSound + i))) n += soundRefSerializeLength(*sounds[i]);
    if (m & kClimb) n += signedVarint32Size(climb_ability);
    if (m & kTeam) n += signedVarint32Size(team);
    if (m & kPassout) n += varintStringSize(passout_anim);
    if (m & kRecover) n += varintStringSize(recover_anim);
    if (m & kDieIfPassedOut) n += 1;
    if (m & kCrouch) n += 4;
    if (m & kRanges) {
        n += varUintSize(uint32_t(staminaRanges.size()));
        for (const tvx_StaminaRange& r : staminaRanges) n += rangeLength(r);
    }
    return n;
}

void tvx_PlayerModelType::writeStats(char** cursor, char*** fixups) const {
    auto& self = const_cast<tvx_PlayerModelType&>(*this);
    const uint32_t m = statsMask;
    // The mask goes first, as the reader can't tell which fields follow without it. The fields
    // then come in stream order, which is not bit order: the two messages precede the whole
    // numbers.
    writeSignedVarint32(cursor, int32_t(m));
    // A type that has died since is sent as null, but the reference is still written because the
    // bit promises one.
    if (m & kInherited) writeObjectRef(cursor, fixups, inheritedType.isDead() ? nullptr : inheritedType.get());
    if (m & kRecoveryRate) writeFloat(cursor, stamina_recovery_rate);
    if (m & kSuicide) writeVarintString(cursor, suicide_message);
    if (m & kFrag) writeVarintString(cursor, frag_message);
    int32_t* own[11];
    ints(self, own);
    for (int i = 0; i < 11; ++i)
        if (m & (1u << (kFirstInt + i))) writeSignedVarint32(cursor, *own[i]);
    SoundRef* sounds[4];
    soundsOf(self, sounds);
    for (int i = 0; i < 4; ++i)
        if (m & (1u << (kFirstSound + i))) soundRefSerialize(*sounds[i], cursor);
    if (m & kClimb) writeSignedVarint32(cursor, climb_ability);
    if (m & kTeam) writeSignedVarint32(cursor, team);
    if (m & kPassout) writeVarintString(cursor, passout_anim);
    if (m & kRecover) writeVarintString(cursor, recover_anim);
    if (m & kDieIfPassedOut) writeU8(cursor, die_if_passedout ? 1 : 0);
    if (m & kCrouch) writeFloat(cursor, crouch_speed_adj);
    if (m & kRanges) {
        writeVarUint(cursor, uint32_t(staminaRanges.size()));
        for (const tvx_StaminaRange& r : staminaRanges) {
            // The whole percentages are sent and not the factors, so they must have been derived
            // before this. A factor of 0.755 travels as 75 and arrives as 0.75.
            writeSignedVarint32(cursor, r.speedPercent);
            writeSignedVarint32(cursor, r.jumpPercent);
            writeSignedVarint32(cursor, r.max);
            soundRefSerialize(r.looping_sound, cursor);
            writeSignedVarint32(cursor, r.index);
            writeVarintString(cursor, r.animation);
        }
    }
}

// Takes the fields in the order of writeStats. On a failed read it returns at once, leaving the
// fields read so far with their new values.
bool tvx_PlayerModelType::readStats(const char** cursor, const char* end) {
    int32_t mask = 0;
    if (!readSignedVarint32(cursor, end, mask)) return false;
    const uint32_t m = statsMask = uint32_t(mask);
    tvx_PlayerModelType* p = nullptr;
    if (m & kInherited) {
        wire_Object* o = nullptr;
        if (!readObjectRef(cursor, end, o)) return false;
        // A reference to the type itself, to another kind of object or to a dead type counts as
        // none. Fields with clear bits then keep the values they had before the call.
        p = o == this ? nullptr : dynamic_cast<tvx_PlayerModelType*>(o);
        if (p && p->isDead()) p = nullptr;
    }
    inheritedType = u_WeakPtr<wire_Object>(p);
    // The three helpers follow one rule: read the field if its bit is set, else copy the inherited
    // value if there is one, else leave it alone. Only a failed read gives false.
    auto floatField = [&](uint32_t bit, float& field, float inherited) {
        if (m & bit) return readFloat(cursor, end, field);
        if (p) field = inherited;
        return true;
    };
    auto textField = [&](uint32_t bit, std::string& field, const std::string* inherited) {
        if (m & bit) return readVarintString(cursor, end, field);
        if (inherited) field = *inherited;
        return true;
    };
    auto intField = [&](uint32_t bit, int32_t& field, const int32_t* inherited) {
        if (m & bit) return readSignedVarint32(cursor, end, field);
        if (inherited) field = *inherited;
        return true;
    };
    if (!floatField(kRecoveryRate, stamina_recovery_rate, p ? p->stamina_recovery_rate : 0) ||
        !textField(kSuicide, suicide_message, p ? &p->suicide_message : nullptr) ||
        !textField(kFrag, frag_message, p ? &p->frag_message : nullptr))
        return false;
    int32_t* own[11];
    int32_t* theirs[11];
    ints(*this, own);
    // Without an inherited type the array stays unfilled, so its entries are used only where p is
    // set.
    if (p) ints(*p, theirs);
    for (int i = 0; i < 11; ++i)
        if (!intField(1u << (kFirstInt + i), *own[i], p ? theirs[i] : nullptr)) return false;
    SoundRef* sounds[4];
    SoundRef* theirSounds[4];
    soundsOf(*this, sounds);
    if (p) soundsOf(*p, theirSounds);
    for (int i = 0; i < 4; ++i) {
        if (m & (1u << (kFirstSound + i))) {
            if (!soundRefUnserialize(*sounds[i], cursor, end)) return false;
        } else if (p) {
            *sounds[i] = *theirSounds[i];
        }
    }
    if (!intField(kClimb, climb_ability, p ? &p->climb_ability : nullptr) ||
        !intField(kTeam, team, p ? &p->team : nullptr) ||
        !textField(kPassout, passout_anim, p ? &p->passout_anim : nullptr) ||
        !textField(kRecover, recover_anim, p ? &p->recover_anim : nullptr))
        return false;
    if (m & kDieIfPassedOut) {
        uint8_t b = 0;
        if (!readU8(cursor, end, b)) return false;
        die_if_passedout = b != 0;
    } else if (p) {
        die_if_passedout = p->die_if_passedout;
    }
    if (!floatField(kCrouch, crouch_speed_adj, p ? p->crouch_speed_adj : 0)) return false;
    if (m & kRanges) {
        uint32_t count = 0;
        // A range has six fields of at least a byte each, hence the least size of 6.
        if (!readCount(cursor, end, kMaxStaminaRanges, 6, count, "stamina ranges", name())) return false;
        staminaRanges.clear();
        for (uint32_t i = 0; i < count; ++i) {
            tvx_StaminaRange r(nullptr);
            if (!readSignedVarint32(cursor, end, r.speedPercent) || !readSignedVarint32(cursor, end, r.jumpPercent) ||
                !readSignedVarint32(cursor, end, r.max) || !soundRefUnserialize(r.looping_sound, cursor, end) ||
                !readSignedVarint32(cursor, end, r.index) || !readVarintString(cursor, end, r.animation))
                return false;
            // Only the percentages were sent, so the factors are worked out from them: 75 gives
            // about 0.75. A saved game puts the exact factors back later, in loadPost.
            r.speed_adj = float(r.speedPercent) * 0.01f;
            r.jump_adj = float(r.jumpPercent) * 0.01f;
            staminaRanges.push_back(std::move(r));
        }
    } else if (p) {
        // The whole list is copied; ranges are not merged one by one with the inherited ones.
        staminaRanges = p->staminaRanges;
    }
    return true;
}

// ---- creation data

int tvx_PlayerModelType::creationFixupCount() const {
    // One fixup for each reference that writeCreation puts out. Null references count too, so the
    // sizes of the lists are enough and dead entries need no test.
    return statsFixupCount() + int(weaponSlots.size()) + int(allowedArmour.size()) + int(accessories.size());
}

// Must give the exact size of what writeCreation puts out, field by field, including the space of
// references that end up null.
int tvx_PlayerModelType::creationLength() const {
    int n = statsLength() + varUintSize(uint32_t(weaponSlots.size())) + kObjectRefBytes * int(weaponSlots.size());
    n += varUintSize(uint32_t(allowedArmour.size()));
    for (const AllowedArmour& a : allowedArmour) {
        n += varUintSize(uint32_t(a.jointPairs.size())) + kObjectRefBytes;
        for (const JointPair& p : a.jointPairs) n += varUintSize(uint32_t(p.armourJoint)) + varUintSize(uint32_t(p.playerJoint));
    }
    n += varintStringSize(godFileName) + varUintSize(uint32_t(accessories.size()));
    for (const Accessory& a : accessories) n += kObjectRefBytes + varintStringSize(a.joint);
    return n;
}

void tvx_PlayerModelType::writeCreation(char** cursor, char*** fixups) const {
    writeStats(cursor, fixups);
    writeVarUint(cursor, uint32_t(weaponSlots.size()));
    // A dead weapon type is written as null and not skipped, because the position in the list is
    // the slot.
    for (const auto& w : weaponSlots) writeObjectRef(cursor, fixups, w.isDead() ? nullptr : w.get());
    writeVarUint(cursor, uint32_t(allowedArmour.size()));
    for (const AllowedArmour& a : allowedArmour) {
        // The joint pairs come before the armour they belong to, and readCreation expects them so.
        writeVarUint(cursor, uint32_t(a.jointPairs.size()));
        for (const JointPair& p : a.jointPairs) {
            writeVarUint(cursor, uint32_t(p.armourJoint));
            writeVarUint(cursor, uint32_t(p.playerJoint));
        }
        writeObjectRef(cursor, fixups, a.armour.isDead() ? nullptr : a.armour.get());
    }
    writeVarintString(cursor, godFileName);
    writeVarUint(cursor, uint32_t(accessories.size()));
    for (const Accessory& a : accessories) {
        writeObjectRef(cursor, fixups, a.modelType.isDead() ? nullptr : a.modelType.get());
        writeVarintString(cursor, a.joint);
    }
}

bool tvx_PlayerModelType::readCreation(const char** cursor, const char* end) {
    if (!readStats(cursor, end)) return false;
    uint32_t count = 0;
    // The limit is the number of slots a type can have, and the list is cleared only after the
    // count has passed.
    if (!readCount(cursor, end, kWeaponSlots, kObjectRefBytes, count, "weapon slots", name())) return false;
    weaponSlots.clear();
    for (uint32_t i = 0; i < count; ++i) {
        wire_Object* o = nullptr;
        if (!readObjectRef(cursor, end, o)) return false;
        // An object that is not a weapon type leaves an empty slot, so the later weapons keep
        // their positions.
        weaponSlots.emplace_back(dynamic_cast<tvx_WeaponModelType*>(o) ? o : nullptr);
    }
    // The least entry is one reference and a one-byte count of no pairs.
    if (!readCount(cursor, end, kMaxAllowedArmour, kObjectRefBytes + 1, count, "allowed armour types", name()))
        return false;
    allowedArmour.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t pairs = 0;
        if (!readCount(cursor, end, kMaxJointPairs, 2, pairs, "armour joint pairs", name())) return false;
        AllowedArmour entry;
        for (uint32_t k = 0; k < pairs; ++k) {
            uint32_t a = 0, p = 0;
            // The joints are kept as signed numbers, so a value above INT32_MAX would turn
            // negative and is refused here.
            if (!readVarUint(cursor, end, a) || !readVarUint(cursor, end, p) || a > INT32_MAX || p > INT32_MAX)
                return false;
            entry.jointPairs.push_back({int32_t(a), int32_t(p)});
        }
        wire_Object* o = nullptr;
        if (!readObjectRef(cursor, end, o)) return false;
        // As with weapons, an object of the wrong kind becomes a null entry and doesn't fail the
        // read.
        entry.armour = u_WeakPtr<wire_Object>(dynamic_cast<tvx_ArmourModelType*>(o) ? o : nullptr);
        allowedArmour.push_back(std::move(entry));
    }
    if (!readVarintString(cursor, end, godFileName)) return false;
    if (!readCount(cursor, end, kMaxAccessories, kObjectRefBytes + 1, count, "accessories", name())) return false;
    accessories.clear();
    for (uint32_t i = 0; i < count; ++i) {
        wire_Object* o = nullptr;
        Accessory a;
        if (!readObjectRef(cursor, end, o) || !readVarintString(cursor, end, a.joint)) return false;
        // Accessories are held to the wider qx_ModelType, so they need not be armour or weapons.
        a.modelType = u_WeakPtr<wire_Object>(dynamic_cast<qx_ModelType*>(o) ? o : nullptr);
        accessories.push_back(std::move(a));
    }
    return true;
}

// ---- the saved record

namespace {

// The part that plain, pain and death acts share. actLength, writeAct and readAct must name the
// same fields in the same order, and the same holds for each group of three below.
int actLength(const tvx_PlayerAct& a) {
    return varintStringSize(a.name) + varintStringSize(a.anim) + soundRefSerializeLength(a.sound) +
           serializeLengthStringList(a.effects);
}
void writeAct(char** c, const tvx_PlayerAct& a) {
    writeVarintString(c, a.name);
    writeVarintString(c, a.anim);
    soundRefSerialize(a.sound, c);
    serializeStringList(c, a.effects);
}
bool readAct(const char** c, const char* end, tvx_PlayerAct& a) {
    // Cleared first, so effects held before the call can't mix with those read.
    a.effects.clear();
    return readVarintString(c, end, a.name) && readVarintString(c, end, a.anim) &&
           soundRefUnserialize(a.sound, c, end) && unserializeStringList(c, end, a.effects);
}

int idsLength(const std::vector<uint32_t>& ids) {
    int n = varUintSize(uint32_t(ids.size()));
    // The ids go through a signed cast that readIds reverses, so the bits come back unchanged.
    for (uint32_t id : ids) n += signedVarint32Size(int32_t(id));
    return n;
}
void writeIds(char** c, const std::vector<uint32_t>& ids) {
    writeVarUint(c, uint32_t(ids.size()));
    for (uint32_t id : ids) writeSignedVarint32(c, int32_t(id));
}
bool readIds(const char** c, const char* end, std::vector<uint32_t>& ids) {
    uint32_t n = 0;
    // An id takes at least one byte, so a count above the bytes left can't be true, and it is
    // refused before the old ids are cleared.
    if (!readVarUint(c, end, n) || n > uint32_t(end - *c)) return false;
    ids.clear();
    for (uint32_t i = 0; i < n; ++i) {
        int32_t id = 0;
        if (!readSignedVarint32(c, end, id)) return false;
        ids.push_back(uint32_t(id));
    }
    return true;
}

int painLength(const tvx_PainAct& a) {
    // The 4 is the float duration and the 1 is the direction byte.
    int n = actLength(a) + 4 + idsLength(a.partIds) + serializeLengthStringList(a.joints) + 1;
    // The damage mask rides along as the last of five signed numbers; readPain has to take it last
    // as well.
    for (int32_t v : {a.health[0], a.health[1], a.stamina[0], a.stamina[1], int32_t(a.damage_type)})
        n += signedVarint32Size(v);
    return n;
}
void writePain(char** c, const tvx_PainAct& a) {
    writeAct(c, a);
    writeFloat(c, a.duration);
    writeIds(c, a.partIds);
    serializeStringList(c, a.joints);
    writeU8(c, a.direction);
    for (int32_t v : {a.health[0], a.health[1], a.stamina[0], a.stamina[1], int32_t(a.damage_type)})
        writeSignedVarint32(c, v);
}
bool readPain(const char** c, const char* end, tvx_PainAct& a) {
    a.joints.clear();
    // The mask is read as a signed number and stored only once the whole act has been read, so a
    // short record leaves damage_type as it was.
    int32_t mask = 0;
    if (!readAct(c, end, a) || !readFloat(c, end, a.duration) || !readIds(c, end, a.partIds) ||
        !unserializeStringList(c, end, a.joints) || !readU8(c, end, a.direction) ||
        !readSignedVarint32(c, end, a.health[0]) || !readSignedVarint32(c, end, a.health[1]) ||
        !readSignedVarint32(c, end, a.stamina[0]) || !readSignedVarint32(c, end, a.stamina[1]) ||
        !readSignedVarint32(c, end, mask))
        return false;
    a.damage_type = uint32_t(mask);
    return true;
}

int deathLength(const tvx_DeathAct& a) {
    return actLength(a) + signedVarint32Size(int32_t(a.damage_type)) + 1 + idsLength(a.partIds) +
           serializeLengthStringList(a.joints) + serializeLengthStringList(a.twitch_anims);
}
// Mask and direction stand before the part ids here, while a pain act has the direction after its
// joints and the mask at the end. The two layouts can't be swapped.
void writeDeath(char** c, const tvx_DeathAct& a) {
    writeAct(c, a);
    writeSignedVarint32(c, int32_t(a.damage_type));
    writeU8(c, a.direction);
    writeIds(c, a.partIds);
    serializeStringList(c, a.joints);
    serializeStringList(c, a.twitch_anims);
}
bool readDeath(const char** c, const char* end, tvx_DeathAct& a) {
    a.joints.clear();
    a.twitch_anims.clear();
    int32_t mask = 0;
    if (!readAct(c, end, a) || !readSignedVarint32(c, end, mask) || !readU8(c, end, a.direction) ||
        !readIds(c, end, a.partIds) || !unserializeStringList(c, end, a.joints) ||
        !unserializeStringList(c, end, a.twitch_anims))
        return false;
    a.damage_type = uint32_t(mask);
    return true;
}

// The angles are sized as pairs under a single count. jointId is not part of the record.
int lookLength(const tvx_LookTrackJoint& j) {
    int n = varintStringSize(j.joint) + varintStringSize(j.name) + varUintSize(uint32_t(j.angles.size()));
    for (const auto& a : j.angles) n += signedVarint32Size(a.first) + signedVarint32Size(a.second);
    return n;
}
void writeLook(char** c, const tvx_LookTrackJoint& j) {
    writeVarintString(c, j.joint);
    writeVarintString(c, j.name);
    writeVarUint(c, uint32_t(j.angles.size()));
    for (const auto& a : j.angles) {
        writeSignedVarint32(c, a.first);
        writeSignedVarint32(c, a.second);
    }
}
bool readLook(const char** c, const char* end, tvx_LookTrackJoint& j) {
    uint32_t n = 0;
    // A pair of angles takes at least two bytes, so 9 bytes left can hold no more than 4 pairs.
    if (!readVarintString(c, end, j.joint) || !readVarintString(c, end, j.name) || !readVarUint(c, end, n) ||
        n > uint32_t(end - *c) / 2)
        return false;
    j.angles.clear();
    for (uint32_t i = 0; i < n; ++i) {
        tvx_LookTrackJoint::Angles a;
        if (!readSignedVarint32(c, end, a.first) || !readSignedVarint32(c, end, a.second)) return false;
        j.angles.push_back(a);
    }
    return true;
}

int spawnLength(const tvx_SpawnInfo& s) {
    int n = varintStringSize(s.default_weapon) + varUintSize(uint32_t(s.ammo_count.size()));
    // The kind is one raw byte, and only the count is a varint.
    for (const auto& a : s.ammo_count) n += 1 + varUintSize(a.count);
    return n + serializeLengthStringList(s.start_weapons) + serializeLengthStringList(s.start_armour);
}
void writeSpawn(char** c, const tvx_SpawnInfo& s) {
    writeVarintString(c, s.default_weapon);
    writeVarUint(c, uint32_t(s.ammo_count.size()));
    for (const auto& a : s.ammo_count) {
        writeU8(c, a.kind);
        writeVarUint(c, a.count);
    }
    serializeStringList(c, s.start_weapons);
    serializeStringList(c, s.start_armour);
}
bool readSpawn(const char** c, const char* end, tvx_SpawnInfo& s) {
    uint32_t n = 0;
    if (!readVarintString(c, end, s.default_weapon) || !readVarUint(c, end, n) || n > uint32_t(end - *c) / 2)
        return false;
    // Entries are appended without clearing the list, so s has to be a newly made loadout, as it
    // is in readSavedFields.
    for (uint32_t i = 0; i < n; ++i) {
        tvx_SpawnInfo::Ammo a;
        uint32_t count = 0;
        // What a description could not have given does not read.
        if (!readU8(c, end, a.kind) || a.kind > 9 || !readVarUint(c, end, count) || count > 65535) return false;
        a.count = uint16_t(count);
        s.ammo_count.push_back(a);
    }
    return unserializeStringList(c, end, s.start_weapons) && unserializeStringList(c, end, s.start_armour);
}

// Together with writeSequence and readSequence this fixes one layout for lists: the count, then
// the elements one after another with nothing between them.
template <class T, class Length>
int sequenceLength(const std::vector<T>& list, Length length) {
    int n = varUintSize(uint32_t(list.size()));
    for (const T& t : list) n += length(t);
    return n;
}

template <class T, class Write>
void writeSequence(char** c, const std::vector<T>& list, Write write) {
    writeVarUint(c, uint32_t(list.size()));
    for (const T& t : list) write(c, t);
}

// Each element takes `least` bytes at least: a count past what is left
// does not read.
template <class T, class Make, class Read>
bool readSequence(const char** c, const char* end, std::vector<T>& list, uint32_t least, Make make, Read read) {
    uint32_t n = 0;
    // For example, with least 4 and 11 bytes left, a count of 2 passes and 3 fails. The old list
    // is kept when the count is refused.
    if (!readVarUint(c, end, n) || n > uint32_t(end - *c) / least) return false;
    list.clear();
    for (uint32_t i = 0; i < n; ++i) {
        // The caller supplies the maker because the acts have no default constructor and need
        // their scene as owner. An element that fails to read is not added, but those before it
        // stay.
        T t = make();
        if (!read(c, end, t)) return false;
        list.push_back(std::move(t));
    }
    return true;
}

}  // namespace

int tvx_PlayerModelType::_saveFixupCount() {
    // The number of fixups depends on whether an inherited type is referred to, so the mask is
    // computed before the count.
    computeStatsMask();
    return qx_CharacterModelType::_saveFixupCount() + creationFixupCount();
}

// The size has to match _saveSerialize exactly. The terms follow its order, which makes the two
// easy to compare when a field is added.
int tvx_PlayerModelType::_saveSerializeLength() {
    computeStatsMask();
    int n = qx_CharacterModelType::_saveSerializeLength() + creationLength();
    // The 7 * 4 stands for the seven floats written in one loop after the look-track joints.
    n += sequenceLength(playerActs, actLength) + sequenceLength(painActs, painLength) +
         sequenceLength(deathActs, deathLength) + serializeLengthStringList(twitch_anims) +
         sequenceLength(lookTrackJoints, lookLength) + 7 * 4 + serializeLengthStringList(allowable_armour);
    n += varUintSize(uint32_t(spawnInfos.size()));
    for (const auto& [key, info] : spawnInfos) n += varintStringSize(key) + spawnLength(info);
    n += serializeLengthStringList(weapon_slot) + varUintSize(uint32_t(max_ammo_count.size()));
    for (int32_t v : max_ammo_count) n += varUintSize(uint32_t(v));
    // The last four bytes are agedTime.
    return n + 4;
}

bool tvx_PlayerModelType::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_CharacterModelType::_saveSerialize(cursor, fixups)) return false;
    computeStatsMask();
    // The saved record starts with the same creation data that a received type has, and the fields
    // that only a save keeps follow it.
    writeCreation(cursor, fixups);
    writeSequence(cursor, playerActs, writeAct);
    writeSequence(cursor, painActs, writePain);
    writeSequence(cursor, deathActs, writeDeath);
    serializeStringList(cursor, twitch_anims);
    writeSequence(cursor, lookTrackJoints, writeLook);
    // The order is that of the list in readSavedFields. A float added here needs a place there and
    // a larger factor in _saveSerializeLength.
    for (float f : {spawn_hide_time, reservedFloat, offensive_damage_adj, jump_stamina, encumbrance_adjust,
                    ai_turn_rate[0], ai_turn_rate[1]})
        writeFloat(cursor, f);
    serializeStringList(cursor, allowable_armour);
    writeVarUint(cursor, uint32_t(spawnInfos.size()));
    for (const auto& [key, info] : spawnInfos) {
        // The key is written apart, since the loadout itself doesn't hold its name.
        writeVarintString(cursor, key);
        writeSpawn(cursor, info);
    }
    serializeStringList(cursor, weapon_slot);
    writeVarUint(cursor, uint32_t(max_ammo_count.size()));
    for (int32_t v : max_ammo_count) writeVarUint(cursor, uint32_t(v));
    writeFloat(cursor, agedTime);
    return true;
}

bool tvx_PlayerModelType::readSavedFields(const char** cursor, const char* end) {
    ModelScene* owner = scene();
    // Restored acts get the type's scene as their owner, so their later lookups of names go to the
    // scene the type now belongs to.
    auto act = [&] { return tvx_PlayerAct("", owner); };
    auto pain = [&] { return tvx_PainAct("", owner); };
    auto death = [&] { return tvx_DeathAct("", owner); };
    auto look = [] { return tvx_LookTrackJoint(""); };
    twitch_anims.clear();
    // The creation data must be read first, as the rest starts where it ends. An act has four
    // fields of at least a byte each, and pain and death acts begin with one, so 4 is a lower
    // bound for all three. A look-track joint has two strings and a count, hence 3.
    if (!readCreation(cursor, end) || !readSequence(cursor, end, playerActs, 4, act, readAct) ||
        !readSequence(cursor, end, painActs, 4, pain, readPain) ||
        !readSequence(cursor, end, deathActs, 4, death, readDeath) ||
        !unserializeStringList(cursor, end, twitch_anims) ||
        !readSequence(cursor, end, lookTrackJoints, 3, look, readLook))
        return false;
    for (float* f : {&spawn_hide_time, &reservedFloat, &offensive_damage_adj, &jump_stamina, &encumbrance_adjust,
                     &ai_turn_rate[0], &ai_turn_rate[1]})
        if (!readFloat(cursor, end, *f)) return false;
    allowable_armour.clear();
    uint32_t count = 0;
    // The least loadout is five bytes: one for the key and one for each of its four fields when
    // they are empty.
    if (!unserializeStringList(cursor, end, allowable_armour) || !readVarUint(cursor, end, count) ||
        count > uint32_t(end - *cursor) / 5)
        return false;
    spawnInfos.clear();
    for (uint32_t i = 0; i < count; ++i) {
        std::string key;
        tvx_SpawnInfo info;
        if (!readVarintString(cursor, end, key) || !readSpawn(cursor, end, info)) return false;
        spawnInfos.emplace(std::move(key), std::move(info));
    }
    weapon_slot.clear();
    if (!unserializeStringList(cursor, end, weapon_slot) || !readVarUint(cursor, end, count) || count > kAmmoKinds)
        return false;
    // The list is given its full length before reading, so a record with fewer kinds leaves the
    // rest at 0 and the index below stays within it.
    max_ammo_count.assign(kAmmoKinds, 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        if (!readVarUint(cursor, end, v)) return false;
        max_ammo_count[i] = int32_t(v);
    }
    return readFloat(cursor, end, agedTime);
}

// ---- the constructor from a stream

tvx_PlayerModelType::tvx_PlayerModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_CharacterModelType(cursor, end, fromSave, makeVersion, kFieldsOnly) {
    // The base has read its part by now. If that failed, the cursor is at no known place, so this
    // class reads nothing more.
    bool read = streamRead_;
    if (read) read = fromSave ? readSavedFields(cursor, end) : readCreation(cursor, end);
    // The fields may be wanted without a version, and a type that did not bind gets none.
    if (!makeVersion || !isBound()) return;
    if (!read) {
        // A failed read is reported by a null version, on this path for saves as well as for
        // received types.
        constructReceivedVersion(this, nullptr);
    } else if (fromSave) {
        // The version reads on from the same cursor, so it can be made only after the type's own
        // fields have been taken off the stream.
        constructSavedVersion(this, new tvx_PlayerModelTypeVersion(this, cursor, end));
    } else {
        // The model file a peer named is checked before it is opened.
        checkFolderNameFromOutside();
        constructObject();
        constructReceivedVersion(this, new tvx_PlayerModelTypeVersion(this, 0.0f, cursor, end));
    }
}

// ---- post-save data

void tvx_PlayerModelType::postSave(wire_SavedGame* saver) {
    // The base writes its data first, and postLoad reads in the same order.
    qx_CharacterModelType::postSave(saver);
    SavedGameChunks out(saver);
    savePost(out);
}

bool tvx_PlayerModelType::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_CharacterModelType::postLoad(loader, phase)) return false;
    // The data is there once, so it is read in a single phase; the other phases do only the base's
    // work.
    if (phase != 1) return true;
    SavedGameChunks in(loader);
    return loadPost(in);
}

void tvx_PlayerModelType::savePost(SaveChunkWriter& out) const {
    // No count is written for the ranges. The stats block has restored the list by the time
    // loadPost runs, and one chunk for each range then follows in the same order.
    for (const tvx_StaminaRange& r : staminaRanges) r.save(out);
    // Gibs and damage maps are not in the creation data or the saved record, so each list needs
    // its own count.
    putVar(out, uint32_t(gibs.size()));
    for (const tvx_Gib& g : gibs) g.save(out);
    putVar(out, uint32_t(damageMaps.size()));
    for (const auto& m : damageMaps) m->save(out);
}

bool tvx_PlayerModelType::loadPost(SaveChunkReader& in) {
    // Each chunk is read into the range already in that place, giving it back its name and exact
    // factors. Its sound, animation and limit came with the stats block and are not touched.
    for (tvx_StaminaRange& r : staminaRanges)
        if (!r.load(in)) return false;
    ModelScene* owner = scene();
    // A record takes one byte at least.
    uint32_t count = getVar(in);
    gibs.clear();
    // The test of what remains ends the loop when the data runs out, however large the count
    // claims to be.
    for (uint32_t i = 0; i < count && in.remaining() > 0; ++i) {
        tvx_Gib g(owner, "");
        // A gib that doesn't read is dropped and ends the list, but the ones before it are kept
        // and the load goes on.
        if (!g.load(in)) break;
        gibs.push_back(std::move(g));
    }
    damageMapIndex.clear();
    damageMaps.clear();
    count = getVar(in);
    for (uint32_t i = 0; i < count && in.remaining() > 0; ++i) {
        auto m = std::make_unique<tvx_DamageMap>(owner, "");
        if (!m->load(in)) break;
        damageMaps.push_back(std::move(m));
    }
    // Comes last because the gibs and damage maps must have their joint names back before joints
    // are resolved.
    resolveJoints();
    return true;
}
