#include "tvx/effects/effect_spawn_batch.h"

#include <cstring>

#include "tvx/effects/effect_quantisers.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/bit_stream.h"
#include "tvx/framework/packed_quaternion.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"

namespace {

// Union mask and count, then per entry two flags, a raw position, an
// orientation and the longest joint varint.
constexpr int kMaxBatchBits = 5 + 6 + EffectSpawnBatch::kMaxEntries * (2 + 98 + 32 + 40);
constexpr int kOrientationBytes = 4;

struct BitWriter {
    std::uint8_t* cursor;
    int offset = 0;

    void bits(std::uint32_t value, int n) { writeBits(&cursor, &value, n, 1, &offset); }
    void orientation(const Quaternion& q) {
        PackedQuaternion packed(3);
        packed.set(q);
        for (int i = 0; i < kOrientationBytes; ++i) bits(packed.buffer[i], 8);
    }
    void joint(std::int32_t index) { writeBitVarUint(&cursor, std::uint32_t(index), offset); }
    void position(const VectorQuantiser& q, const vec3& p) { q.write(p, &cursor, &offset); }
};

struct BitReader {
    const std::uint8_t* cursor;
    const std::uint8_t* end;
    int offset = 0;

    bool bits(std::uint32_t& value, int n) { return readBits(&cursor, &value, n, 1, false, &offset, end); }
    bool orientation(Quaternion& q) {
        PackedQuaternion packed(3);
        for (int i = 0; i < kOrientationBytes; ++i) {
            std::uint32_t b = 0;
            if (!bits(b, 8)) return false;
            packed.buffer[i] = std::uint8_t(b);
        }
        packed.decode();
        q = packed.quaternion;
        return true;
    }
    bool joint(std::int32_t& index) {
        std::uint32_t v = 0;
        if (!readBitVarUint(&v, &cursor, offset, end)) return false;
        index = std::int32_t(v);
        return true;
    }
    bool position(const VectorQuantiser& q, vec3& p) { return q.read(p, &cursor, &offset, end); }
};

vec3 difference(const vec3& a, const vec3& b) { return vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

void writeCompact(BitWriter& w, const EffectSpawnBatch& batch, bool eighths) {
    const std::uint8_t mask = batch.unionMask;
    std::vector<const Quaternion*> newOrientations;
    std::vector<std::int32_t> newJoints;
    Quaternion previousQ{0, 0, 0, 1};
    std::int32_t previousJoint = 0;
    const vec3& first = batch.entries.front().position;
    for (size_t i = 0; i < batch.entries.size(); ++i) {
        const EffectSpawnEntry& e = batch.entries[i];
        if (mask & EffectSpawnEntry::kOrientation) {
            const bool changed = !sameQuaternion(e.orientation, previousQ);
            w.bits(changed ? 1 : 0, 1);
            if (changed) newOrientations.push_back(&e.orientation);
            previousQ = e.orientation;
        }
        if (mask & EffectSpawnEntry::kJoint) {
            const bool changed = e.joint != previousJoint;
            w.bits(changed ? 1 : 0, 1);
            if (changed) newJoints.push_back(e.joint);
            previousJoint = e.joint;
        }
        if (mask & EffectSpawnEntry::kParent)
            w.position(effectQuantiser(eighths, 3), e.position);
        else if (i == 0)
            w.position(effectQuantiser(eighths, 0), e.position);
        else
            w.position(effectQuantiser(eighths, 2), difference(e.position, first));
    }
    for (const Quaternion* q : newOrientations) w.orientation(*q);
    for (std::int32_t j : newJoints) w.joint(j);
}

bool readCompact(BitReader& r, EffectSpawnBatch& batch, bool eighths, std::uint32_t count) {
    const std::uint8_t mask = batch.unionMask;
    struct Pending {
        EffectSpawnEntry entry;
        int orientationIndex = -1;
        int jointIndex = -1;
    };
    std::vector<Pending> read(count);
    int orientations = -1, joints = -1;
    vec3 first{0, 0, 0};
    for (std::uint32_t i = 0; i < count; ++i) {
        Pending& p = read[i];
        std::uint32_t flag = 0;
        if (mask & EffectSpawnEntry::kOrientation) {
            if (!r.bits(flag, 1)) return false;
            if (flag) ++orientations;
            p.orientationIndex = orientations;
        }
        if (mask & EffectSpawnEntry::kJoint) {
            if (!r.bits(flag, 1)) return false;
            if (flag) ++joints;
            p.jointIndex = joints;
        }
        vec3 position{0, 0, 0};
        if (mask & EffectSpawnEntry::kParent) {
            if (!r.position(effectQuantiser(eighths, 3), position)) return false;
        } else if (i == 0) {
            if (!r.position(effectQuantiser(eighths, 0), position)) return false;
            first = position;
        } else {
            vec3 offset{0, 0, 0};
            if (!r.position(effectQuantiser(eighths, 2), offset)) return false;
            position = vec3{first.x + offset.x, first.y + offset.y, first.z + offset.z};
        }
        p.entry.position = position;
    }
    std::vector<Quaternion> newOrientations(size_t(orientations + 1));
    for (Quaternion& q : newOrientations)
        if (!r.orientation(q)) return false;
    std::vector<std::int32_t> newJoints(size_t(joints + 1));
    for (std::int32_t& j : newJoints)
        if (!r.joint(j)) return false;
    for (Pending& p : read) {
        if (p.orientationIndex >= int(newOrientations.size()) || p.jointIndex >= int(newJoints.size())) return false;
        p.entry.orientation = p.orientationIndex < 0 ? Quaternion{0, 0, 0, 1} : newOrientations[p.orientationIndex];
        p.entry.joint = p.jointIndex < 0 ? 0 : newJoints[p.jointIndex];
        p.entry.rebuildMask();
        batch.add(p.entry);
    }
    return true;
}

}  // namespace

EffectSpawnBatch::EffectSpawnBatch() = default;
EffectSpawnBatch::~EffectSpawnBatch() = default;

void EffectSpawnBatch::add(const EffectSpawnEntry& entry) {
    if (entries.empty()) {
        parent = entry.parent;
    } else if (entry.parent.get() != parent.get() || int(entries.size()) >= kMaxEntries) {
        return;
    }
    entries.push_back(entry);
    unionMask |= entry.mask;
    if (entries.size() >= 2) unionMask |= kSeveral;
}

void EffectSpawnBatch::clear() {
    entries.clear();
    type.reset();
    parent.reset();
    unionMask = 0;
}

qx_EffectType* EffectSpawnBatch::liveType() const { return type.isDead() ? nullptr : type.get(); }

void writeSpawnBatchBits(const EffectSpawnBatch& batch, bool eighths, std::vector<std::uint8_t>& out) {
    out.assign(size_t(kMaxBatchBits + 7) / 8, 0);
    BitWriter w{out.data()};
    const std::uint8_t mask = batch.unionMask;
    w.bits(mask & 0x1f, 5);
    if (!batch.entries.empty()) {
        if (!(mask & EffectSpawnBatch::kSeveral)) {
            const EffectSpawnEntry& e = batch.entries.front();
            if (mask & EffectSpawnEntry::kPosition)
                w.position(effectQuantiser(eighths, (mask & EffectSpawnEntry::kParent) ? 1 : 0), e.position);
            if (mask & EffectSpawnEntry::kOrientation) w.orientation(e.orientation);
            if (mask & EffectSpawnEntry::kJoint) w.joint(e.joint);
        } else {
            w.bits(std::uint32_t(batch.entries.size()), 6);
            if (!(mask & EffectSpawnEntry::kPosition)) {
                for (const EffectSpawnEntry& e : batch.entries) {
                    if (mask & EffectSpawnEntry::kOrientation) w.orientation(e.orientation);
                    if (mask & EffectSpawnEntry::kJoint) w.joint(e.joint);
                }
            } else {
                writeCompact(w, batch, eighths);
            }
        }
    }
    out.resize(size_t(w.cursor - out.data()) + (w.offset ? 1 : 0));
}

bool readSpawnBatchBits(EffectSpawnBatch& batch, bool eighths, const std::uint8_t** cursor,
                        const std::uint8_t* end) {
    BitReader r{*cursor, end};
    std::uint32_t mask = 0;
    if (!r.bits(mask, 5)) return false;
    batch.unionMask = std::uint8_t(mask);
    if (!(mask & EffectSpawnBatch::kSeveral)) {
        EffectSpawnEntry e;
        if ((mask & EffectSpawnEntry::kPosition) &&
            !r.position(effectQuantiser(eighths, (mask & EffectSpawnEntry::kParent) ? 1 : 0), e.position))
            return false;
        if ((mask & EffectSpawnEntry::kOrientation) && !r.orientation(e.orientation)) return false;
        if ((mask & EffectSpawnEntry::kJoint) && !r.joint(e.joint)) return false;
        e.rebuildMask();
        batch.entries.push_back(e);
    } else {
        std::uint32_t count = 0;
        if (!r.bits(count, 6) || count == 0) return false;
        if (!(mask & EffectSpawnEntry::kPosition)) {
            for (std::uint32_t i = 0; i < count; ++i) {
                EffectSpawnEntry e;
                if ((mask & EffectSpawnEntry::kOrientation) && !r.orientation(e.orientation)) return false;
                if ((mask & EffectSpawnEntry::kJoint) && !r.joint(e.joint)) return false;
                e.rebuildMask();
                batch.entries.push_back(e);
            }
        } else if (!readCompact(r, batch, eighths, count)) {
            return false;
        }
    }
    if (r.offset) {
        if (r.cursor >= end) return false;
        ++r.cursor;
    }
    *cursor = r.cursor;
    return true;
}

namespace {

bool eighthsOf(const EffectSpawnBatch& batch) {
    const qx_EffectType* t = batch.liveType();
    return t && t->highResPositions();
}

}  // namespace

int spawnBatchNetworkLength(const EffectSpawnBatch& batch) {
    std::vector<std::uint8_t> bits;
    writeSpawnBatchBits(batch, eighthsOf(batch), bits);
    return kObjectRefBytes + int(bits.size()) +
           ((batch.unionMask & EffectSpawnEntry::kParent) ? kObjectRefBytes : 0);
}

int spawnBatchNetworkFixups(const EffectSpawnBatch& batch) {
    return (batch.unionMask & EffectSpawnEntry::kParent) ? 2 : 1;
}

void writeSpawnBatchNetwork(const EffectSpawnBatch& batch, char** cursor, char*** fixups) {
    writeObjectRef(cursor, fixups, batch.liveType());
    std::vector<std::uint8_t> bits;
    writeSpawnBatchBits(batch, eighthsOf(batch), bits);
    if (!bits.empty()) std::memcpy(*cursor, bits.data(), bits.size());
    *cursor += bits.size();
    if (batch.unionMask & EffectSpawnEntry::kParent) {
        qx_Model* parent = batch.parent.isDead() ? nullptr : batch.parent.get();
        writeObjectRef(cursor, fixups, parent);
    }
}

bool readSpawnBatchNetwork(EffectSpawnBatch& batch, const char** cursor, const char* end) {
    wire_Object* type = nullptr;
    if (!readObjectRef(cursor, end, type)) return false;
    batch.type = u_WeakPtr<qx_EffectType>(dynamic_cast<qx_EffectType*>(type));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(*cursor);
    if (!readSpawnBatchBits(batch, eighthsOf(batch), &bytes, reinterpret_cast<const std::uint8_t*>(end)))
        return false;
    *cursor = reinterpret_cast<const char*>(bytes);
    if (batch.unionMask & EffectSpawnEntry::kParent) {
        wire_Object* parent = nullptr;
        if (!readObjectRef(cursor, end, parent)) return false;
        batch.parent = u_WeakPtr<qx_Model>(dynamic_cast<qx_Model*>(parent));
    }
    return true;
}
