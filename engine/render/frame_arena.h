#pragma once
// The renderer's per-frame scratch memory: 2 MB with one bump cursor, reset
// at each frame start. Users take memory by advancing the cursor and give it
// back by restoring a cursor they saved; nothing is freed one by one.
#include <cstddef>
#include <cstdint>

class r_FrameArena {
public:
    static constexpr size_t kSize = 0x200000;

    // `bytes` rounded up to 4; null with a log line when the frame's memory
    // is used up (the caller then skips its work for this frame).
    void* take(size_t bytes);
    uint8_t* cursor() const { return current_; }
    // Gives back everything taken after `saved`; a cursor from outside the
    // arena is ignored.
    void restore(uint8_t* saved);
    void reset() { current_ = base_; }
    size_t remaining() const { return size_t(end_ - current_); }

private:
    alignas(16) static uint8_t storage_[kSize];
    uint8_t* base_ = storage_;
    uint8_t* end_ = storage_ + kSize;
    uint8_t* current_ = storage_;
};

extern r_FrameArena frameArena;
