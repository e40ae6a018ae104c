// The player model in a saved game: its own state between its character
// model's data and its version's, and the record after its replicated
// state — the objects it has attached, its sound instances, effect lists
// and direction tables — so that a loaded game shows the same weapon,
// armour, effects and sounds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "tvx/framework/saved_game.h"
#include "tvx/framework/sound_services.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/replication/replicated_state.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_saved_game.h"

namespace {

// The chunk that holds the launch joints' ids.
constexpr int kLaunchJointsChunk = 0x45;

// Gives the object behind a weak reference, or null. A reference to a dead object is cleared on
// the way, so writing a record also changes the model's own references.
template <class T>
wire_Object* liveOrNone(u_WeakPtr<T>& ref) {
    if (ref.isDead()) {
        ref = nullptr;
        return nullptr;
    }
    return ref.get();
}

template <class T>
void writeList(wire_SavedGame* saver, std::vector<u_WeakPtr<T>>& list) {
    // Dead entries go before the size is written, because readList takes exactly as many pointers
    // from the stream as the count says.
    std::erase_if(list, [](const u_WeakPtr<T>& e) { return e.isDead(); });
    writeSavedVarInt(saver, int32_t(list.size()));
    wire_GameSaver out(*saver);
    for (auto& e : list) out.writePointer(e.get());
}

// Entries of another class than the list's are passed over.
template <class T>
bool readList(wire_SavedGame* loader, std::vector<u_WeakPtr<T>>& list) {
    uint32_t count = 0;
    if (!readSavedSignedCount(loader, 4, count)) return false;
    list.clear();
    wire_GameLoader in(*loader);
    // The pointer is read before its class is tested, so a null or an object of another class
    // still uses up its place and the reads after the list stay in step. The list may end up
    // shorter than count.
    for (uint32_t i = 0; i < count; ++i)
        if (auto* o = dynamic_cast<T*>(in.readObjectPointer().get())) list.emplace_back(o);
    return true;
}

// Takes one pointer from the stream whatever it turns out to be. Null or an object of another
// class leaves the reference empty.
template <class T>
void readRef(wire_GameLoader& in, u_WeakPtr<T>& ref) {
    ref = dynamic_cast<T*>(in.readObjectPointer().get());
}

// Integers travel as the signed varint of their value, a byte's sign
// extended.
template <class T>
int32_t widened(T v) {
    // Going through the signed type keeps the conversion reversible: a uint8_t of 200 becomes
    // int8_t -56 and travels as -56, and the reader's T(x) turns -56 back into 200.
    return int32_t(std::make_signed_t<T>(v));
}

// The three passes over the saved state's fields: its size, its bytes and
// its reading. A reader takes a field only when all of it lies before the
// end.
struct StateSizer {
    int n = 0;
    template <class T>
    bool varint(T& v) {
        // This has to match the bytes writeSignedVarint32 puts out for the same value, since
        // _saveSerializeLength reports the sum as the room StateWriter will use.
        n += replica::varintBytes(replica::folded(widened(v)));
        return true;
    }
    bool flag(bool&) { return add(1); }
    bool f32(float&) { return add(4); }
    bool vec(vec3&) { return add(12); }
    bool quat(Quaternion&) { return add(16); }
    bool f64(double&) { return add(8); }
    bool age(u_Time&) { return add(8); }
    bool sound(SoundRef& s) { return add(soundRefSerializeLength(s)); }
    bool add(int bytes) {
        n += bytes;
        return true;
    }
};

// Writes without checking for room, so the buffer must hold at least what StateSizer counted. Its
// methods all return true, which keeps the && chain in savedState running to the last field.
struct StateWriter {
    char* c;
    replica::SaveClock clock;
    template <class T>
    bool varint(T& v) {
        writeSignedVarint32(&c, widened(v));
        return true;
    }
    bool flag(bool& v) {
        writeU8(&c, v ? 1 : 0);
        return true;
    }
    bool f32(float& v) {
        writeFloat(&c, v);
        return true;
    }
    bool vec(vec3& v) { return f32(v.x) && f32(v.y) && f32(v.z); }
    bool quat(Quaternion& q) { return f32(q.x) && f32(q.y) && f32(q.z) && f32(q.w); }
    bool f64(double& v) {
        writeDouble(&c, v);
        return true;
    }
    // A time is stored as the age the clock gives it, in a double, and StateReader makes a time of
    // it again with its own clock's stamp. The u_Time itself does not go into the record.
    bool age(u_Time& t) {
        writeDouble(&c, clock.age(t));
        return true;
    }
    bool sound(SoundRef& s) {
        soundRefSerialize(s, &c);
        return true;
    }
};

struct StateReader {
    const char* c;
    const char* end;
    replica::SaveClock clock;
    template <class T>
    bool varint(T& v) {
        // Read into a local first, so that a failed read leaves v as it was.
        int32_t x;
        if (!readSignedVarint32(&c, end, x)) return false;
        v = T(x);
        return true;
    }
    bool flag(bool& v) {
        uint8_t b;
        if (!readU8(&c, end, b)) return false;
        v = b != 0;
        return true;
    }
    bool f32(float& v) { return readFloat(&c, end, v); }
    bool vec(vec3& v) {
        float x, y, z;
        // The length is tested for the vector as a whole. With 8 bytes left, x and y would
        // otherwise be consumed before z failed; as it is, the cursor stays in front of the vector
        // and v keeps its old value.
        if (end - c < 12 || !f32(x) || !f32(y) || !f32(z)) return false;
        v.set(x, y, z);
        return true;
    }
    bool quat(Quaternion& q) {
        float x, y, z, w;
        if (end - c < 16 || !f32(x) || !f32(y) || !f32(z) || !f32(w)) return false;
        q = {x, y, z, w};
        return true;
    }
    bool f64(double& v) { return readDouble(&c, end, v); }
    bool age(u_Time& t) {
        double a;
        if (!readDouble(&c, end, a)) return false;
        t = clock.stamp(a);
        return true;
    }
    bool sound(SoundRef& s) { return soundRefUnserialize(s, &c, end); }
};

}  // namespace

// One list of fields serves sizing, writing and reading, so the three cannot drift apart. Its
// order is the saved format: adding, removing or moving a field here changes how existing records
// are read. The && chain stops at the first field a reader cannot take; the fields before it
// already hold their new values and the later ones keep their old ones.
template <class Io>
bool tvx_PlayerModel::savedState(Io& io) {
    bool ok = io.varint(stateFlags) && io.vec(smoothedVelocity) && io.varint(hitDamageTypes) &&
              io.f32(hitHealthDamage) && io.f32(hitStaminaDamage) && io.varint(hitJoint) && io.flag(forceGib) &&
              io.varint(shownWeaponSlot) && io.varint(weaponSwitchState) && io.flag(firstPerson) &&
              io.vec(smoothedPosition) && io.quat(smoothedOrientation) && io.varint(hitDirection) &&
              io.age(orientationTime) && io.varint(voiceLevel) && io.sound(currentStaminaLoop) &&
              io.sound(wantedStaminaLoop) && io.flag(jumpPending) && io.vec(hitPoint) && io.f32(airTime) &&
              io.f32(targetLookAngle) && io.f32(lookAngle) && io.flag(firePending[0]) && io.flag(firePending[1]);
    // Pointers, because a reader assigns through them. Once ok is false the rest of the loop reads
    // nothing.
    for (int32_t* i : {&upperBodyWeaponAnim, &climbAnim, &crouchClimbAnim, &idleAnim, &crouchIdleAnim, &fallAnim,
                       &jumpAnim, &ubClimbAnim, &ubCrouchClimbAnim, &ubIdleAnim, &ubCrouchIdleAnim, &ubFallAnim,
                       &ubJumpAnim})
        ok = ok && io.varint(*i);
    return ok && io.f32(painTimer) && io.varint(hideAttachments) && io.f64(footstepPhase) &&
           io.flag(passedOutDeath) && io.flag(arrivalSampled) && io.age(lastArrival) && io.age(expectedArrival) &&
           io.f64(meanInterval);
}

// The state written here adds no fixups to the base's count: savedState is not handed the fixup
// list, and the attached objects are written in postSave instead.
int tvx_PlayerModel::_saveFixupCount() { return qx_CharacterModel::_saveFixupCount(); }

int tvx_PlayerModel::_saveSerializeLength() {
    StateSizer sizer;
    savedState(sizer);
    return qx_CharacterModel::_saveSerializeLength() + sizer.n;
}

bool tvx_PlayerModel::_saveSerialize(char** cursor, char*** fixups) {
    // The base's data comes first and moves the cursor, so the writer can only be made from the
    // cursor afterwards.
    if (!qx_CharacterModel::_saveSerialize(cursor, fixups)) return false;
    StateWriter writer{*cursor, {}};
    savedState(writer);
    *cursor = writer.c;
    return true;
}

bool tvx_PlayerModel::readSavedState(const char** cursor, const char* end) {
    // A null cursor, or one past the end, is refused before any field changes. A cursor equal to
    // end passes, and then the first field fails.
    if (!*cursor || *cursor > end) return false;
    StateReader reader{*cursor, end, {}};
    // The result is kept rather than returned at once, because the cursor and the interval below
    // are brought up to date after a short read as well.
    const bool read = savedState(reader);
    *cursor = reader.c;
    // However the record came, the interval estimate stays a small
    // positive number of seconds.
    if (!(meanInterval >= 0)) meanInterval = 0;
    // A NaN fails the >= test above and has become 0 by now. That order matters, since std::min
    // with a NaN as its first argument would return the NaN. An infinite value is cut to
    // kMaxMeanInterval here.
    meanInterval = std::min(meanInterval, kMaxMeanInterval);
    return read;
}

// postSave and postLoad both walk this list and match sounds by position alone, so its order is
// part of the saved format. It gives 22 slots, the arrays mode by mode: fireSound[0],
// fireSound[1], dryFireSound[0] and so on. The pointers lead into this model and own nothing.
std::vector<tvx_HeldSound*> tvx_PlayerModel::savedSounds() {
    std::vector<tvx_HeldSound*> out;
    for (auto* row : {fireSound, dryFireSound, preFireSound, reloadSound})
        for (int m = 0; m < 2; ++m) out.push_back(&row[m]);
    for (tvx_HeldSound* s : {&selectSound, &holsterSoundInstance, &unholsterSoundInstance}) out.push_back(s);
    for (auto* row : {idlePhaseSound, downPhaseSound, activePhaseSound, upPhaseSound})
        for (int m = 0; m < 2; ++m) out.push_back(&row[m]);
    for (tvx_HeldSound* s : {&staminaLoopInstance, &voiceSound, &modLoopSound}) out.push_back(s);
    return out;
}

// As with savedSounds, position is the only link between a table and its bytes. Ten tables of 32
// bytes make 320 bytes in the record.
std::vector<tvx_PlayerModel::Sectors*> tvx_PlayerModel::savedTables() {
    return {&runAnims,   &walkAnims,   &crouchRunAnims,   &crouchWalkAnims,   &jumpDirAnims,
            &ubRunAnims, &ubWalkAnims, &ubCrouchRunAnims, &ubCrouchWalkAnims, &ubJumpDirAnims};
}

// The entries carry no tags, so pass 1 of postLoad has to read them in exactly the order used
// here. A change on one side needs the same change on the other.
void tvx_PlayerModel::postSave(wire_SavedGame* saver) {
    qx_CharacterModel::postSave(saver);
    if (!saver) return;
    wire_GameSaver out(*saver);
    out.writePointer(liveOrNone(player));
    out.writePointer(liveOrNone(weaponTrackController));
    out.writePointer(liveOrNone(weaponController));
    for (auto& t : armourTrackers) out.writePointer(liveOrNone(t));
    for (auto& t : armourMultiTrackers) out.writePointer(liveOrNone(t));
    out.writePointer(liveOrNone(weaponModel));
    out.writePointer(liveOrNone(lookController));
    for (auto* row : {triggerMuzzleEffects, idleMuzzleEffects, triggerPlayerEffects})
        for (int m = 0; m < 2; ++m) out.writePointer(liveOrNone(row[m]));
    out.writePointer(liveOrNone(fpCamera));
    writeList(saver, attachedEffects);
    for (int32_t v : {phase[0], phase[1], requestedPhase[0], requestedPhase[1]}) writeSavedVarInt(saver, v);
    for (auto& list : modEffects) writeList(saver, list);
    writeList(saver, weaponAccessories);
    writeList(saver, playerAccessories);
    for (int32_t v : {weaponFireAnim[0], weaponFireAnim[1], upperBodyFireAnim[0], upperBodyFireAnim[1],
                      upperBodyPreFireAnim[0], upperBodyPreFireAnim[1]})
        writeSavedVarInt(saver, v);
    for (Sectors* table : savedTables()) {
        // Eight 32-bit values, lowest byte first whatever the machine's own byte order: 0x01020304
        // goes out as 04 03 02 01, and -1 as four bytes of FF.
        uint8_t raw[32];
        for (int i = 0; i < 8; ++i)
            for (int b = 0; b < 4; ++b) raw[4 * i + b] = uint8_t(uint32_t((*table)[size_t(i)]) >> (8 * b));
        saver->write(raw, sizeof raw);
    }
    writeList(saver, followers);
    // Only the presence of the proxy is saved. postLoad builds a new one when this byte is 1.
    const uint8_t bound = collisionProxy() ? 1 : 0;
    saver->write(&bound, 1);
    out.writePointer(liveOrNone(holsterAnimController));
    qx_SoundSystem sounds;
    // Empty slots are written too, so that the sounds after them keep their positions.
    for (tvx_HeldSound* s : savedSounds()) sounds.writeSound(saver, s->get());
    // Accessory sounds have no fixed positions, so empty ones can be dropped. It has to happen
    // before the size is written, to keep count and entries equal.
    std::erase_if(accessorySounds, [](tvx_HeldSound& s) { return !s.get(); });
    writeSavedVarInt(saver, int32_t(accessorySounds.size()));
    for (tvx_HeldSound& s : accessorySounds) sounds.writeSound(saver, s.get());
    wire_GameSaver_beginChunk(saver->saved(), kLaunchJointsChunk);
    // A 32-bit varint takes at most 5 bytes, so the two ids need no more than 10.
    char chunk[12];
    char* c = chunk;
    for (ModelJoint* j : launchJoint) {
        auto* typed = dynamic_cast<qx_Joint*>(j);
        // A joint travels as its id within the weapon model, with -1 for none; pass 2 of postLoad
        // looks up ids from 0 upwards.
        writeSignedVarint32(&c, typed && !weaponModel.isDead() ? typed->id() : -1);
    }
    saver->write(chunk, int(c - chunk));
    wire_GameSaver_endChunk(saver->saved(), kLaunchJointsChunk);
}

// The base goes first in each pass. Pass 1 reads what postSave wrote, pass 2 finds the launch
// joints by id, and pass 3 gives the weapon controller its bound. When pass 1 returns false,
// whatever was read up to that point stays in the model.
bool tvx_PlayerModel::postLoad(wire_SavedGame* loader, int pass) {
    if (!qx_CharacterModel::postLoad(loader, pass)) return false;
    if (!loader) return true;
    if (pass == 2) {
        // The weapon model is whole now: its joints of the saved ids.
        for (int m = 0; m < 2; ++m)
            launchJoint[m] = savedLaunchJoint_[m] >= 0 && !weaponModel.isDead()
                                 ? weaponModel->findJointById(savedLaunchJoint_[m])
                                 : nullptr;
        return true;
    }
    if (pass == 3) {
        // A weapon controller comes back without its bound, which only a
        // model in the world's scene can place.
        if (!weaponController.isDead() && !weaponController->bound()) buildWeaponBound();
        return true;
    }
    if (pass != 1) return true;
    wire_GameLoader in(*loader);
    readRef(in, player);
    readRef(in, weaponTrackController);
    readRef(in, weaponController);
    for (auto& t : armourTrackers) readRef(in, t);
    for (auto& t : armourMultiTrackers) readRef(in, t);
    readRef(in, weaponModel);
    readRef(in, lookController);
    for (auto* row : {triggerMuzzleEffects, idleMuzzleEffects, triggerPlayerEffects})
        for (int m = 0; m < 2; ++m) readRef(in, row[m]);
    readRef(in, fpCamera);
    if (!readList(loader, attachedEffects)) return false;
    for (int32_t* v : {&phase[0], &phase[1], &requestedPhase[0], &requestedPhase[1]}) *v = readSavedVarInt(loader);
    for (auto& list : modEffects)
        if (!readList(loader, list)) return false;
    if (!readList(loader, weaponAccessories) || !readList(loader, playerAccessories)) return false;
    for (int32_t* v : {&weaponFireAnim[0], &weaponFireAnim[1], &upperBodyFireAnim[0], &upperBodyFireAnim[1],
                       &upperBodyPreFireAnim[0], &upperBodyPreFireAnim[1]})
        *v = readSavedVarInt(loader);
    for (Sectors* table : savedTables()) {
        uint8_t raw[32];
        int got = 0;
        // The count is compared as well, so that a read of fewer than 32 bytes fails and a
        // half-filled raw is not turned into table entries.
        if (!loader->read(raw, sizeof raw, &got) || got != int(sizeof raw)) return false;
        for (int i = 0; i < 8; ++i) {
            // Unsigned, because a byte of 0x80 or more shifted by 24 would not fit a signed int.
            // Four bytes of FF give 0xFFFFFFFF, which the cast turns into -1.
            uint32_t v = 0;
            for (int b = 0; b < 4; ++b) v |= uint32_t(raw[4 * i + b]) << (8 * b);
            (*table)[size_t(i)] = int32_t(v);
        }
    }
    if (!readList(loader, followers)) return false;
    // Held until the end of the pass, where the proxy is built.
    uint8_t bound = 0;
    int got = 0;
    if (!loader->read(&bound, 1, &got) || got != 1) return false;
    readRef(in, holsterAnimController);
    qx_SoundSystem sounds;
    for (tvx_HeldSound* s : savedSounds()) s->share(sounds.readSound(loader));
    uint32_t count = 0;
    if (!readSavedSignedCount(loader, 1, count)) return false;
    accessorySounds.clear();
    for (uint32_t i = 0; i < count; ++i) {
        tvx_HeldSound s;
        s.share(sounds.readSound(loader));
        // A sound that comes back empty is dropped, so the list may be shorter than count.
        if (s.get()) accessorySounds.push_back(std::move(s));
    }
    char* begin = nullptr;
    const char* end = nullptr;
    // An empty chunk, with begin equal to end, passes this test and fails at the first varint
    // below.
    if (!wire_GameLoader_readChunk_rpchar_crpchar(loader->saved(), &begin, &end) || !begin || end < begin)
        return false;
    const char* cursor = begin;
    const bool read = readSignedVarint32(&cursor, end, savedLaunchJoint_[0]) &&
                      readSignedVarint32(&cursor, end, savedLaunchJoint_[1]);
    // The ids have been copied out by now. Freeing before the result is tested releases the chunk
    // of a failed read too.
    wire_GameLoader_freeChunk(loader->saved());
    if (!read) return false;
    // Comes after the last check, so a record that fails to load does not get a proxy built for
    // it.
    if (bound == 1) buildCollisionProxy();
    return true;
}
