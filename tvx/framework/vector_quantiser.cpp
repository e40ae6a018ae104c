#include "tvx/framework/vector_quantiser.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "tvx/framework/bit_stream.h"

VectorQuantiser::VectorQuantiser(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2, bool eighths)
    : eighths_(eighths) {
    setBits(b0, b1, b2);
}

void VectorQuantiser::setBits(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2) {
    const std::uint32_t bits[3] = {b0, b1, b2};
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t b = bits[c] > 32 ? 32 : bits[c];
        widths_[c] = b;
        // A 1-bit field is read back without sign extension: −1 (or
        // −0.125) would come back as 1 (0.125), so such a class holds only
        // the zero vector, as a class of width 0 does.
        if (b <= 1) {
            low_[c] = high_[c] = 0;
        } else if (eighths_) {
            low_[c] = -std::ldexp(1.0, int(b) - 4);
            high_[c] = std::ldexp(1.0, int(b) - 4) - 0.125;
        } else {
            low_[c] = -std::ldexp(1.0, int(b) - 1);
            high_[c] = std::ldexp(1.0, int(b) - 1) - 1.0;
        }
    }
}

int VectorQuantiser::classify(const vec3& v) const {
    const float comps[3] = {v.x, v.y, v.z};
    for (float c : comps) {
        const float g = eighths_ ? c * 8.0f : c;
        // Whole: below 2^23 a float is whole exactly when it survives the
        // round trip through an integer; from there on every finite one is
        // (an infinity counts as whole and fails every range below).
        if (std::fabs(g) < 8388608.0f ? float(std::int32_t(g)) != g : std::isnan(g)) return kRawClass;
    }
    // Every component lies in a class's range exactly when the least and
    // the greatest do.
    const double lo = double(std::fmin(std::fmin(v.x, v.y), v.z));
    const double hi = double(std::fmax(std::fmax(v.x, v.y), v.z));
    for (int cls = 0; cls < 3; ++cls)
        if (lo >= low_[cls] && hi <= high_[cls]) return cls;
    return kRawClass;
}

void VectorQuantiser::write(const vec3& v, std::uint8_t** cursor, int* bitOffset) const {
    const int cls = classify(v);
    const std::uint32_t classBits = std::uint32_t(cls);
    writeBits(cursor, &classBits, 2, 1, bitOffset);
    const int n = width(cls);
    if (n == 0) return;
    const float comps[3] = {v.x, v.y, v.z};
    std::uint32_t values[3];
    for (int i = 0; i < 3; ++i) {
        if (cls == kRawClass) {
            values[i] = std::bit_cast<std::uint32_t>(comps[i]);
        } else {
            // Exact: the component lies on the grid and inside the range.
            const double g = eighths_ ? double(comps[i]) * 8.0 : double(comps[i]);
            values[i] = std::uint32_t(std::int64_t(std::trunc(g)));
        }
    }
    writeBits(cursor, values, n, 3, bitOffset);
}

bool VectorQuantiser::read(vec3& out, const std::uint8_t** cursor, int* bitOffset, const std::uint8_t* end) const {
    const std::uint8_t* p = *cursor;
    int offset = *bitOffset;
    std::uint32_t cls;
    if (!readBits(&p, &cls, 2, 1, false, &offset, end)) return false;
    const int n = width(int(cls));
    std::uint32_t values[3] = {0, 0, 0};
    if (n != 0 && !readBits(&p, values, n, 3, true, &offset, end)) return false;
    float comps[3];
    for (int i = 0; i < 3; ++i) {
        if (n == 0)
            comps[i] = 0;
        else if (int(cls) == kRawClass)
            comps[i] = std::bit_cast<float>(values[i]);
        else
            comps[i] = eighths_ ? float(std::int32_t(values[i])) * 0.125f : float(std::int32_t(values[i]));
    }
    out.set(comps[0], comps[1], comps[2]);
    *cursor = p;
    *bitOffset = offset;
    return true;
}
