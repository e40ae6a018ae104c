/*
 * Carries a player's positions and commands from their owner to its copies as a newest-first list
 * in a 256-cell ring. On the owner's side record fills the list, diff weighs a sent queue against
 * the current one and serialize writes it. On the copy's side unserialize decodes a record, merge
 * joins it to the held list and next hands entries out by sequence. An acknowledged queue trims
 * the owner's list through acknowledge. Sequences step by one between neighbours, which lets the
 * wire carry only the newest one. The two length functions must match their writers byte for byte.
 */
#include "tvx/players/controller/move_command_queue.h"

#include <cmath>
#include <cstring>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/bit_stream.h"
#include "tvx/framework/vector_quantiser.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/packed_vector.h"
#include "tvx/rules/replication/replicated_state.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
// The greatest value three bytes hold, and one a float represents exactly.
constexpr float kAimScale = 16777215.0f;  // 2^24 - 1

// Components on the 1/8 grid: the newest position absolute, the rest (and
// the eye position) as differences.
const VectorQuantiser& absoluteQuantiser() {
    static const VectorQuantiser q(9, 12, 19, true);
    return q;
}
const VectorQuantiser& deltaQuantiser() {
    static const VectorQuantiser q(7, 9, 13, true);
    return q;
}

// Re-mapped into [0, scale] as the framework's remap does it (in double
// precision, from the far end), clamped and truncated; a value that is not
// a number codes as 0.
uint32_t angleCode(float angle, float low, float span, float scale) {
    // For a yaw of π, t is 0.5 and r is 127.5, which truncates to code 127. Reading that back
    // gives about 3.129, so a decoded angle can lie up to one step below the original.
    const float high = low + span;
    const double t = (double(angle) - high) / (double(low) - high);
    const float r = float(scale + t * (0.0 - scale));
    // Written as a negated test so that NaN lands here too; converting NaN to an integer is
    // undefined.
    if (!(r > 0.0f)) return 0u;
    return r < scale ? uint32_t(r) : uint32_t(scale);
}

double distance(const vec3& a, const vec3& b) {
    // Bit-identical vectors count as equal even when they hold infinities or NaN, where the
    // subtraction below would yield NaN.
    if (std::memcmp(&a, &b, sizeof a) == 0) return 0.0;
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool inRange(float v) { return std::isfinite(v) && std::fabs(v) <= MoveCommandQueue::kMaxCoordinate; }
bool inRange(const vec3& v) { return inRange(v.x) && inRange(v.y) && inRange(v.z); }

// The difference to the command one newer, in single precision as the
// reader adds it back.
vec3 delta(const vec3& older, const vec3& newer) {
    const float x = older.x - newer.x, y = older.y - newer.y, z = older.z - newer.z;
    return {x, y, z};
}
vec3 added(const vec3& d, const vec3& newer) {
    const float x = d.x + newer.x, y = d.y + newer.y, z = d.z + newer.z;
    return {x, y, z};
}

uint16_t stampOf(u_Time base, u_Time now) {
    // Milliseconds since the base, rounded to the nearest and kept modulo 65536: 70 seconds gives
    // 70000 and so a stamp of 4464. The step through int64_t makes the wrap well defined, as a
    // double outside the 16-bit range may not be converted directly.
    const double t = double(u_Time_diff(now, base)) * gameClock().secondsPerTick;
    return uint16_t(int64_t(std::floor(t * 1000.0 + 0.5)));
}

}  // namespace

// The cast back to 16 bits keeps the result right across a wrap: stamp 10 minus 65530 gives 16.
uint16_t moveStampDelta(const MoveCommandQueue& queue, uint16_t earlier) { return uint16_t(queue.stamp - earlier); }

void wrapAngle2Pi(float& angle) {
    const double twoPi = double(kTwoPi);
    // fmod keeps the sign of its dividend, so a turn is added first; -1 becomes about 5.283. This
    // expects angles no lower than one turn below 0.
    angle = float(std::fmod(double(angle) + twoPi, twoPi));
}

uint32_t MoveCommandQueue::yawByte(float yaw) { return angleCode(yaw, 0.0f, kTwoPi, 255.0f); }
// A level pitch of 0 lies midway and codes as 127, which reads back as about -0.006.
uint32_t MoveCommandQueue::pitchByte(float pitch) { return angleCode(pitch, -kHalfPi, kPi, 255.0f); }

MoveCommandQueue::MoveCommandQueue() {
    baseTime = latestTime = gameClock().sample();
    reset();
}

MoveCommandQueue::MoveCommandQueue(const MoveCommandQueue& other) { *this = other; }

MoveCommandQueue& MoveCommandQueue::operator=(const MoveCommandQueue& other) {
    if (this == &other) return *this;
    assign(other);
    // This is the one field that assign leaves alone, so copying a queue and assigning to one
    // differ in how the next merge behaves.
    fresh = other.fresh;
    return *this;
}

void MoveCommandQueue::copyList(const MoveCommandQueue& other) {
    // The copy is laid out from cell 0 whatever the source's head was. Only cells in use are read,
    // as the others may never have been set. Callers exclude self-copy, because moving the head
    // would lose the list.
    head_ = 0;
    count_ = other.count_;
    for (int i = 0; i < count_; ++i) ring_[i] = other.at(i);
}

void MoveCommandQueue::assign(const MoveCommandQueue& other) {
    if (this == &other) return;
    copyList(other);
    viewYaw = other.viewYaw;
    viewPitch = other.viewPitch;
    aimYaw = other.aimYaw;
    aimPitch = other.aimPitch;
    eyePosition = other.eyePosition;
    baseTime = other.baseTime;
    latestTime = other.latestTime;
    stamp = other.stamp;
    clockStarted = other.clockStarted;
    receivedMs = other.receivedMs;
    consumeSequence = other.consumeSequence;
    // serialize decides by this value whether to write the aim, so a copy has to carry it to
    // produce the same record.
    cachedAimDiff = other.cachedAimDiff;
}

void MoveCommandQueue::reset() {
    head_ = 0;
    // One neutral entry stays in the list, because newest() and oldest() rely on there being at
    // least one.
    count_ = 1;
    ring_[0] = MoveCommand{};
    consumeSequence = 0;
    fresh = true;
    viewYaw = viewPitch = aimYaw = aimPitch = 0;
    eyePosition.setZero();
    stamp = 0;
    resetClock();
    cachedAimDiff = 0;
}

void MoveCommandQueue::resetClock() {
    baseTime = latestTime = gameClock().sample();
    // The next record received then sets baseTime to its own arrival and counts receivedMs from 0.
    clockStarted = false;
    receivedMs = 0;
}

bool MoveCommandQueue::isIdle() const {
    const MoveCommand& c = newest();
    return count_ == 1 && c.vector.x == 0 && c.vector.y == 0 && c.vector.z == 0 && c.kind == 0 && c.sequence == 0;
}

void MoveCommandQueue::pushNewest(const MoveCommand& c) {
    // A full list gives up its oldest entry. The head is a uint8_t, so stepping back from 0 lands
    // on 255, the last of the 256 cells.
    if (count_ == kMaxCommands) --count_;
    --head_;
    ++count_;
    ring_[head_] = c;
}

void MoveCommandQueue::record(const vec3& vector, int32_t kind) { record(vector, kind, gameClock().sample()); }

void MoveCommandQueue::record(const vec3& vector, int32_t kind, u_Time now) {
    latestTime = now;
    stamp = stampOf(baseTime, now);
    MoveCommand& n = cell(0);
    // A plain position update is overwritten in place and keeps its sequence, while a pending
    // command is never overwritten. With newest {kind 0, sequence 4}, recording kind 6 turns that
    // entry into the command; recording a position after it adds sequence 5.
    if (n.kind == 0) {
        n.vector = vector;
        n.kind = kind;
        return;
    }
    pushNewest({vector, kind, uint8_t(n.sequence + 1)});
}

int32_t MoveCommandQueue::next(vec3& out) {
    // consumeSequence is the next sequence due, so when the one before it is the newest there is
    // nothing left. A fresh queue has merged nothing yet.
    if (fresh || uint8_t(consumeSequence - 1) == newest().sequence) {
        out = newest().vector;
        return 0;
    }
    for (int i = 0; i < count_; ++i) {
        const MoveCommand c = at(i);
        if (c.sequence != consumeSequence) continue;
        out = c.vector;
        // A position update is handed out again until it is replaced.
        if (i != 0 || c.kind != 0) ++consumeSequence;
        // Drops the entry handed out and all older ones, while entry 0 stays so the list is not
        // emptied. With 7, 6, 5 held and 5 due, the first call leaves 7, 6 and the second leaves
        // 7.
        if (i != 0) count_ = i;
        return c.kind;
    }
    // The sequence due is not in the list, so consumption restarts at the oldest entry held. This
    // call hands out nothing and leaves `out` as it was.
    consumeSequence = oldest().sequence;
    return 0;
}

void MoveCommandQueue::acknowledge(const MoveCommandQueue& acknowledged) {
    // With the peer's aim equal to ours the mark is cleared, and the next diff measures the aim
    // afresh.
    if (stateDistance(acknowledged) == 0) cachedAimDiff = 0;
    // Looks for the newest real command the peer holds. Position updates prove nothing here, since
    // the owner may have overwritten one under the same sequence.
    int held = -1;
    for (int i = 0; i < acknowledged.count_ && held < 0; ++i)
        if (acknowledged.at(i).kind != 0) held = i;
    if (held < 0) return;
    const uint8_t sequence = acknowledged.at(held).sequence;
    for (int i = 0; i < count_; ++i) {
        if (at(i).sequence != sequence) continue;
        // The newest entry cannot be dropped, so an acknowledged command there becomes a plain
        // position update under the next sequence, which record may then overwrite. Further back,
        // the command and everything older go: with 9, 8, 7 held and 8 acknowledged, only 9 stays.
        if (i == 0) {
            MoveCommand& n = cell(0);
            n.kind = 0;
            ++n.sequence;
            count_ = 1;
        } else {
            count_ = i;
        }
        return;
    }
}

double MoveCommandQueue::stateDistance(const MoveCommandQueue& other) const {
    // The eye position weighs a tenth of the angles: an eye 1 unit away and a yaw 0.2 off give
    // 0.3.
    return 0.1 * distance(eyePosition, other.eyePosition) + std::fabs(double(aimYaw) - other.aimYaw) +
           std::fabs(double(aimPitch) - other.aimPitch);
}

double MoveCommandQueue::diff(MoveCommandQueue& current) const {
    // A stamp 250 ms or more ahead of the sent one counts as a change by itself, so a player
    // standing still is still sent now and then. The 16-bit subtraction holds across a wrap.
    double s = uint16_t(current.stamp - stamp) >= 250 ? kListChange : 0.0;
    // View angles are compared as wire codes, so a turn too small to alter the byte sent adds
    // nothing.
    s += std::fabs(double(yawByte(viewYaw)) - yawByte(current.viewYaw));
    s += std::fabs(double(pitchByte(viewPitch)) - pitchByte(current.viewPitch));
    s += distance(newest().vector, current.newest().vector);
    if (count_ != current.count_) {
        // Assigned, not added: a changed list weighs the same however far the position moved.
        s = kListChange;
    } else {
        for (int i = 0; i < count_; ++i)
            if (at(i).sequence != current.at(i).sequence) {
                s = kListChange;
                break;
            }
    }
    if (newest().kind != current.newest().kind) s = kListChange;
    // The aim difference is cached in the current state: it stays marked
    // as changed from the first difference to a sent version until an
    // acknowledged version carries the same aim, and is added only while
    // something else changed too. Replication depends on this exactly.
    if (current.cachedAimDiff == 0) {
        const double c = stateDistance(current);
        current.cachedAimDiff = c;
        return s + c;
    }
    return s == 0 ? 0.0 : s + current.cachedAimDiff;
}

// ---- wire record

int MoveCommandQueue::serializeLength() const {
    const bool aim = cachedAimDiff != 0;
    // Six bytes for count, stamp, two view angles and newest sequence, and six more for two 3-byte
    // aim angles. The extra bit below is the aim flag.
    int bytes = 6 + (aim ? 6 : 0);
    int bits = absoluteQuantiser().encodedBits(newest().vector) + 1;
    for (int i = 0; i < count_; ++i) bytes += replica::varintBytes(replica::folded(at(i).kind));
    vec3 read = newest().vector;
    for (int i = 1; i < count_; ++i) {
        const vec3 d = delta(at(i).vector, read);
        bits += deltaQuantiser().encodedBits(d);
        read = added(d, read);
    }
    if (aim) bits += deltaQuantiser().encodedBits(delta(eyePosition, newest().vector));
    return bytes + (bits + 7) / 8;
}

void MoveCommandQueue::serialize(uint8_t** cursor) const {
    uint8_t* c = *cursor;
    const bool aim = cachedAimDiff != 0;
    *c++ = uint8_t(count_);
    *c++ = uint8_t(stamp >> 8);
    *c++ = uint8_t(stamp);
    *c++ = uint8_t(yawByte(viewYaw));
    *c++ = uint8_t(pitchByte(viewPitch));
    *c++ = newest().sequence;
    // The kinds come before the bit stream, so each starts on a whole byte.
    for (int i = 0; i < count_; ++i) {
        char* v = reinterpret_cast<char*>(c);
        replica::putVarint(&v, replica::folded(at(i).kind));
        c = reinterpret_cast<uint8_t*>(v);
    }
    int offset = 0;
    absoluteQuantiser().write(newest().vector, &c, &offset);
    // Each difference is taken from the position the reader will have made
    // of the one before, so that rounding off the grid does not add up
    // along the list.
    vec3 read = newest().vector;
    for (int i = 1; i < count_; ++i) {
        const vec3 d = delta(at(i).vector, read);
        deltaQuantiser().write(d, &c, &offset);
        read = added(d, read);
    }
    const uint32_t flag = aim ? 1u : 0u;
    writeBits(&c, &flag, 1, 1, &offset);
    if (aim) deltaQuantiser().write(delta(eyePosition, newest().vector), &c, &offset);
    // Every bit before is written; the bit writers keep the rest of the last
    // byte as the buffer held it, and the padding is 0.
    if (offset) *c++ &= uint8_t((1u << offset) - 1u);
    if (aim) {
        const uint32_t yaw = angleCode(aimYaw, 0.0f, kTwoPi, kAimScale);
        const uint32_t pitch = angleCode(aimPitch, -kHalfPi, kPi, kAimScale);
        // The aim codes go out low byte first, unlike the stamp, whose high byte leads;
        // unserialize reads both the same way.
        for (uint32_t v : {yaw, pitch}) {
            *c++ = uint8_t(v);
            *c++ = uint8_t(v >> 8);
            *c++ = uint8_t(v >> 16);
        }
    }
    *cursor = c;
}

bool MoveCommandQueue::unserialize(const uint8_t** cursor, const uint8_t* end) {
    return unserialize(cursor, end, gameClock().sample());
}

// The whole record is read and checked before any of it is taken.
bool MoveCommandQueue::unserialize(const uint8_t** cursor, const uint8_t* end, u_Time now) {
    const uint8_t* c = *cursor;
    if (!c || end - c < 6 || c[0] == 0) return false;
    // The count is a single byte, so it cannot exceed the 255 cells of the local list.
    const int n = c[0];
    const uint16_t newStamp = uint16_t(c[1] << 8 | c[2]);
    const uint8_t yaw = c[3], pitch = c[4];
    MoveCommand list[kMaxCommands];
    list[0].sequence = c[5];
    c += 6;
    for (int i = 0; i < n; ++i) {
        // Only the newest sequence is on the wire and the older ones count down from it modulo
        // 256: newest 1 with three entries gives 1, 0, 255.
        if (i) list[i].sequence = uint8_t(list[i - 1].sequence - 1);
        int32_t kind;
        const char* at = reinterpret_cast<const char*>(c);
        if (!readSignedVarint32(&at, reinterpret_cast<const char*>(end), kind) || kind < 0 || kind > kMaxKind)
            return false;
        list[i].kind = kind;
        c = reinterpret_cast<const uint8_t*>(at);
    }
    int offset = 0;
    if (!absoluteQuantiser().read(list[0].vector, &c, &offset, end) || !inRange(list[0].vector)) return false;
    for (int i = 1; i < n; ++i) {
        vec3 d;
        if (!deltaQuantiser().read(d, &c, &offset, end)) return false;
        // The same single-precision addition as in serialize; any other rounding would drift from
        // the positions the writer assumed.
        list[i].vector = added(d, list[i - 1].vector);
        if (!inRange(list[i].vector)) return false;
    }
    uint32_t flag = 0;
    if (!readBits(&c, &flag, 1, 1, false, &offset, end)) return false;
    vec3 eyeDelta{0, 0, 0};
    if (flag && !deltaQuantiser().read(eyeDelta, &c, &offset, end)) return false;
    // A partly used byte is padded out, and the aim angles begin at the next whole byte.
    if (offset) ++c;
    uint32_t aim[2] = {0, 0};
    if (flag) {
        if (end - c < 6) return false;
        for (uint32_t& v : aim) {
            v = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16;
            c += 3;
        }
    }

    if (!clockStarted) {
        clockStarted = true;
        baseTime = now;
        receivedMs = 0;
    } else {
        // Adds the 16-bit step between stamps, so the total runs on past a wrap: from 65530 to 14
        // adds 20.
        receivedMs += uint16_t(newStamp - stamp);
    }
    stamp = newStamp;
    latestTime = now;
    viewYaw = float(yaw) / 255.0f * kTwoPi;
    viewPitch = -kHalfPi + float(pitch) / 255.0f * kPi;
    // After this the record's newest command is the newest here, which the eye position below is
    // relative to.
    merge(list, n);
    if (flag) {
        const vec3 eye = added(eyeDelta, newest().vector);
        if (!inRange(eye)) return false;
        eyePosition = eye;
        aimYaw = float(aim[0]) / kAimScale * kTwoPi;
        aimPitch = -kHalfPi + float(aim[1]) / kAimScale * kPi;
    }
    *cursor = c;
    return true;
}

void MoveCommandQueue::merge(const MoveCommand* received, int count) {
    if (count <= 0) return;
    if (count > kMaxCommands) count = kMaxCommands;
    if (fresh) {
        fresh = false;
        head_ = 0;
        count_ = count;
        for (int i = 0; i < count; ++i) ring_[i] = received[i];
        // Consumption starts at the oldest command received, so none in the first record is
        // skipped.
        consumeSequence = received[count - 1].sequence;
        return;
    }
    // `walked` counts the received entries newer than our newest. Holding 5 and receiving 7, 6, 5
    // gives 2: entry 5 is refreshed, then 6 and 7 are added. Receiving 7, 6 also appends, as 6
    // follows 5, but 9, 8 replaces the list.
    const uint8_t held = newest().sequence;
    int walked = 0;
    while (walked < count && received[walked].sequence != held) ++walked;
    // Commands that neither overlap ours nor follow on from them come from
    // a peer that skipped some: they replace the list, so that its
    // sequences stay one apart and no two entries share one.
    if (walked == count && received[count - 1].sequence != uint8_t(held + 1)) {
        head_ = 0;
        count_ = count;
        for (int i = 0; i < count; ++i) ring_[i] = received[i];
        consumeSequence = received[count - 1].sequence;
        return;
    }
    // A refreshed position update, or a command whose kind was set later.
    if (walked < count) cell(0) = received[walked];
    // Goes from the oldest new entry to the newest, so that received[0] ends up at the head.
    for (int i = walked - 1; i >= 0; --i) pushNewest(received[i]);
}

// ---- save record

int MoveCommandQueue::saveSerializeLength() const {
    // The 54 fixed bytes are seven floats, three doubles, the clock flag and the consume sequence.
    int n = 54 + varUintSize(stamp) + varUintSize(receivedMs) + varUintSize(uint32_t(count_));
    for (int i = 0; i < count_; ++i)
        n += 1 + packedVectorSize(at(i).vector) + replica::varintBytes(replica::folded(at(i).kind));
    return n;
}

void MoveCommandQueue::saveSerialize(char** cursor) const {
    const replica::SaveClock clock;
    for (float f : {viewYaw, viewPitch, aimYaw, aimPitch, eyePosition.x, eyePosition.y, eyePosition.z})
        writeFloat(cursor, f);
    // Times are saved as ages, and the reader turns them back into times on its own clock.
    writeDouble(cursor, clock.age(baseTime));
    writeDouble(cursor, clock.age(latestTime));
    writeVarUint(cursor, stamp);
    *(*cursor)++ = clockStarted ? 1 : 0;
    writeVarUint(cursor, receivedMs);
    writeVarUint(cursor, uint32_t(count_));
    for (int i = 0; i < count_; ++i) {
        const MoveCommand& c = at(i);
        *cursor = reinterpret_cast<char*>(writePackedVector(c.vector, reinterpret_cast<uint8_t*>(*cursor)));
        writeSignedVarint32(cursor, c.kind);
        *(*cursor)++ = char(c.sequence);
    }
    *(*cursor)++ = char(consumeSequence);
    writeDouble(cursor, cachedAimDiff);
}

// Most fields are read straight into the queue, so after a failure it holds a mixture and should
// be discarded. `fresh` is not in the record and keeps its value.
bool MoveCommandQueue::saveUnserialize(const char** cursor, const char* end) {
    const replica::SaveClock clock;
    float* floats[] = {&viewYaw, &viewPitch, &aimYaw, &aimPitch, &eyePosition.x, &eyePosition.y, &eyePosition.z};
    for (float* f : floats)
        if (!readFloat(cursor, end, *f)) return false;
    double base, latest;
    uint32_t savedStamp, count;
    uint8_t started;
    if (!readDouble(cursor, end, base) || !readDouble(cursor, end, latest) || !readVarUint(cursor, end, savedStamp) ||
        !readU8(cursor, end, started) || !readVarUint(cursor, end, receivedMs) || !readVarUint(cursor, end, count))
        return false;
    baseTime = clock.stamp(base);
    latestTime = clock.stamp(latest);
    stamp = uint16_t(savedStamp);
    clockStarted = started != 0;
    // The list is never empty, and holds no more than the wire can carry.
    if (count == 0 || count > uint32_t(kMaxCommands)) return false;
    // The entries gather here first, so the ring is replaced only once the whole list has passed
    // its checks.
    MoveCommand list[kMaxCommands];
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* at = reinterpret_cast<const uint8_t*>(*cursor);
        if (!readPackedVector(list[i].vector, &at, reinterpret_cast<const uint8_t*>(end))) return false;
        *cursor = reinterpret_cast<const char*>(at);
        if (!readSignedVarint32(cursor, end, list[i].kind) || !readU8(cursor, end, list[i].sequence)) return false;
        if (list[i].kind < 0 || list[i].kind > kMaxKind || !inRange(list[i].vector)) return false;
        // Sequences step by one, as every list the queue holds does.
        if (i && list[i].sequence != uint8_t(list[i - 1].sequence - 1)) return false;
    }
    head_ = 0;
    count_ = int(count);
    for (int i = 0; i < count_; ++i) ring_[i] = list[i];
    return readU8(cursor, end, consumeSequence) && readDouble(cursor, end, cachedAimDiff);
}
