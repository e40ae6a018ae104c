#include "tvx/framework/bit_stream.h"

#include "engine/wire/shared/varint.h"

namespace {

std::uint32_t lowMask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

void putValue(std::uint8_t*& p, int& offset, std::uint32_t v, int n) {
    while (n > 0) {
        const int take = n < 8 - offset ? n : 8 - offset;
        const std::uint32_t mask = lowMask(take) << offset;
        *p = std::uint8_t((*p & ~mask) | ((v << offset) & mask));
        v = take >= 32 ? 0 : v >> take;
        n -= take;
        offset += take;
        if (offset == 8) {
            ++p;
            offset = 0;
        }
    }
}

std::uint32_t takeValue(const std::uint8_t*& p, int& offset, int n) {
    std::uint32_t v = 0;
    for (int done = 0; done < n;) {
        const int take = n - done < 8 - offset ? n - done : 8 - offset;
        v |= ((std::uint32_t(*p) >> offset) & lowMask(take)) << done;
        done += take;
        offset += take;
        if (offset == 8) {
            ++p;
            offset = 0;
        }
    }
    return v;
}

// Whether `bits` bits from the position lie before the end.
bool fits(const std::uint8_t* p, int offset, std::int64_t bits, const std::uint8_t* end) {
    if (p > end) return false;
    const std::int64_t bytes = (offset + bits + 7) / 8;
    return bytes <= end - p;
}

}  // namespace

void writeBits(std::uint8_t** cursor, const std::uint32_t* values, int n, int count, int* bitOffset) {
    for (int i = 0; i < count; ++i) putValue(*cursor, *bitOffset, values[i], n);
}

bool readBits(const std::uint8_t** cursor, std::uint32_t* out, int n, int count, bool signExtend, int* bitOffset,
              const std::uint8_t* end) {
    if (n < 1 || n > 32 || count < 0 || !fits(*cursor, *bitOffset, std::int64_t(n) * count, end)) return false;
    const std::uint8_t* p = *cursor;
    int offset = *bitOffset;
    for (int i = 0; i < count; ++i) {
        std::uint32_t v = takeValue(p, offset, n);
        if (signExtend && n >= 2 && n < 32 && (v >> (n - 1)) & 1u) v |= ~lowMask(n);
        out[i] = v;
    }
    *cursor = p;
    *bitOffset = offset;
    return true;
}

void writeBitBytes(std::uint8_t** cursor, const std::uint8_t* bytes, int count, int bitOffset) {
    for (int i = 0; i < count; ++i) putValue(*cursor, bitOffset, bytes[i], 8);
}

bool readBitBytes(std::uint8_t* out, int count, const std::uint8_t** cursor, int bitOffset,
                  const std::uint8_t* end) {
    if (count < 0 || !fits(*cursor, bitOffset, std::int64_t(count) * 8, end)) return false;
    const std::uint8_t* p = *cursor;
    for (int i = 0; i < count; ++i) out[i] = std::uint8_t(takeValue(p, bitOffset, 8));
    *cursor = p;
    return true;
}

void writeBitVarUint(std::uint8_t** cursor, std::uint32_t value, int bitOffset) {
    std::uint8_t bytes[kVarint32MaxBytes];
    std::uint8_t* p = bytes;
    writeVarint32(&p, value);
    writeBitBytes(cursor, bytes, int(p - bytes), bitOffset);
}

bool readBitVarUint(std::uint32_t* out, const std::uint8_t** cursor, int bitOffset, const std::uint8_t* end) {
    std::uint8_t bytes[kVarint32MaxBytes];
    const std::uint8_t* p = *cursor;
    for (int i = 0; i < kVarint32MaxBytes; ++i) {
        if (!readBitBytes(&bytes[i], 1, &p, bitOffset, end)) return false;
        if (bytes[i] & 0x80) continue;
        const std::uint8_t* b = bytes;
        std::uint32_t v;
        if (!readVarint32(&b, bytes + i + 1, v)) return false;
        *out = v;
        *cursor = p;
        return true;
    }
    return false;
}

void writeBitVarInt(std::uint8_t** cursor, std::int32_t value, int bitOffset) {
    writeBitVarUint(cursor, foldSigned32(value), bitOffset);
}

bool readBitVarInt(std::int32_t* out, const std::uint8_t** cursor, int bitOffset, const std::uint8_t* end) {
    std::uint32_t u;
    if (!readBitVarUint(&u, cursor, bitOffset, end)) return false;
    *out = unfoldSigned32(u);
    return true;
}
