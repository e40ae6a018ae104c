#include "engine/wire/idp_handshake.h"

#include <cstring>

#include "engine/wire/idp_connection.h"

namespace idp_open {

void writeRequest(uint8_t out[kSize], const idp_Digest* password) {
    std::memset(out, 0, kSize);
    writeU16(out, kProtocolVersion);
    writeU16(out + 2, uint16_t(kRequestOpen | (password ? kRequestPassword : 0)));
    if (password) std::memcpy(out + 4, password->bytes, 8);
}

bool writeReply(const uint8_t request[kSize], int connections, int limit, const idp_Digest* password,
                uint8_t reply[kSize]) {
    std::memset(reply, 0, kSize);
    writeU16(reply, kProtocolVersion);
    uint16_t asked = flags(request);
    if (!(asked & kRequestOpen)) return false;
    uint16_t answer = 0;
    bool accepted = true;
    if (connections >= limit) {
        answer |= kFull;
        accepted = false;
    }
    if (password && !((asked & kRequestPassword) && std::memcmp(request + 4, password->bytes, 8) == 0)) {
        answer |= kBadPassword;
        accepted = false;
    }
    if (readU16(request) != kProtocolVersion) {
        writeU16(reply + 2, uint16_t(answer | kBadVersion));
        return false;
    }
    if (accepted) answer |= kAccepted;
    writeU16(reply + 2, answer);
    return accepted;
}

uint32_t refusal(const uint8_t reply[kSize]) {
    uint16_t f = flags(reply);
    if (f & kAccepted) return 0;
    if (f & kFull) return idp_ConnStatus::SERVER_FULL;
    if (f & kBadPassword) return idp_ConnStatus::BAD_PASSWORD;
    if (f & kBadVersion) return idp_ConnStatus::BAD_VERSION + (readU16(reply) & 0xFF);
    return idp_ConnStatus::REFUSED;
}

}  // namespace idp_open
