/*
 * Leases power-of-two blocks of one memory range to numbered buffers and takes them back by age.
 * alloc only fills a table entry; acquire finds a block when drawPointer, update, lock or unlock
 * first needs one, and acquireAt gets it from the ring of its size or by splitting a block one
 * size up. Entry and block point at each other, so ending a lease has to clear both links, which
 * disown does. Reuse is decided by the frame stamps that newFrame advances.
 */
#include "engine/render/vertex_buffer_heap.h"

#include <cstring>
#include <new>

#include "vorn2/runtime.h"

// With the defaults smallestOrder_ is 20 - 13 + 1 = 8, so levels_[0] is for 256-byte blocks and
// levels_[12] for the 1 MB ones. Only the top level starts with blocks; smaller ones come from
// splitting.
r_VARHeap::r_VARHeap(uint8_t* base, uint32_t topBlocks, uint32_t largestOrder, uint32_t levels)
    : largestOrder_(largestOrder),
      smallestOrder_(largestOrder - levels + 1),
      levelCount_(levels),
      levels_(new r_VARLevel[levels]),
      base_(base) {
    for (uint32_t i = 0; i < levels; ++i) {
        levels_[i].heap = this;
        levels_[i].order = smallestOrder_ + i;
        levels_[i].smaller = i > 0 ? &levels_[i - 1] : nullptr;
        levels_[i].larger = i + 1 < levels ? &levels_[i + 1] : nullptr;
    }
    r_VARLevel& topLevel = levels_[levels - 1];
    for (uint32_t i = 0; i < topBlocks; ++i) {
        r_VARBlock* b = new r_VARBlock;
        b->memory = base_ + size_t(i) * (size_t(1) << largestOrder_);
        b->level = &topLevel;
        insertAfterHead(b);
        top_.push_back(b);
    }
}

r_VARHeap::~r_VARHeap() {
    setCapacity(0);
    for (r_VARBlock* b : top_) delete b;
    delete[] levels_;
}

void r_VARHeap::newFrame() {
    // Stamp 0 marks a block as never used, so when the counter wraps to it all leases are dropped
    // and the old stamps with them.
    if (++stamp_ == 0) evictAll();
}

void r_VARHeap::setCapacity(uint32_t handles) {
    // Blocks hold pointers into entries_, and evicting writes null through them, so this must come
    // before the table is deleted.
    evictAll();
    for (uint32_t h = 1; h <= capacity_; ++h)
        if (entries_[h - 1].ownsSource) delete[] entries_[h - 1].source;
    delete[] entries_;
    entries_ = handles ? new (std::nothrow) Entry[handles] : nullptr;
    capacity_ = entries_ ? handles : 0;
    nextHandle_ = 1;
    released_.clear();
}

r_VARHeap::Entry* r_VARHeap::entry(uint32_t handle) const {
    if (handle == 0 || handle > capacity_ || !entries_[handle - 1].live) return nullptr;
    return &entries_[handle - 1];
}

uint32_t r_VARHeap::alloc(uint32_t size, const void* data, bool keepCopy) {
    if (size > largestSize()) {
        slog("^1vertex buffer of %u bytes refused: the largest block holds %u", size, largestSize());
        return 0;
    }
    uint32_t handle;
    if (!released_.empty()) {
        handle = released_.back();
        released_.pop_back();
    } else if (nextHandle_ <= capacity_) {
        handle = nextHandle_++;
    } else {
        return 0;
    }
    Entry& e = entries_[handle - 1];
    e = Entry{};
    e.live = true;
    e.size = size;
    if (data && keepCopy) {
        e.source = new (std::nothrow) uint8_t[size ? size : 1];
        if (e.source) {
            std::memcpy(e.source, data, size);
            e.ownsSource = true;
        }
    } else if (data) {
        // The caller's memory, read when the buffer is rebuilt; never freed.
        e.source = static_cast<uint8_t*>(const_cast<void*>(data));
    }
    return handle;
}

void r_VARHeap::free(uint32_t handle) {
    Entry* e = entry(handle);
    if (!e) return;
    if (e->block) releaseBlock(e->block);
    if (e->ownsSource) delete[] e->source;
    *e = Entry{};
    released_.push_back(handle);
}

// A buffer with a source but no block only has its source refreshed; the next draw leases a block
// and fills it. Without a source the block is the sole place for the data, so one is leased at
// once.
void r_VARHeap::update(uint32_t handle, const void* data) {
    Entry* e = entry(handle);
    if (!e || !data) return;
    if (e->source && e->source != data) std::memcpy(e->source, data, e->size);
    if (e->block) {
        std::memcpy(e->block->memory, data, e->size);
        touch(e->block);
    } else if (!e->source) {
        if (r_VARBlock* b = acquire(*e)) std::memcpy(b->memory, data, e->size);
    }
}

// Answers the source when there is one, so writes reach the block only through unlock with
// modified set. Otherwise the pointer is the block's own memory and unlock has nothing to copy.
void* r_VARHeap::lock(uint32_t handle) {
    Entry* e = entry(handle);
    if (!e) return nullptr;
    if (e->block) touch(e->block);
    if (e->source) return e->source;
    if (e->block) return e->block->memory;
    r_VARBlock* b = acquire(*e);
    return b ? b->memory : nullptr;
}

void r_VARHeap::unlock(uint32_t handle, bool modified) {
    Entry* e = entry(handle);
    if (!e || !e->source || !modified) return;
    r_VARBlock* b = e->block ? e->block : acquire(*e);
    if (b) std::memcpy(b->memory, e->source, e->size);
}

void* r_VARHeap::drawPointer(uint32_t handle) {
    Entry* e = entry(handle);
    if (!e) return nullptr;
    if (e->block) {
        touch(e->block);
        return e->block->memory;
    }
    r_VARBlock* b = acquire(*e);
    if (!b) return nullptr;
    if (e->source) std::memcpy(b->memory, e->source, e->size);
    return b->memory;
}

void r_VARHeap::evictAll() {
    for (r_VARBlock* b : top_) {
        destroyHalves(b);
        disown(b);
        b->stamp = 0;
    }
}

const uint8_t* r_VARHeap::leasedMemory(uint32_t handle) const {
    Entry* e = entry(handle);
    return e && e->block ? e->block->memory : nullptr;
}

uint32_t r_VARHeap::leasedSize(uint32_t handle) const {
    Entry* e = entry(handle);
    return e && e->block ? 1u << e->block->level->order : 0;
}

// With the default orders, 5000 bytes give k = 13, an 8192-byte block, and 100 bytes give 7,
// raised to 8.
r_VARBlock* r_VARHeap::acquire(Entry& e) {
    uint32_t k = 1;
    while (k < 32 && (uint64_t(1) << k) < e.size) ++k;
    if (k < smallestOrder_) k = smallestOrder_;
    if (k > largestOrder_) return nullptr;
    return acquireAt(levels_[k - smallestOrder_], &e.block);
}

r_VARBlock* r_VARHeap::acquireAt(r_VARLevel& level, r_VARBlock** owner) {
    r_VARBlock* c = level.head ? level.head->next : nullptr;
    // In frame 10 a block last used in frame 8 may be taken at once (10 - 8 = 2), while one from
    // frame 9 makes a split be tried first.
    if (!c || stamp_ - c->stamp < 2) {
        // Split a larger block rather than take one that may still be read.
        if (level.larger) {
            if (r_VARBlock* parent = acquireAt(*level.larger, nullptr)) {
                const size_t half = size_t(1) << level.order;
                r_VARBlock* upper = new r_VARBlock;
                upper->memory = parent->memory + half;
                upper->level = &level;
                upper->parent = parent;
                insertAfterHead(upper);
                r_VARBlock* lower = new r_VARBlock;
                lower->memory = parent->memory;
                lower->level = &level;
                lower->parent = parent;
                insertAfterHead(lower);
                parent->lower = lower;
                parent->upper = upper;
            }
        }
        // Read again, because taking the parent may have destroyed the block c pointed to together
        // with the parent's old halves.
        c = level.head ? level.head->next : nullptr;
    }
    if (!c || c->stamp == stamp_) return nullptr;
    if (c->lower) destroyHalves(c);
    // Clears the former lessee's link, so that its next draw leases anew instead of using memory
    // that now belongs to another buffer.
    disown(c);
    c->owner = owner;
    if (owner) *owner = c;
    touch(c);
    return c;
}

// Makes b and the blocks it was split from the most recently used of their levels, so that a
// parent never looks older than a half in use. A block already stamped this frame ends the walk,
// since its ancestors were stamped with it.
void r_VARHeap::touch(r_VARBlock* b) {
    for (; b && b->stamp != stamp_; b = b->parent) {
        r_VARLevel* level = b->level;
        unlink(b);
        insertAfterHead(b);
        level->head = b;
        b->stamp = stamp_;
    }
}

// Makes the block its level's first candidate for reuse. Free halves are not merged here; they go
// when their parent is taken whole.
void r_VARHeap::releaseBlock(r_VARBlock* b) {
    destroyHalves(b);
    disown(b);
    b->stamp = 0;
    r_VARLevel* level = b->level;
    if (level->head == b) {
        level->head = b->prev;  // b is then the head's successor
    } else {
        unlink(b);
        insertAfterHead(b);
    }
}

void r_VARHeap::destroyHalves(r_VARBlock* b) {
    if (b->lower) destroy(b->lower);
    if (b->upper) destroy(b->upper);
    b->lower = b->upper = nullptr;
}

void r_VARHeap::destroy(r_VARBlock* b) {
    unlink(b);
    destroyHalves(b);
    disown(b);
    delete b;
}

void r_VARHeap::disown(r_VARBlock* b) {
    if (b->owner) *b->owner = nullptr;
    b->owner = nullptr;
}

void r_VARHeap::unlink(r_VARBlock* b) {
    r_VARLevel* level = b->level;
    if (b->next == b) {
        level->head = nullptr;
    } else {
        if (level->head == b) level->head = b->prev;
        b->prev->next = b->next;
        b->next->prev = b->prev;
    }
    b->next = b->prev = nullptr;
}

void r_VARHeap::insertAfterHead(r_VARBlock* b) {
    r_VARLevel* level = b->level;
    r_VARBlock* head = level->head;
    if (!head) {
        b->next = b->prev = b;
        level->head = b;
        return;
    }
    b->prev = head;
    b->next = head->next;
    head->next->prev = b;
    head->next = b;
}
