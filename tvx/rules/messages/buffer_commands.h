#pragma once
// A buffer command: one network buffer holding the varint of command × 2
// (plus 1 when a payload follows), then the payload to the end of the
// buffer.
#include <cstdint>

// Payloads a broadcast takes at most.
constexpr int32_t kMaxBufferSize = 64;
// Commands of this number and above are never run from a command message.
constexpr int32_t kFirstUnexecutedCommand = 1024;

// Whether a payload goes with the command: a pointer and a length above 0.
inline bool carriesPayload(const uint8_t* payload, int32_t length) { return payload && length > 0; }
uint32_t bufferCommandHead(int32_t command, bool payload);
// The bytes a command takes in its buffer.
int32_t bufferCommandLength(int32_t command, const uint8_t* payload, int32_t length);
// Writes exactly bufferCommandLength bytes.
void writeBufferCommand(uint8_t* out, int32_t command, const uint8_t* payload, int32_t length);

struct BufferCommand {
    int32_t command = 0;
    const uint8_t* payload = nullptr;  // into the buffer; null without one
    int32_t length = 0;
};
// False for a head that does not end inside the buffer, takes more than 5
// bytes or names a command of 2^31 or more.
bool readBufferCommand(const uint8_t* data, int32_t size, BufferCommand& out);
