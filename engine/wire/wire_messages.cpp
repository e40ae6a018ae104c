/*
 * Packs and unpacks the fixed-size handshake payloads and frames message items. Payload builders
 * start from zeroed arrays, so short texts are padded with zeros, which the readers take as the
 * end of the text. The payload readers get no length, so a caller has to check it with lengthFits
 * first. Items carry a marker, type and length ahead of the payload, and readItem expects the
 * marker to be consumed already.
 */
#include "engine/wire/wire_messages.h"

#include <cstring>

namespace wire_msg {
namespace {
// Text longer than the field is cut. Text that fills it leaves no terminating zero, which
// fieldText allows for.
void copyText(uint8_t* to, size_t room, const std::string& text) {
    std::memcpy(to, text.data(), text.size() < room ? text.size() : room);
}
// The bound is tested before the byte, so a field without a zero is returned whole and nothing
// past it is read.
std::string fieldText(const uint8_t* from, size_t room) {
    size_t n = 0;
    while (n < room && from[n]) ++n;
    return std::string(reinterpret_cast<const char*>(from), n);
}
// Most significant byte first, whatever the machine's own order: 1000 becomes 00 00 03 E8.
void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
uint32_t get32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
} // namespace

// The magic fills bytes 0 to 7, the app code 8 to 15 and the greeting 16 to 239, which makes up
// the 240 bytes.
std::array<uint8_t, HELLO_SIZE> hello(const std::string& appCode, const std::string& greeting) {
    std::array<uint8_t, HELLO_SIZE> out{};
    copyText(out.data(), APP_CODE_SIZE, MAGIC);
    copyText(out.data() + 8, APP_CODE_SIZE, appCode);
    copyText(out.data() + 16, GREETING_SIZE, greeting);
    return out;
}

void readHello(const uint8_t* payload, std::string& appCode, std::string& greeting) {
    appCode = fieldText(payload + 8, APP_CODE_SIZE);
    greeting = fieldText(payload + 16, GREETING_SIZE);
}

std::array<uint8_t, GOODBYE_SIZE> goodbye(const std::string& text) {
    std::array<uint8_t, GOODBYE_SIZE> out{};
    copyText(out.data(), GOODBYE_SIZE, text);
    return out;
}

std::string readGoodbye(const uint8_t* payload) { return fieldText(payload, GOODBYE_SIZE); }

std::array<uint8_t, BANDWIDTH_SIZE> bandwidth(int32_t incoming, int32_t outgoing) {
    std::array<uint8_t, BANDWIDTH_SIZE> out{};
    put32(out.data(), static_cast<uint32_t>(incoming));
    put32(out.data() + 4, static_cast<uint32_t>(outgoing));
    return out;
}

// The casts undo those in bandwidth, so negative values survive: -1 travels as FF FF FF FF.
void readBandwidth(const uint8_t* payload, int32_t& incoming, int32_t& outgoing) {
    incoming = static_cast<int32_t>(get32(payload));
    outgoing = static_cast<int32_t>(get32(payload + 4));
}

// Types 0x101 to 0x108 carry no payload. Data, game messages and unknown types pass with any
// length, so their handlers must check it themselves.
bool lengthFits(uint32_t type, size_t length) {
    switch (type) {
    case HELLO: return length == HELLO_SIZE;
    case GOODBYE: return length == GOODBYE_SIZE;
    case BANDWIDTH: return length == BANDWIDTH_SIZE;
    default:
        if (type >= CANNED && type <= PEER_UNSYNCED) return length == 0;
        return true;
    }
}

void writeItem(wire::PacketWriter& out, uint32_t type, const uint8_t* data, size_t length) {
    out.varint32(0);
    out.varint32(type);
    out.varint32(static_cast<uint32_t>(length));
    if (length) out.bytes(data, length);
}

// Must stay in step with writeItem. The leading 1 is the marker, a varint 0 of one byte.
size_t itemSize(uint32_t type, size_t length) {
    return 1 + wire::varintSize(type) + wire::varintSize(length) + length;
}

// On false, type and length may already have been overwritten, so use the results only after true.
bool readItem(wire::PacketReader& in, uint32_t& type, const uint8_t*& data, size_t& length) {
    uint32_t len;
    if (!in.varint32(type) || !in.varint32(len)) return false;
    length = len;
    return in.bytes(length, data);
}
} // namespace wire_msg
