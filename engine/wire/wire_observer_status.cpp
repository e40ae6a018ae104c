#include "engine/wire/wire_observer_status.h"

namespace wire_status {
const char* name(uint32_t s) {
    switch (state(s)) {
    case UNCONNECTED: return "UNCONNECTED";
    case CONNECTING: return "CONNECTING";
    case VALIDATING: return "VALIDATING";
    case OK: return "OK";
    case FAILING: return "FAILING";
    case DISCONNECTING: return "DISCONNECTING";
    case DISCONNECTED: return "DISCONNECTED";
    case CANNED: return "CANNED";
    case INVALID: return "INVALID";
    default: return "[Unknown status]";
    }
}
} // namespace wire_status
