#include "tvx/effects/effect_bytes.h"

#include <bit>
#include <cmath>
#include <limits>

#include "vorn2/runtime.h"

namespace effectbytes {

namespace {

void putWord(char** cursor, std::uint64_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) *(*cursor)++ = char(std::uint8_t(value >> (8 * b)));
}

bool getWord(const char** cursor, const char* end, std::uint64_t& value, int bytes) {
    if (!cursor || !*cursor || end - *cursor < bytes) return false;
    value = 0;
    for (int b = 0; b < bytes; ++b) value |= std::uint64_t(std::uint8_t((*cursor)[b])) << (8 * b);
    *cursor += bytes;
    return true;
}

}  // namespace

void putU8(char** cursor, std::uint8_t value) { *(*cursor)++ = char(value); }
void putF32(char** cursor, float value) { putWord(cursor, std::bit_cast<std::uint32_t>(value), 4); }
void putF64(char** cursor, double value) { putWord(cursor, std::bit_cast<std::uint64_t>(value), 8); }

bool getU8(const char** cursor, const char* end, std::uint8_t& value) {
    std::uint64_t v = 0;
    if (!getWord(cursor, end, v, 1)) return false;
    value = std::uint8_t(v);
    return true;
}

bool getF32(const char** cursor, const char* end, float& value) {
    std::uint64_t v = 0;
    if (!getWord(cursor, end, v, 4)) return false;
    value = std::bit_cast<float>(std::uint32_t(v));
    return true;
}

bool getF64(const char** cursor, const char* end, double& value) {
    std::uint64_t v = 0;
    if (!getWord(cursor, end, v, 8)) return false;
    value = std::bit_cast<double>(v);
    return true;
}

std::int32_t boundedInteger(float value, std::int32_t low, std::int32_t high, const char* key) {
    if (std::isnan(value)) {
        slog("^1%s: not a number, 0 taken", key);
        return low > 0 ? low : (high < 0 ? high : 0);
    }
    const double t = std::trunc(double(value));
    if (t < double(low)) {
        slog("^1%s: %g is below %d, cut to it", key, double(value), low);
        return low;
    }
    if (t > double(high)) {
        slog("^1%s: %g is above %d, cut to it", key, double(value), high);
        return high;
    }
    return std::int32_t(t);
}

std::int32_t secondsToMilliseconds(float seconds, const char* key) {
    // The product in single precision, as the description value is.
    const float ms = seconds * 1000.0f;
    return boundedInteger(ms, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), key);
}

}  // namespace effectbytes
