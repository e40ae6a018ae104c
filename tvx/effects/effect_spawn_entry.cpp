/*
 * Measures, writes and reads back one spawn request in two forms that begin alike: mask, position,
 * orientation, joint varint. The byte form then has a parent reference; the saved form wraps those
 * fields in a chunk and puts a saved-game pointer after it. The setters keep the mask in step with
 * the values, while both readers take the mask as stored. Nothing in the data names a field, so
 * writers and readers must keep the same order.
 */
#include "tvx/effects/effect_spawn_entry.h"

#include "tvx/effects/effect_bytes.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"
#include "vorn2/wire_saved_game.h"

using namespace effectbytes;

namespace {

constexpr int kChunkId = 0;
// Mask, position, orientation and the longest joint varint.
constexpr int kChunkBytes = 1 + 12 + 16 + 5;

void putVector(char** cursor, const vec3& v) {
    putF32(cursor, v.x);
    putF32(cursor, v.y);
    putF32(cursor, v.z);
}

void putQuaternion(char** cursor, const Quaternion& q) {
    putF32(cursor, q.x);
    putF32(cursor, q.y);
    putF32(cursor, q.z);
    putF32(cursor, q.w);
}

// Reads into locals and assigns only once all fields have arrived, so data that ends early leaves
// the entry as it was. The parent is left to the callers, whose forms store it differently.
bool getFields(const char** cursor, const char* end, EffectSpawnEntry& e) {
    std::uint8_t mask = 0;
    vec3 p{0, 0, 0};
    Quaternion q{0, 0, 0, 1};
    std::uint32_t joint = 0;
    if (!getU8(cursor, end, mask) || !getF32(cursor, end, p.x) || !getF32(cursor, end, p.y) ||
        !getF32(cursor, end, p.z) || !getF32(cursor, end, q.x) || !getF32(cursor, end, q.y) ||
        !getF32(cursor, end, q.z) || !getF32(cursor, end, q.w) || !readVarUint(cursor, end, joint))
        return false;
    e.mask = mask;
    e.position = p;
    e.orientation = q;
    e.joint = std::int32_t(joint);
    return true;
}

}  // namespace

// An exact comparison: 0, 0, 0, -1 turns nothing either, yet counts as an orientation and sets the
// mask bit.
bool isIdentity(const Quaternion& q) { return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1; }
bool sameQuaternion(const Quaternion& a, const Quaternion& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

void EffectSpawnEntry::setPosition(const vec3& p) {
    position = p;
    mask = std::uint8_t(p.x == 0 && p.y == 0 && p.z == 0 ? mask & ~kPosition : mask | kPosition);
}

void EffectSpawnEntry::setOrientation(const Quaternion& q) {
    orientation = q;
    mask = std::uint8_t(isIdentity(q) ? mask & ~kOrientation : mask | kOrientation);
}

void EffectSpawnEntry::setJoint(std::int32_t index) {
    joint = index;
    mask = std::uint8_t(index == 0 ? mask & ~kJoint : mask | kJoint);
}

void EffectSpawnEntry::setParent(qx_Model* model) {
    parent = u_WeakPtr<qx_Model>(model);
    mask = std::uint8_t(model ? mask | kParent : mask & ~kParent);
}

// Starting from 0 drops the parent's bit and any unknown one; the setters then work out theirs
// from the values already held.
void EffectSpawnEntry::rebuildMask() {
    mask = 0;
    setPosition(position);
    setOrientation(orientation);
    setJoint(joint);
    if (parent) mask |= kParent;
}

void EffectSpawnEntry::clear() {
    mask = 0;
    position = vec3{0, 0, 0};
    orientation = Quaternion{0, 0, 0, 1};
    joint = 0;
    parent.reset();
}

qx_Model* EffectSpawnEntry::liveParent() const { return parent.isDead() ? nullptr : parent.get(); }

// The 33 fixed bytes are 1 for the mask, 12 for the position, 16 for the orientation and 4 for the
// parent reference. A negative joint becomes a large unsigned value and takes the longest varint,
// 5 bytes.
int EffectSpawnEntry::byteLength() const { return kFixedBytes + varUintSize(std::uint32_t(joint)); }

void EffectSpawnEntry::writeBytes(char** cursor, char*** fixups) const {
    putU8(cursor, mask);
    putVector(cursor, position);
    putQuaternion(cursor, orientation);
    writeVarUint(cursor, std::uint32_t(joint));
    writeObjectRef(cursor, fixups, liveParent());
}

bool EffectSpawnEntry::readBytes(const char** cursor, const char* end) {
    if (!getFields(cursor, end, *this)) return false;
    wire_Object* object = nullptr;
    if (!readObjectRef(cursor, end, object)) return false;
    // An object of another class fails the cast and leaves the entry without a parent; the read
    // still succeeds.
    parent = u_WeakPtr<qx_Model>(dynamic_cast<qx_Model*>(object));
    return true;
}

void EffectSpawnEntry::save(wire_SavedGame* saver) {
    if (!saver) return;
    char chunk[kChunkBytes];
    char* cursor = chunk;
    putU8(&cursor, mask);
    putVector(&cursor, position);
    putQuaternion(&cursor, orientation);
    writeVarUint(&cursor, std::uint32_t(joint));
    wire_GameSaver_beginChunk(saver->saved(), kChunkId);
    saver->write(chunk, int(cursor - chunk));
    wire_GameSaver_endChunk(saver->saved(), kChunkId);
    if (parent.isDead()) parent.reset();
    wire_GameSaver(*saver).writePointer(liveParent());
}

bool EffectSpawnEntry::load(wire_SavedGame* loader) {
    if (!loader) return false;
    char* begin = nullptr;
    const char* end = nullptr;
    if (!wire_GameLoader_readChunk_rpchar_crpchar(loader->saved(), &begin, &end) || !begin || end < begin)
        return false;
    const char* cursor = begin;
    const bool ok = getFields(&cursor, end, *this);
    // The cursor points into the chunk, so the chunk is freed only after the fields are copied
    // out, and before the early return so that a failed read frees it too.
    wire_GameLoader_freeChunk(loader->saved());
    if (!ok) return false;
    u_RefPtr<wire_Object> object = wire_GameLoader(*loader).readObjectPointer();
    parent = u_WeakPtr<qx_Model>(dynamic_cast<qx_Model*>(object.get()));
    return true;
}
