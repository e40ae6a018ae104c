/*
 * Serves reads and writes from one block through a shared cursor that stays between 0 and the
 * size, so a request needs only cutting to the bytes left. A block passed in stays the caller's
 * and must outlive the stream; one allocated here is freed by the destructor.
 */
#include "engine/runtime/buffer_io.h"

#include <algorithm>
#include <cstring>
#include <new>

BufferIO::BufferIO(void* buffer, int32_t size, bool writable)
    : writable_(writable), start_(static_cast<uint8_t*>(buffer)), size_(std::max<int32_t>(size, 0)) {
    if (!start_) {
        start_ = static_cast<uint8_t*>(::operator new(size_t(size_), std::nothrow));
        owns_ = start_ != nullptr;
        // Without a block the size must not promise bytes; Status then gives 9.
        if (!start_) size_ = 0;
    }
}

BufferIO::~BufferIO() {
    if (owns_) ::operator delete(start_);
}

bool BufferIO::read(void* buffer, int32_t size, int32_t* countRead) {
    int32_t n = start_ ? std::min(size_ - cursor_, size) : 0;
    if (n <= 0) {
        if (countRead) *countRead = 0;
        return false;
    }
    std::memcpy(buffer, start_ + cursor_, size_t(n));
    cursor_ += n;
    if (countRead) *countRead = n;
    return n == size;
}

void BufferIO::write(const void* buffer, int32_t size) {
    if (!start_ || size <= 0 || !writable_) return;
    // With size 10 and cursor 8, a write of 4 stores 2 bytes.
    int32_t n = std::min(size_ - cursor_, size);
    if (n <= 0) return;
    std::memcpy(start_ + cursor_, buffer, size_t(n));
    cursor_ += n;
}

int BufferIO::Seek(int32_t offset, int origin) {
    if (!start_) return -1;
    int64_t pos = cursor_;
    switch (origin) {
        case 0: pos = offset; break;
        case 1: pos = int64_t(cursor_) + offset; break;
        case 2: pos = int64_t(size_) + offset; break;
        default: break;
    }
    cursor_ = int32_t(std::clamp<int64_t>(pos, 0, size_));
    return 0;
}
