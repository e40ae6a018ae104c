#pragma once
// Message items of the observer protocol and the payloads of the handshake
// messages. A message item is: varint 0 (marker), varint type, varint
// length, payload.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/wire/wire_packet_cursor.h"

namespace wire_msg {
constexpr uint32_t DATA = 1;
constexpr uint32_t HELLO = 2;
constexpr uint32_t GOODBYE = 4;
constexpr uint32_t BANDWIDTH = 0x100;
constexpr uint32_t CANNED = 0x101;
constexpr uint32_t REQUEST_PAUSE = 0x102;
constexpr uint32_t REQUEST_RESUME = 0x103;
constexpr uint32_t REQUEST_RESET = 0x104;
constexpr uint32_t PEER_PAUSED = 0x105;
constexpr uint32_t PEER_RESUMED = 0x106;
constexpr uint32_t PEER_SYNCED = 0x107;
constexpr uint32_t PEER_UNSYNCED = 0x108;
constexpr uint32_t FIRST_GAME_TYPE = 0x109;

constexpr size_t HELLO_SIZE = 240;
constexpr size_t GOODBYE_SIZE = 64;
constexpr size_t BANDWIDTH_SIZE = 8;
constexpr size_t APP_CODE_SIZE = 8;
constexpr size_t GREETING_SIZE = 224;
constexpr const char MAGIC[] = "VeskWire";

std::array<uint8_t, HELLO_SIZE> hello(const std::string& appCode, const std::string& greeting);
// Texts of a received hello; the magic is not examined.
void readHello(const uint8_t* payload, std::string& appCode, std::string& greeting);

std::array<uint8_t, GOODBYE_SIZE> goodbye(const std::string& text);
std::string readGoodbye(const uint8_t* payload);

std::array<uint8_t, BANDWIDTH_SIZE> bandwidth(int32_t incoming, int32_t outgoing);
void readBandwidth(const uint8_t* payload, int32_t& incoming, int32_t& outgoing);

// Whether a received message of this type may have this length: the
// handshake and system messages have fixed sizes, others any.
bool lengthFits(uint32_t type, size_t length);

// Writes a whole item, marker included.
void writeItem(wire::PacketWriter& out, uint32_t type, const uint8_t* data, size_t length);
size_t itemSize(uint32_t type, size_t length);
// Reads type and payload after the marker; false when the payload does not
// fit in what remains.
bool readItem(wire::PacketReader& in, uint32_t& type, const uint8_t*& data, size_t& length);
} // namespace wire_msg
