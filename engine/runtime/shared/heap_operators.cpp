// The library's global allocation operators go to the shared allocator, so
// that an object made by one library may be released by the other.
#include <new>

#include "heapx.h"

void* operator new(std::size_t size) {
    if (void* p = krell_alloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return krell_alloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return krell_alloc(size); }
void operator delete(void* p) noexcept { krell_free(p); }
void operator delete[](void* p) noexcept { krell_free(p); }
void operator delete(void* p, std::size_t) noexcept { krell_free(p); }
void operator delete[](void* p, std::size_t) noexcept { krell_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { krell_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { krell_free(p); }
