// The sound system in saved games: instance references through the save-id
// map, the listener chunk and the two lists.
#include <cstring>

#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_state.h"
#include "engine/sound/sound_system.h"
#include "engine/wire/wire_game_loader.h"
#include "engine/wire/wire_game_saver.h"

namespace {

// Shifts put the low byte first whatever the host's byte order. The fixed four bytes are also what
// kSmallestReference counts on.
void writeU32(wire_SavedGame& game, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    game.write(b, 4);
}

// Leaves v untouched when fewer than four bytes are left.
bool readU32(wire_SavedGame& game, uint32_t& v) {
    uint8_t b[4];
    int32_t got = 0;
    game.read(b, 4, &got);
    if (got != 4) return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Stores the bit pattern, so each value comes back exactly as it was.
void putFloats(std::vector<uint8_t>& out, const float* v, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &v[i], 4);
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(bits >> (8 * k)));
    }
}

// The caller must make sure that 4 * n bytes are there.
void takeFloats(const uint8_t* in, float* v, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t bits = uint32_t(in[4 * i]) | uint32_t(in[4 * i + 1]) << 8 | uint32_t(in[4 * i + 2]) << 16 |
                        uint32_t(in[4 * i + 3]) << 24;
        std::memcpy(&v[i], &bits, 4);
    }
}

// A signed varint count; false when the stream ends inside it.
bool readCount(wire_SavedGame& game, int32_t& count) {
    uint32_t u = 0;
    // Seven bits a byte, low group first, at most five bytes; a fifth byte that still asks for
    // more is refused.
    for (int shift = 0; shift < 35; shift += 7) {
        uint8_t b;
        int32_t got = 0;
        game.read(&b, 1, &got);
        if (got != 1) return false;
        u |= uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            // The lowest bit carries the sign: 600, from the bytes D8 04, gives 300, while 5 gives
            // ~2, which is -3.
            count = int32_t((u & 1) ? ~(u >> 1) : (u >> 1));
            return true;
        }
    }
    return false;
}

// The smallest stored reference is its 32-bit identity.
constexpr int64_t kSmallestReference = 4;

}  // namespace

// Gives an instance the same number for the whole save. Numbers start at 1 and skip 0 on wrapping,
// because 0 in the stream means no instance.
uint32_t qx_SoundSystem::instanceIdentity(qx_SoundInstance* inst) {
    auto it = savedAs_.find(inst);
    if (it != savedAs_.end()) return it->second;
    uint32_t id = nextSaveId_++;
    if (nextSaveId_ == 0) nextSaveId_ = 1;
    savedAs_[inst] = id;
    return id;
}

void qx_SoundSystem::writeSound(wire_GameSaver& saver, qx_SoundInstance* inst) {
    if (!inst || inst->isDead() || !inst->sound()) {
        writeU32(saver, 0);
        return;
    }
    uint32_t id = instanceIdentity(inst);
    writeU32(saver, id);
    // Only the first mention carries name and state. An instance that is saved twice as number 1
    // takes just four bytes the second time.
    if (saveIds_.count(id)) return;
    // Held until clearSaveIds. Without it the instance could be freed during the save and a new
    // one at the same address would be taken for it in savedAs_.
    inst->ref();
    saveIds_[id] = inst;
    saver.writeString(inst->sound()->name().c_str());
    inst->writeState(saver);
}

bool qx_SoundSystem::readReference(wire_GameLoader& loader, qx_SoundInstance*& out) {
    out = nullptr;
    uint32_t id = 0;
    if (!readU32(loader, id)) return false;
    if (id == 0) return true;
    auto it = saveIds_.find(id);
    if (it != saveIds_.end()) {
        out = it->second;
        return true;
    }
    std::string name;
    if (!loader.readString(name)) return false;
    qx_Sound* sound = getSound(name.c_str());
    // A sound that is gone still has its state in the stream.
    if (!sound) return skipInstanceState(loader);
    qx_SoundInstance* inst = newInstance(sound);
    if (!inst) return skipInstanceState(loader);
    if (!inst->readState(loader)) {
        inst->deref();
        return false;
    }
    // The creation reference moves into the map, so whoever keeps the instance beyond clearSaveIds
    // must take a reference of its own.
    saveIds_[id] = inst;
    out = inst;
    return true;
}

// Null can mean a stored null, a sound that is gone or a damaged stream; the caller cannot tell
// them apart.
qx_SoundInstance* qx_SoundSystem::readSound(wire_GameLoader& loader) {
    qx_SoundInstance* inst = nullptr;
    return readReference(loader, inst) ? inst : nullptr;
}

void qx_SoundSystem::postSave(wire_GameSaver& saver) {
    if (!mixer_) return;
    // Ten floats, 40 bytes, in the order postLoad takes them. The listener's extra values are not
    // saved.
    saver.beginChunk(0);
    std::vector<uint8_t> bytes;
    putFloats(bytes, listener.orientation, 4);
    putFloats(bytes, listener.position, 3);
    putFloats(bytes, listenerVelocity, 3);
    saver.write(bytes.data(), int32_t(bytes.size()));
    saver.endChunk(0);
    for (const std::vector<qx_SoundInstance*>* list : {&playing_, &givenAway_}) {
        // Entries may be added while the references are written; the count
        // is of those written.
        std::vector<qx_SoundInstance*> entries = *list;
        saver.writeSignedVarint(int32_t(entries.size()));
        for (qx_SoundInstance* inst : entries) writeSound(saver, inst);
    }
    // Numbers hold for one save only: the next one must write name and state again at the first
    // mention.
    clearSaveIds();
}

void qx_SoundSystem::clearSaveIds() {
    for (auto& [id, inst] : saveIds_) inst->deref();
    saveIds_.clear();
    savedAs_.clear();
}

bool qx_SoundSystem::readList(wire_GameLoader& loader, std::vector<qx_SoundInstance*>& out) {
    int32_t count = 0;
    // Checks the count before looping: 1000 entries need at least 4000 bytes, so with 100 left the
    // list is refused. The 64-bit product cannot overflow.
    if (!readCount(loader, count) || count < 0 || int64_t(count) * kSmallestReference > loader.remaining()) return false;
    for (int32_t i = 0; i < count; ++i) {
        qx_SoundInstance* inst = nullptr;
        if (!readReference(loader, inst)) return false;
        if (inst) out.push_back(inst);
    }
    return true;
}

bool qx_SoundSystem::postLoad(wire_GameLoader& loader, int32_t phase) {
    if (!mixer_) return true;
    if (phase == 3) {
        // Channels come first, while the map's references still keep alive the instances that
        // playing_ holds only weakly.
        restoreChannels(false);
        clearSaveIds();
        return true;
    }
    if (phase != 2) return true;
    char* begin = nullptr;
    const char* end = nullptr;
    if (!loader.readChunk(begin, end)) return false;
    if (end - begin < 40) {
        loader.freeChunk();
        return false;
    }
    // Starts from the present listener, so the extra values, which the chunk lacks, stay as they
    // are.
    SoundListenerPose pose = listener;
    float velocity[3];
    const auto* bytes = reinterpret_cast<const uint8_t*>(begin);
    takeFloats(bytes, pose.orientation, 4);
    takeFloats(bytes + 16, pose.position, 3);
    takeFloats(bytes + 28, velocity, 3);
    loader.freeChunk();
    // Nothing of what plays changes until both lists have been read.
    std::vector<qx_SoundInstance*> playing, given;
    if (!readList(loader, playing) || !readList(loader, given)) return false;
    listener = pose;
    std::memcpy(listenerVelocity, velocity, sizeof velocity);
    for (qx_SoundInstance* inst : playing) {
        inst->takeWeak();
        playing_.push_back(inst);
    }
    for (qx_SoundInstance* inst : given) {
        inst->givenAway = true;
        // givenAway_ owns its entries, so it needs a reference besides the map's, which goes in
        // phase 3.
        inst->ref();
        givenAway_.push_back(inst);
    }
    return true;
}
