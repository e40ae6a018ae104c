#pragma once
// The status word of observers and transport connections: the state in the
// high half, bit 31 set when the low half holds a socket-style error code.
#include <cstdint>

using wire_ObserverStatus = uint32_t;

namespace wire_status {
constexpr uint32_t UNCONNECTED = 0x01000000;
constexpr uint32_t CONNECTING = 0x02000000;
constexpr uint32_t VALIDATING = 0x02010000;
constexpr uint32_t CHALLENGE_WAIT = 0x02020000;
constexpr uint32_t OK = 0x04000000;
constexpr uint32_t FAILING = 0x08000000;
constexpr uint32_t DISCONNECTING = 0x10000000;
constexpr uint32_t DISCONNECTED = 0x20000000;
constexpr uint32_t CANNED = 0x40000000;
constexpr uint32_t INVALID = 0x80000000;
constexpr uint32_t ERROR_BIT = 0x80000000;

// Bit groups tested on a status word.
constexpr uint32_t CONNECTED = 0x0C000000;      // OK or FAILING
constexpr uint32_t READABLE = 0x1E000000;       // connecting .. disconnecting
constexpr uint32_t SENDABLE = 0x0E000000;       // connecting, OK or failing
constexpr uint32_t ANY_CONNECTING = 0x02000000;
constexpr uint32_t CLOSING = 0xF0000000;        // disconnecting or worse

constexpr uint32_t ABORTED = 0xC0002745;        // 10053, canned bits
constexpr uint32_t BAD_CONNECTION = 0xC0002726; // 10022
constexpr uint32_t NO_MEANING = 0xA0002726;     // 10022, disconnected bits
constexpr uint32_t CANNED_NO_MEANING = 0xC0002746; // 10054
constexpr uint32_t ALREADY_CONNECTED = 0xA0002748; // 10056
constexpr uint32_t GOODBYE_TIMED_OUT = 0xA0002745; // 10053

inline uint32_t state(uint32_t s) { return s & 0xFFFF0000u; }
inline int errorCode(uint32_t s) { return (s & ERROR_BIT) ? static_cast<int>(s & 0xFFFF) : 0; }
inline uint32_t withError(uint32_t stateBits, int code) {
    return stateBits | (static_cast<uint32_t>(code) & 0xFFFF) | ERROR_BIT;
}
// The name the state printer gives a status word, "[Unknown status]" for
// the challenge wait and error words.
const char* name(uint32_t s);
} // namespace wire_status
