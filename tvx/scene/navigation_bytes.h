#pragma once
// Little-endian reads from an engine stream for the navigation map, which
// fail once the stream runs out and know how many bytes are left, so that
// counts can be checked before anything is sized from them.
#include <cstdint>
#include <cstring>

#include "vorn2/streams.h"

struct NavigationBytes {
    GenericIORef* stream;
    bool ok = true;

    bool read(uint8_t* out, int32_t n) {
        if (!ok || n < 0) return ok = false;
        int32_t got = 0;
        if (n > 0 && (!GenericOI_read(stream, out, n, &got) || got != n)) ok = false;
        return ok;
    }
    int64_t remaining() const { return int64_t(GenericOI_Size(stream)) - int64_t(GenericOI_Tell(stream)); }

    static uint32_t word(const uint8_t* b, int at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    }
    static int32_t integer(const uint8_t* b, int at) { return int32_t(word(b, at)); }
    static float real(const uint8_t* b, int at) {
        const uint32_t v = word(b, at);
        float f;
        std::memcpy(&f, &v, sizeof f);
        return f;
    }
};
