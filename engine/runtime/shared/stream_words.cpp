// The little-endian stream helpers of generic_io.h, compiled into both
// libraries: they use only the stream's own operations.
#include "engine/runtime/generic_io.h"

bool readU32(GenericIO& stream, uint32_t& value) {
    uint8_t b[4];
    int32_t got = 0;
    stream.read(b, 4, &got);
    // A short read returns before `value` is assigned, so the caller's variable keeps its earlier
    // contents.
    if (got != 4) return false;
    value = loadU32(b);
    return true;
}

bool readU16(GenericIO& stream, uint16_t& value) {
    uint8_t b[2];
    int32_t got = 0;
    stream.read(b, 2, &got);
    if (got != 2) return false;
    value = loadU16(b);
    return true;
}

bool readU8(GenericIO& stream, uint8_t& value) {
    int32_t got = 0;
    // The byte goes straight into `value`, with no local buffer between.
    stream.read(&value, 1, &got);
    return got == 1;
}

void writeU32(GenericIO& stream, uint32_t value) {
    uint8_t b[4];
    // Storing byte by byte fixes the order whatever the machine's own: 0x01020304 goes out as 04
    // 03 02 01.
    storeU32(b, value);
    stream.write(b, 4);
}

void writeU16(GenericIO& stream, uint16_t value) {
    uint8_t b[2];
    storeU16(b, value);
    stream.write(b, 2);
}

void writeU8(GenericIO& stream, uint8_t value) { stream.write(&value, 1); }
