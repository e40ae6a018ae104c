#pragma once
// The open request and open reply that both transports speak: 12 bytes of
// protocol version and flags (u16, network order) and an 8-byte field (the
// request's password digest, the reply's cookie).
#include <cstdint>

#include "engine/wire/idp_digest.h"

namespace idp_open {

constexpr int kSize = 12;
constexpr uint16_t kProtocolVersion = 0;
// Request flags.
constexpr uint16_t kRequestOpen = 0x0001;
constexpr uint16_t kRequestPassword = 0x0002;
// Reply flags.
constexpr uint16_t kAccepted = 0x0001;
constexpr uint16_t kFull = 0x0002;
constexpr uint16_t kBadPassword = 0x0004;
constexpr uint16_t kBadVersion = 0x0008;

inline uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline void writeU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline uint16_t flags(const uint8_t* message) { return readU16(message + 2); }

// A client's request, with the digest when it has a password.
void writeRequest(uint8_t out[kSize], const idp_Digest* password);

// The server's answer to `request`, the 8-byte field left zero: whether it
// is accepted depends on the connection count against the limit, the
// password and the protocol version. True when accepted.
bool writeReply(const uint8_t request[kSize], int connections, int limit, const idp_Digest* password,
                uint8_t reply[kSize]);

// The status word a refusing reply leaves a client connection in; 0 for an
// accepting reply.
uint32_t refusal(const uint8_t reply[kSize]);

}  // namespace idp_open
