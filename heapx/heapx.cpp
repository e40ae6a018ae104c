#include "heapx.h"

#include <cstdlib>

extern "C" {

void* krell_alloc(std::size_t size) {
    // A request of 0 bytes still yields a distinct block, as operator new needs.
    return std::malloc(size ? size : 1);
}

void krell_free(void* block) { std::free(block); }
}
