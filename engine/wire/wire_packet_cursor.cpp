#include "engine/wire/wire_packet_cursor.h"

namespace wire {

bool PacketReader::varint64(uint64_t& value) {
    if (!ok_) return false;
    uint64_t v = 0;
    for (int shift = 0; shift < 70; shift += 7) {
        if (p_ >= end_) return fail();
        uint8_t b = *p_++;
        if (shift == 63 && (b & 0x7E)) return fail();
        v |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            value = v;
            return true;
        }
    }
    return fail();
}

bool PacketReader::varint32(uint32_t& value) {
    uint64_t v;
    if (!varint64(v)) return false;
    if (v > 0xFFFFFFFFu) return fail();
    value = static_cast<uint32_t>(v);
    return true;
}

bool PacketReader::byte(uint8_t& value) {
    if (!ok_ || p_ >= end_) return fail();
    value = *p_++;
    return true;
}

bool PacketReader::bytes(size_t n, const uint8_t*& view) {
    if (!ok_ || n > remaining()) return fail();
    view = p_;
    p_ += n;
    return true;
}

void PacketWriter::varint64(uint64_t value) {
    while (value >= 0x80) {
        out_.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out_.push_back(static_cast<uint8_t>(value));
}

size_t varintSize(uint64_t value) {
    size_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

} // namespace wire
