#include "tvx/scene/bit_vector.h"

#include <cstddef>

#include "engine/wire/shared/varint.h"

namespace {

size_t wordsFor(uint32_t bits) { return (size_t(bits) + 31) / 32; }
size_t bytesFor(uint32_t bits) { return (size_t(bits) + 7) / 8; }

}  // namespace

void BitVector::resize(uint32_t n) {
    if (n < count_) {
        // Keep the bits past the count clear.
        for (uint32_t i = n; i < count_ && i / 32 < words_.size(); ++i) words_[i / 32] &= ~(1u << (i % 32));
    }
    words_.resize(wordsFor(n), 0u);
    count_ = n;
}

void BitVector::append(bool bit) {
    if (count_ == UINT32_MAX) return;
    resize(count_ + 1);
    if (bit) set(count_ - 1);
}

void BitVector::set(uint32_t i) {
    if (i < count_) words_[i / 32] |= 1u << (i % 32);
}

void BitVector::clear(uint32_t i) {
    if (i < count_) words_[i / 32] &= ~(1u << (i % 32));
}

int BitVector::serializedLength() const { return varint32Size(count_) + int(bytesFor(count_)); }

void BitVector::serialize(uint8_t** cursor) const {
    writeVarint32(cursor, count_);
    const size_t bytes = bytesFor(count_);
    for (size_t b = 0; b < bytes; ++b) *(*cursor)++ = uint8_t(words_[b / 4] >> (8 * (b % 4)));
}

bool BitVector::unserialize(const uint8_t** cursor, const uint8_t* end) {
    const uint8_t* at = *cursor;
    uint32_t n = 0;
    if (!readVarint32(&at, end, n)) return false;
    const size_t bytes = bytesFor(n);
    if (size_t(end - at) < bytes) return false;
    words_.assign(wordsFor(n), 0u);
    count_ = n;
    for (size_t b = 0; b < bytes; ++b) words_[b / 4] |= uint32_t(at[b]) << (8 * (b % 4));
    if (n % 32) words_.back() &= (1u << (n % 32)) - 1u;
    *cursor = at + bytes;
    return true;
}
