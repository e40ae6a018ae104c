#include "engine/wire/idp_recycle.h"

#include <algorithm>
#include <bit>
#include <new>
#include <sanitizer/asan_interface.h>
#include <vector>

namespace {
// Powers of two from 32 bytes to 8 KB, the largest datagram. Each class
// keeps up to 64 KB of blocks: a packet's statuses, which live until it is
// acknowledged, come back a whole frame's worth at a time.
constexpr int kSmallestShift = 5, kClasses = 9;
constexpr std::size_t kKeptBytes = 64 * 1024;

// The smallest class whose blocks hold `size` bytes; kClasses past the largest.
int sizeClass(std::size_t size) {
    if (size <= (std::size_t(1) << kSmallestShift)) return 0;
    return std::min(int(std::bit_width(size - 1)) - kSmallestShift, kClasses);
}

// Taking a block reads only this list, not the block, which may long have
// left the cache: the new object's stores do not wait for it.
// A buffer released after the thread's list is gone (by a thread_local or
// static object destroyed later) goes straight back to the allocator.
struct Kept {
    std::vector<void*> blocks[kClasses];
    bool gone = false;
    ~Kept() {
        gone = true;
        for (int c = 0; c < kClasses; ++c) {
            for (void* b : blocks[c]) {
                ASAN_UNPOISON_MEMORY_REGION(b, std::size_t(1) << (kSmallestShift + c));
                ::operator delete(b);
            }
            blocks[c].clear();
        }
    }
};
thread_local Kept kept;
} // namespace

void* idp_takeBlock(std::size_t size) {
    int c = sizeClass(size);
    if (c == kClasses) return ::operator new(size);
    if (kept.gone || kept.blocks[c].empty()) return ::operator new(std::size_t(1) << (kSmallestShift + c));
    auto& list = kept.blocks[c];
    void* b = list.back();
    list.pop_back();
    ASAN_UNPOISON_MEMORY_REGION(b, std::size_t(1) << (kSmallestShift + c));
    return b;
}

void idp_giveBlock(void* block, std::size_t size) noexcept {
    if (!block) return;
    int c = sizeClass(size);
    auto& list = kept.blocks[c == kClasses ? 0 : c];
    if (c == kClasses || kept.gone || list.size() >= (kKeptBytes >> (kSmallestShift + c))) {
        ::operator delete(block);
        return;
    }
    if (list.capacity() == 0) list.reserve(kKeptBytes >> (kSmallestShift + c));
    // A kept block is off limits until it is taken again, so that the
    // sanitizer build still catches a use of a released buffer.
    ASAN_POISON_MEMORY_REGION(block, std::size_t(1) << (kSmallestShift + c));
    list.push_back(block);
}
