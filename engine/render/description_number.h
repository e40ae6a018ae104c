#pragma once
// A description file's number as a whole number: truncated toward zero, and 0
// for NaN or a number outside int32_t's range, where the conversion is not
// defined.
#include <cstdint>

inline int32_t wholeNumber(float v) {
    if (!(v == v) || v >= 2147483647.0f || v <= -2147483648.0f) return 0;
    return int32_t(v);
}
