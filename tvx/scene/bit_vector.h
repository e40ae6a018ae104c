#pragma once
// A growable vector of bits, bit i in bit (i mod 32) of word i / 32, with
// its wire and saved form: the bit count as a varint, then the bytes of the
// words in order, least significant first, cut after the last byte needed.
// Bits past the count are always 0, so two peers holding the same bits
// hold the same words.
#include <cstdint>
#include <vector>

class BitVector {
public:
    uint32_t size() const { return count_; }
    // Bits a growing resize adds are 0.
    void resize(uint32_t n);
    void append(bool bit);
    // Bits past the count read as 0, and setting them changes nothing.
    bool test(uint32_t i) const { return i < count_ && (words_[i / 32] >> (i % 32) & 1u) != 0; }
    void set(uint32_t i);
    void clear(uint32_t i);
    bool operator==(const BitVector& other) const { return count_ == other.count_ && words_ == other.words_; }

    int serializedLength() const;
    void serialize(uint8_t** cursor) const;
    // False, the vector unchanged, when the count or the bytes it needs run
    // past the end; the count is checked against the bytes before any
    // storage is made for it.
    bool unserialize(const uint8_t** cursor, const uint8_t* end);

private:
    std::vector<uint32_t> words_;
    uint32_t count_ = 0;
};
