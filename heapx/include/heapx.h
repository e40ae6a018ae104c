#pragma once
// The outside allocator both libraries share, so that an object made by one
// library may be released by the other.
#include <cstddef>

#define HEAPX_API __attribute__((visibility("default")))

extern "C" {
HEAPX_API void* krell_alloc(std::size_t size);
HEAPX_API void krell_free(void* block);
}
