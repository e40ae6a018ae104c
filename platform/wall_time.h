#pragma once
// Calendar time.
#include <cstdint>

namespace plat {

// Whole seconds since 1970-01-01 UTC, cut to 32 bits.
uint32_t secondsSince1970();

}  // namespace plat
