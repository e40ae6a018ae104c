#include "tvx/models/packed_vector.h"

#include <bit>
#include <cmath>

#include "tvx/framework/bit_stream.h"

namespace {

constexpr int kSizes[4] = {1, 6, 7, 13};
constexpr int kWidths[4] = {0, 15, 18, 0};

bool inside(const vec3& v, float low, float high) {
    return v.x >= low && v.x <= high && v.y >= low && v.y <= high && v.z >= low && v.z <= high;
}

bool onGrid(float c) {
    const float g = c * 8.0f;
    return g == std::trunc(g);
}

int modeOf(const vec3& v) {
    if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) return 0;
    if (!onGrid(v.x) || !onGrid(v.y) || !onGrid(v.z)) return 3;
    if (inside(v, -2048.0f, 2047.875f)) return 1;
    if (inside(v, -16384.0f, 16383.875f)) return 2;
    return 3;
}

void putFloat(std::uint8_t* p, float f) {
    const std::uint32_t u = std::bit_cast<std::uint32_t>(f);
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(u >> (8 * i));
}

float getFloat(const std::uint8_t* p) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= std::uint32_t(p[i]) << (8 * i);
    return std::bit_cast<float>(u);
}

}  // namespace

int packedVectorSize(const vec3& v) { return kSizes[modeOf(v)]; }

std::uint8_t* writePackedVector(const vec3& v, std::uint8_t* cursor) {
    const int mode = modeOf(v);
    cursor[0] = std::uint8_t(mode);
    if (mode == 1 || mode == 2) {
        // Exact: the components lie on the grid and inside the range.
        const std::uint32_t fields[3] = {std::uint32_t(std::int32_t(v.x * 8.0f)), std::uint32_t(std::int32_t(v.y * 8.0f)),
                                         std::uint32_t(std::int32_t(v.z * 8.0f))};
        std::uint8_t* p = cursor;
        int offset = 2;
        writeBits(&p, fields, kWidths[mode], 3, &offset);
    } else if (mode == 3) {
        putFloat(cursor + 1, v.x);
        putFloat(cursor + 5, v.y);
        putFloat(cursor + 9, v.z);
    }
    return cursor + kSizes[mode];
}

bool readPackedVector(vec3& v, const std::uint8_t** cursor, const std::uint8_t* end) {
    const std::uint8_t* p = *cursor;
    if (p >= end) return false;
    const int mode = p[0] & 3;
    if (end - p < kSizes[mode]) return false;
    if (mode == 0) {
        v.set(0, 0, 0);
    } else if (mode == 3) {
        v.set(getFloat(p + 1), getFloat(p + 5), getFloat(p + 9));
    } else {
        std::uint32_t fields[3];
        const std::uint8_t* q = p;
        int offset = 2;
        // The form's bytes were checked above; its last byte bounds the read.
        readBits(&q, fields, kWidths[mode], 3, true, &offset, p + kSizes[mode]);
        v.set(float(std::int32_t(fields[0])) * 0.125f, float(std::int32_t(fields[1])) * 0.125f,
              float(std::int32_t(fields[2])) * 0.125f);
    }
    *cursor = p + kSizes[mode];
    return true;
}
