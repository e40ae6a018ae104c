#include "tvx/rules/messages/buffer_commands.h"

#include <cstring>

#include "engine/wire/shared/varint.h"

uint32_t bufferCommandHead(int32_t command, bool payload) { return uint32_t(command) << 1 | (payload ? 1u : 0u); }

int32_t bufferCommandLength(int32_t command, const uint8_t* payload, int32_t length) {
    const bool with = carriesPayload(payload, length);
    return varint32Size(bufferCommandHead(command, with)) + (with ? length : 0);
}

void writeBufferCommand(uint8_t* out, int32_t command, const uint8_t* payload, int32_t length) {
    const bool with = carriesPayload(payload, length);
    writeVarint32(&out, bufferCommandHead(command, with));
    if (with) std::memcpy(out, payload, size_t(length));
}

bool readBufferCommand(const uint8_t* data, int32_t size, BufferCommand& out) {
    if (!data || size <= 0) return false;
    const uint8_t* at = data;
    uint32_t head = 0;
    if (!readVarint32(&at, data + size, head)) return false;
    if (head >> 31) return false;
    out.command = int32_t(head >> 1);
    out.payload = nullptr;
    out.length = 0;
    if (head & 1) {
        out.payload = at;
        out.length = int32_t(data + size - at);
    }
    return true;
}
