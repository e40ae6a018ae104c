/*
 * Encodes and decodes whole numbers at seven bits per byte. One template reads both widths and
 * advances a copy of the cursor, so a failed read changes nothing for the caller. The writers
 * check no bounds; the size functions repeat their loops to tell the caller how much room is
 * needed. Signed values are folded to unsigned first and then take the same path.
 */
#include "engine/wire/shared/varint.h"

namespace {

template <class T, int MaxBytes>
bool readVarint(const uint8_t** cursor, const uint8_t* end, T& value) {
    constexpr int kBits = int(sizeof(T) * 8);
    const uint8_t* p = *cursor;
    T result = 0;
    for (int i = 0; i < MaxBytes; ++i) {
        if (p == end) return false;
        uint8_t byte = *p++;
        T group = byte & 0x7F;
        // The fifth byte of a 32-bit value has shift 28, so its group may be at most 0x0F.
        int shift = 7 * i;
        // The last possible byte may only carry the bits that remain.
        if (shift + 7 > kBits && (group >> (kBits - shift)) != 0) return false;
        // The bytes 0xAC 0x02 give 44, then 2 << 7 = 256, together 300.
        result |= group << shift;
        if ((byte & 0x80) == 0) {
            *cursor = p;
            value = result;
            return true;
        }
    }
    return false;
}

}  // namespace

bool readVarint32(const uint8_t** cursor, const uint8_t* end, uint32_t& value) {
    return readVarint<uint32_t, kVarint32MaxBytes>(cursor, end, value);
}

bool readVarint64(const uint8_t** cursor, const uint8_t* end, uint64_t& value) {
    return readVarint<uint64_t, kVarint64MaxBytes>(cursor, end, value);
}

uint8_t* writeVarint32(uint8_t** cursor, uint32_t value) {
    uint8_t* p = *cursor;
    while (value >= 0x80) {
        *p++ = uint8_t(value | 0x80);
        value >>= 7;
    }
    *p++ = uint8_t(value);
    *cursor = p;
    return p;
}

void writeVarint64(uint8_t** cursor, uint64_t value) {
    uint8_t* p = *cursor;
    while (value >= 0x80) {
        *p++ = uint8_t(value | 0x80);
        value >>= 7;
    }
    *p++ = uint8_t(value);
    *cursor = p;
}

int varint32Size(uint32_t value) {
    int n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

int varint64Size(uint64_t value) {
    int n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

uint8_t* writeSignedVarint32(uint8_t** cursor, int32_t value) {
    // Unfolded, -1 would be 0xFFFFFFFF and take five bytes; folded to 1 it takes one.
    return writeVarint32(cursor, foldSigned32(value));
}

int signedVarint32Size(int32_t value) { return varint32Size(foldSigned32(value)); }
