#pragma once
// A three-class quantiser of 3-vectors on the bit stream: classes 0-2 hold
// whole numbers (or eighths) in the signed range of their width, class 3
// the raw floats. The class goes first in 2 bits, then the three
// components in the class's width; a class of width 0 stands for the zero
// vector. A wire and save format.
#include <cstdint>

#include "tvx/framework/vec3.h"

class VectorQuantiser {
public:
    static constexpr int kRawClass = 3;

    // `eighths` selects the grid: components are multiples of 1/8 rather
    // than whole numbers.
    VectorQuantiser(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2, bool eighths);
    // Widths above 32 are held at 32, the widest field the bit stream has.
    // A class of width 1 holds only 0: its field is read back unsigned.
    void setBits(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2);

    int classify(const vec3& v) const;
    int encodedBits(const vec3& v) const { return 2 + 3 * width(classify(v)); }
    void write(const vec3& v, std::uint8_t** cursor, int* bitOffset) const;
    bool read(vec3& out, const std::uint8_t** cursor, int* bitOffset, const std::uint8_t* end) const;

    int width(int cls) const { return cls == kRawClass ? 32 : int(widths_[cls]); }
    float low(int cls) const { return float(low_[cls]); }
    float high(int cls) const { return float(high_[cls]); }

private:
    std::uint32_t widths_[3];
    // Exact: above 24 bits a float bound rounds outwards (2^28 − 0.125
    // becomes 2^28) and would admit a value the field cannot hold.
    double low_[3], high_[3];
    bool eighths_;
};
