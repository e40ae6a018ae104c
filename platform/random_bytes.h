#pragma once
// Unpredictable bytes from the operating system, for secrets such as a
// login challenge; never from a seeded generator.
#include <cstddef>

namespace plat {

// Fills `size` bytes; false when the system has none to give (the buffer is
// then zeroed).
bool randomBytes(void* buffer, size_t size);

}  // namespace plat
