#pragma once
// Shadow volumes are made in the frame arena at their alignment and never
// destroyed: the arena's reset at the frame's end takes them all.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "engine/render/frame_arena.h"

// Null (the arena has said so in the log) when the frame's memory is used up.
template <class Volume, class... Args>
Volume* newFrameVolume(Args&&... args) {
    constexpr size_t kAlign = alignof(Volume);
    auto* raw = static_cast<uint8_t*>(frameArena.take(sizeof(Volume) + kAlign));
    if (!raw) return nullptr;
    void* at = raw + (kAlign - reinterpret_cast<uintptr_t>(raw) % kAlign) % kAlign;
    return new (at) Volume(std::forward<Args>(args)...);
}
