#pragma once
// A read cursor over a mesh entry held in memory: every read is checked
// against what remains, and a failed read sticks, so a reader can check
// once after a run of reads.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/runtime/generic_io.h"
#include "engine/scene/entry_bytes.h"

class MeshBytes {
public:
    explicit MeshBytes(const std::vector<uint8_t>& bytes) : data_(bytes.data()), size_(bytes.size()) {}
    MeshBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    size_t remaining() const { return size_ - at_; }
    size_t position() const { return at_; }
    void seek(size_t at) {
        if (at > size_) ok_ = false;
        else at_ = at;
    }
    // False (and failed from then on) when fewer than `bytes` remain.
    bool need(size_t bytes) {
        if (!ok_ || bytes > remaining()) ok_ = false;
        return ok_;
    }
    // Whether `count` records of `size` bytes each can still be there.
    bool fits(uint64_t count, size_t size) const { return ok_ && count <= remaining() / (size ? size : 1); }
    const uint8_t* take(size_t bytes) {
        if (!need(bytes)) return nullptr;
        const uint8_t* p = data_ + at_;
        at_ += bytes;
        return p;
    }
    uint32_t u32() {
        const uint8_t* p = take(4);
        return p ? loadU32(p) : 0;
    }
    uint16_t u16() {
        const uint8_t* p = take(2);
        return p ? loadU16(p) : 0;
    }
    float f32() {
        const uint8_t* p = take(4);
        return p ? loadF32(p) : 0.0f;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};
