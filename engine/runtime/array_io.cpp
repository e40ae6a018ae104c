/*
 * Keeps a heap block with one position shared by reading and writing. Reads end at the used size,
 * while a write may pass it and raises it. Only reserve makes the block larger, and a write that
 * it refuses changes nothing. Seeking may leave the position beyond both the used size and the
 * capacity, so reads and writes each check it again before touching the block.
 */
#include "engine/runtime/array_io.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "vorn2/runtime.h"

ArrayIO::ArrayIO(bool writable, int32_t capacity) : writable_(writable) {
    reserve(std::max<int32_t>(capacity, 16));
}

ArrayIO::ArrayIO(const ArrayIO& other) : GenericIO(other), writable_(true) { assign(other); }

ArrayIO& ArrayIO::operator=(const ArrayIO& other) {
    if (this != &other) assign(other);
    return *this;
}

ArrayIO::~ArrayIO() { std::free(data_); }

void ArrayIO::assign(const ArrayIO& other) {
    // The old block goes before the copy is made, so the caller must rule out self-assignment. If
    // reserve fails, the stream stays empty.
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    position_ = 0;
    used_ = 0;
    if (!reserve(other.capacity_)) return;
    if (other.capacity_ > 0) std::memcpy(data_, other.data_, size_t(other.capacity_));
    position_ = other.position_;
    used_ = other.used_;
}

// Sets the capacity to at least `needed` bytes; newly gained bytes are zero
// so that nothing of the heap's past shows through a gap left by a seek.
bool ArrayIO::reserve(int64_t needed) {
    if (needed <= capacity_) return true;
    if (needed > INT32_MAX) {
        slog("^1memory stream of %lld bytes is beyond the stream limit", static_cast<long long>(needed));
        return false;
    }
    // The result is held apart because a failed realloc leaves the old block valid and data_ must
    // still point to it.
    void* grown = std::realloc(data_, size_t(needed));
    if (!grown) {
        slog("^1out of memory growing a memory stream to %lld bytes", static_cast<long long>(needed));
        return false;
    }
    data_ = static_cast<uint8_t*>(grown);
    // Needs the old capacity_, so it comes before the update.
    std::memset(data_ + capacity_, 0, size_t(needed - capacity_));
    capacity_ = int32_t(needed);
    return true;
}

bool ArrayIO::read(void* buffer, int32_t size, int32_t* countRead) {
    // Negative after a seek past the used size, which counts as nothing to read. With 10 bytes
    // used, position 8 and size 4, it copies 2 and returns false.
    int32_t n = std::min(used_ - position_, size);
    if (n <= 0) {
        if (countRead) *countRead = 0;
        return false;
    }
    std::memcpy(buffer, data_ + position_, size_t(n));
    position_ += n;
    if (countRead) *countRead = n;
    return n == size;
}

void ArrayIO::write(const void* buffer, int32_t size) {
    if (size <= 0 || !writable_) return;
    int64_t end = int64_t(position_) + size;
    if (end > capacity_) {
        // A write ending at byte 100 asks for 128.
        int64_t grown = 1;
        while (grown < end) grown <<= 1;
        // The last power of two below 2^31 cannot be reached; fall back to
        // exactly what the write needs.
        if (grown > INT32_MAX) grown = end;
        if (!reserve(grown)) return;
    }
    std::memcpy(data_ + position_, buffer, size_t(size));
    position_ = int32_t(end);
    if (position_ > used_) used_ = position_;
}

int ArrayIO::Seek(int32_t offset, int origin) {
    int64_t pos = position_;
    switch (origin) {
        case 0: pos = offset; break;
        case 1: pos = int64_t(position_) + offset; break;
        case 2: pos = int64_t(used_) + offset; break;
        default: break;
    }
    position_ = int32_t(std::clamp<int64_t>(pos, 0, INT32_MAX));
    return 0;
}

void ArrayIO::truncate(int32_t n) {
    if (n < 0) n = 0;
    if (n < used_) used_ = n;
    if (position_ > used_) position_ = used_;
}
