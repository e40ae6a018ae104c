/*
 * Hands out slices of one static buffer by moving a cursor along it.
 */
#include "engine/render/frame_arena.h"

#include "vorn2/runtime.h"

alignas(16) uint8_t r_FrameArena::storage_[r_FrameArena::kSize];

r_FrameArena frameArena;

void* r_FrameArena::take(size_t bytes) {
    size_t rounded = (bytes + 3) & ~size_t(3);
    // The three largest sizes wrap to 0 when rounded up, which the first test catches.
    if (rounded < bytes || rounded > remaining()) {
        slog("^1frame memory used up: %zu bytes asked, %zu left", bytes, remaining());
        return nullptr;
    }
    void* p = current_;
    current_ += rounded;
    return p;
}

void r_FrameArena::restore(uint8_t* saved) {
    if (saved >= base_ && saved <= current_) current_ = saved;
}
