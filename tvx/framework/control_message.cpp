#include "tvx/framework/control_message.h"

#include <cstring>

namespace {

uint32_t readBig32(const char* p) {
    auto b = [p](int i) { return uint32_t(uint8_t(p[i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

void writeBig32(char* p, uint32_t v) {
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}

}  // namespace

bool readControlMessage(unsigned length, const char* data, ControlMessage& out) {
    if (length < kControlHeaderSize || !data) return false;
    uint32_t n = readBig32(data + 8);
    if (length - kControlHeaderSize != n) return false;
    out.a = int32_t(readBig32(data));
    out.b = int32_t(readBig32(data + 4));
    out.name.assign(data + kControlHeaderSize, n);
    return true;
}

void writeControlMessage(char* out, int32_t a, int32_t b, const char* name, uint32_t n) {
    writeBig32(out, uint32_t(a));
    writeBig32(out + 4, uint32_t(b));
    writeBig32(out + 8, n);
    if (n) std::memcpy(out + kControlHeaderSize, name, n);
}
