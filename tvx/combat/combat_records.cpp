/*
 * Writes single values into a save chunk and reads them back, low byte first whatever the
 * machine's own byte order. Floats and doubles travel as their bit patterns, so they come back bit
 * for bit, and the fixed-size numbers go through one pair of 32-bit helpers. The readers pass a
 * short read up as false at once, leaving the chunk part-read. Fields carry no tags, so they must
 * be read in the order they were written.
 */
#include "tvx/combat/combat_records.h"

#include <cstring>

namespace combat_records {

namespace {

// 0x11223344 goes out as 44 33 22 11.
void write32(SaveChunkWriter& out, uint32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
    out.write(b, 4);
}

bool read32(SaveChunkReader& in, uint32_t& v) {
    uint8_t b[4];
    if (!in.read(b, 4)) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(b[i]) << (8 * i);
    return true;
}

}  // namespace

void writeFloat(SaveChunkWriter& out, float value) {
    uint32_t v;
    std::memcpy(&v, &value, 4);
    write32(out, v);
}

// The low half goes first, so the two words form one little-endian 64-bit value; readDouble joins
// them in the same order.
void writeDouble(SaveChunkWriter& out, double value) {
    uint64_t v;
    std::memcpy(&v, &value, 8);
    write32(out, uint32_t(v));
    write32(out, uint32_t(v >> 32));
}

void writeByte(SaveChunkWriter& out, uint8_t value) { out.write(&value, 1); }

// Seven bits a byte, low bits first, with the top bit set while more follow: a length of 300
// becomes AC 02. The loop runs at least once, so an empty name is the single byte 0. The length is
// not checked here, and readName refuses one over kMaxName.
void writeName(SaveChunkWriter& out, const std::string& name) {
    uint32_t n = uint32_t(name.size());
    do {
        uint8_t byte = uint8_t(n & 0x7F);
        n >>= 7;
        if (n) byte |= 0x80;
        out.write(&byte, 1);
    } while (n);
    if (!name.empty()) out.write(name.data(), int32_t(name.size()));
}

void writePose(SaveChunkWriter& out, const JointPose& pose) {
    for (float f : {pose.q.x, pose.q.y, pose.q.z, pose.q.w, pose.position.x, pose.position.y, pose.position.z,
                    pose.weight})
        writeFloat(out, f);
    write32(out, uint32_t(pose.event));
    write32(out, pose.flags);
}

bool readFloat(SaveChunkReader& in, float& value) {
    uint32_t v;
    if (!read32(in, v)) return false;
    std::memcpy(&value, &v, 4);
    return true;
}

bool readDouble(SaveChunkReader& in, double& value) {
    uint32_t lo, hi;
    if (!read32(in, lo) || !read32(in, hi)) return false;
    const uint64_t v = uint64_t(lo) | (uint64_t(hi) << 32);
    std::memcpy(&value, &v, 8);
    return true;
}

bool readByte(SaveChunkReader& in, uint8_t& value) { return in.read(&value, 1); }

bool readSigned(SaveChunkReader& in, int32_t& value) {
    uint32_t u = 0;
    // Shifts 0 to 28 allow five bytes; a fifth that still announces another is refused.
    for (int shift = 0; shift < 35; shift += 7) {
        uint8_t byte;
        if (!in.read(&byte, 1)) return false;
        u |= uint32_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            // The low bit is the sign: 4 gives 2, and 5 gives ~2, which is -3.
            value = (u & 1u) ? int32_t(~(u >> 1)) : int32_t(u >> 1);
            return true;
        }
    }
    return false;
}

bool readName(SaveChunkReader& in, std::string& name) {
    uint32_t n = 0;
    for (int shift = 0;; shift += 7) {
        uint8_t byte;
        if (shift > 28 || !in.read(&byte, 1)) return false;
        n |= uint32_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) break;
    }
    // Tested before the string is sized, so a damaged length cannot ask for a huge allocation.
    if (n > kMaxName || int64_t(n) > in.remaining()) return false;
    name.assign(n, '\0');
    return n == 0 || in.read(name.data(), int32_t(n));
}

bool readPose(SaveChunkReader& in, JointPose& pose) {
    uint32_t event, flags;
    // The order must match writePose. The chain stops at the first short read, by when earlier
    // fields of the pose may already be overwritten; event and flags are stored only once both
    // have arrived.
    return readFloat(in, pose.q.x) && readFloat(in, pose.q.y) && readFloat(in, pose.q.z) && readFloat(in, pose.q.w) &&
           readFloat(in, pose.position.x) && readFloat(in, pose.position.y) && readFloat(in, pose.position.z) &&
           readFloat(in, pose.weight) && read32(in, event) && read32(in, flags) &&
           ((pose.event = int32_t(event)), (pose.flags = flags), true);
}

}  // namespace combat_records
