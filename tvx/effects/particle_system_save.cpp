// The saved form of a particle system: a head chunk, one chunk per slot, the
// sync mark, then the orientation records and the rotation matrix as loose
// bytes. Everything read is checked against the system it is read into.
#include <bit>
#include <limits>
#include <vector>

#include "tvx/effects/particle_system.h"
#include "tvx/effects/save_chunks.h"
#include "tvx/models/transform_record.h"

namespace {

class Bytes {
public:
    void u8(uint8_t v) { out.push_back(v); }
    void flag(bool v) { u8(v ? 1 : 0); }
    void f32(float v) {
        const uint32_t u = std::bit_cast<uint32_t>(v);
        for (int b = 0; b < 4; ++b) u8(uint8_t(u >> (8 * b)));
    }
    void vector(const vec3& v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    void pose(const JointPose& pose) {
        uint8_t record[TransformRecord::kBytes];
        uint8_t* c = record;
        writeTransformRecord(TransformRecord{pose.q, pose.position}, &c);
        out.insert(out.end(), record, record + sizeof record);
    }
    void varUint(uint32_t v) {
        do {
            u8(uint8_t((v & 0x7Fu) | (v > 0x7Fu ? 0x80u : 0u)));
            v >>= 7;
        } while (v);
    }
    void varInt(int32_t v) { varUint(v < 0 ? ~(uint32_t(v) << 1) : uint32_t(v) << 1); }

    std::vector<uint8_t> out;
};

class Reader {
public:
    Reader(const uint8_t* begin, const uint8_t* end) : p_(begin), end_(end) {}

    bool u8(uint8_t& v) {
        if (p_ >= end_) return false;
        v = *p_++;
        return true;
    }
    bool flag(bool& v) {
        uint8_t b;
        if (!u8(b)) return false;
        v = b != 0;
        return true;
    }
    bool f32(float& v) {
        if (end_ - p_ < 4) return false;
        uint32_t u = 0;
        for (int b = 0; b < 4; ++b) u |= uint32_t(*p_++) << (8 * b);
        v = std::bit_cast<float>(u);
        return true;
    }
    bool vector(vec3& v) { return f32(v.x) && f32(v.y) && f32(v.z); }
    // The scale words are not saved: they stay as they were.
    bool pose(JointPose& pose) {
        TransformRecord r;
        if (!readTransformRecord(r, &p_, end_)) return false;
        pose.q = r.rotation;
        pose.position = r.position;
        return true;
    }
    bool varUint(uint32_t& v) {
        v = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            uint8_t b;
            if (!u8(b)) return false;
            if (shift == 28 && (b & 0x70u)) return false;  // past 32 bits
            v |= uint32_t(b & 0x7Fu) << shift;
            if (!(b & 0x80u)) return true;
        }
        return false;
    }
    bool varInt(int32_t& v) {
        uint32_t u;
        if (!varUint(u)) return false;
        v = (u & 1u) ? int32_t(~(u >> 1)) : int32_t(u >> 1);
        return true;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

}  // namespace

void qx_ParticleSystem::save(SaveChunkWriter& out) const {
    Bytes head;
    head.pose(origin_);
    head.pose(previousOrigin_);
    head.flag(clipParticle_);
    head.flag(lockToOrigin_);
    head.flag(matrixDirty_);
    head.flag(clipAll_);
    head.vector(acceleration_);
    head.vector(turnedOffset_);
    head.vector(offset_);
    head.vector(emitterVelocity);
    head.flag(hasOffset_);
    head.flag(restart);
    head.varInt(capacity_);
    head.varInt(deadCount_);
    head.f32(time_);
    head.varUint(uint32_t(serial_));
    if (originAccelerations_)
        for (int32_t i = 0; i < capacity_; ++i) head.vector(originAccelerations_[i]);
    head.varInt(cursor_);
    if (emissionPoses_)
        for (int32_t i = 0; i < capacity_; ++i) head.pose(emissionPoses_[i]);
    out.beginChunk();
    out.write(head.out.data(), int32_t(head.out.size()));
    out.endChunk();

    for (int32_t i = 0; i < capacity_; ++i) {
        const Particle& p = particles_[i];
        Bytes slot;
        slot.flag(p.alive);
        slot.flag(p.started);
        slot.flag(p.keepPosition);
        slot.flag(p.stopped);
        slot.varInt(p.index);
        slot.vector(p.velocity);
        slot.f32(p.life);
        slot.vector(p.position);
        slot.varInt(p.userValue);
        out.beginChunk();
        out.write(slot.out.data(), int32_t(slot.out.size()));
        out.endChunk();
    }
    out.writeSync();

    Bytes tail;
    if (orientations_)
        for (int32_t i = 0; i < capacity_; ++i) {
            const OrientationRecord& o = orientations_[i];
            tail.f32(o.spinX);
            tail.f32(o.spinZ);
            tail.f32(o.q.x);
            tail.f32(o.q.y);
            tail.f32(o.q.z);
            tail.f32(o.q.w);
        }
    for (float m : matrix_.m) tail.f32(m);
    out.write(tail.out.data(), int32_t(tail.out.size()));
}

bool qx_ParticleSystem::loadHead(const uint8_t* begin, const uint8_t* end) {
    Reader r(begin, end);
    int32_t capacity = 0, dead = 0, cursor = 0;
    uint32_t serial = 0;
    if (!r.pose(origin_) || !r.pose(previousOrigin_) || !r.flag(clipParticle_) || !r.flag(lockToOrigin_) ||
        !r.flag(matrixDirty_) || !r.flag(clipAll_) || !r.vector(acceleration_) || !r.vector(turnedOffset_) ||
        !r.vector(offset_) || !r.vector(emitterVelocity) || !r.flag(hasOffset_) || !r.flag(restart) ||
        !r.varInt(capacity) || !r.varInt(dead) || !r.f32(time_) || !r.varUint(serial))
        return false;
    // The slots were made for the capacity the type read; the rest must fit.
    if (capacity != capacity_ || dead < 0 || dead > capacity_ ||
        serial >= uint32_t(std::numeric_limits<int32_t>::max()))
        return false;
    deadCount_ = dead;
    serial_ = int32_t(serial);
    reserveSerial(serial_);
    if (originAccelerations_)
        for (int32_t i = 0; i < capacity_; ++i)
            if (!r.vector(originAccelerations_[i])) return false;
    if (!r.varInt(cursor) || cursor < 0 || (capacity_ > 0 ? cursor >= capacity_ : cursor != 0)) return false;
    cursor_ = cursor;
    if (emissionPoses_)
        for (int32_t i = 0; i < capacity_; ++i)
            if (!r.pose(emissionPoses_[i])) return false;
    return true;
}

bool qx_ParticleSystem::load(SaveChunkReader& in) {
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    if (!in.readChunk(&begin, &end) || !loadHead(begin, end)) return false;
    for (int32_t i = 0; i < capacity_; ++i) {
        if (!in.readChunk(&begin, &end)) return false;
        Reader r(begin, end);
        Particle& p = particles_[i];
        bool alive = false;
        int32_t index = 0;
        if (!r.flag(alive) || !r.flag(p.started) || !r.flag(p.keepPosition) || !r.flag(p.stopped) ||
            !r.varInt(index) || !r.vector(p.velocity) || !r.f32(p.life) || !r.vector(p.position) ||
            !r.varInt(p.userValue))
            return false;
        // A living particle knows its own slot; a slot never filled may
        // carry any index.
        if (alive && index != i) return false;
        p.index = i;
        p.holdCount = 0;
        if (alive && p.owner != this) {
            weakRef();
            p.owner = this;
        } else if (!alive) {
            p.releaseOwner();
        }
        p.alive = alive;
    }
    if (!in.readSync()) return false;
    uint8_t bytes[24];
    if (orientations_)
        for (int32_t i = 0; i < capacity_; ++i) {
            if (!in.read(bytes, 24)) return false;
            Reader r(bytes, bytes + 24);
            OrientationRecord& o = orientations_[i];
            r.f32(o.spinX);
            r.f32(o.spinZ);
            r.f32(o.q.x);
            r.f32(o.q.y);
            r.f32(o.q.z);
            r.f32(o.q.w);
        }
    uint8_t matrix[36];
    if (!in.read(matrix, 36)) return false;
    Reader r(matrix, matrix + 36);
    for (float& m : matrix_.m) r.f32(m);
    return true;
}
