#include "engine/wire/wire_packet_cursor.h"

#include "engine/wire/shared/varint.h"

namespace wire {

bool PacketReader::varint64(uint64_t& value) {
    if (!ok_ || !readVarint64(&p_, end_, value)) return fail();
    return true;
}

bool PacketReader::varint32(uint32_t& value) {
    if (!ok_ || !readVarint32(&p_, end_, value)) return fail();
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

} // namespace wire
