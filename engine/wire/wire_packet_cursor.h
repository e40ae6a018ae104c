#pragma once
// Bounded byte cursors for the packet layer. Every read is checked against
// the end of the data: a varint cut off by the end, or longer than its type
// allows, fails the reader and leaves it failed.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wire {

class PacketReader {
public:
    PacketReader(const uint8_t* begin, const uint8_t* end) : p_(begin), end_(end) {}

    bool varint64(uint64_t& value);
    bool varint32(uint32_t& value);
    bool byte(uint8_t& value);
    // Hands out a view of the next n bytes and steps over them.
    bool bytes(size_t n, const uint8_t*& view);
    bool skip(size_t n) { const uint8_t* v; return bytes(n, v); }

    const uint8_t* position() const { return p_; }
    const uint8_t* end() const { return end_; }
    size_t remaining() const { return static_cast<size_t>(end_ - p_); }
    bool ok() const { return ok_; }

private:
    bool fail() { ok_ = false; return false; }
    const uint8_t* p_;
    const uint8_t* end_;
    bool ok_ = true;
};

// Items are a few bytes each: short runs are appended byte by byte, without
// a call.
class PacketWriter {
public:
    explicit PacketWriter(std::vector<uint8_t>& out) : out_(out) {}
    void varint64(uint64_t value) {
        while (value >= 0x80) {
            out_.push_back(static_cast<uint8_t>(value | 0x80));
            value >>= 7;
        }
        out_.push_back(static_cast<uint8_t>(value));
    }
    void varint32(uint32_t value) { varint64(value); }
    void byte(uint8_t value) { out_.push_back(value); }
    void bytes(const uint8_t* data, size_t n) {
        if (n > 8) {
            out_.insert(out_.end(), data, data + n);
            return;
        }
        for (size_t i = 0; i < n; ++i) out_.push_back(data[i]);
    }
    size_t size() const { return out_.size(); }
    std::vector<uint8_t>& buffer() { return out_; }

private:
    std::vector<uint8_t>& out_;
};

inline size_t varintSize(uint64_t value) {
    size_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

} // namespace wire
