#pragma once
// A saved game in memory, laid out as the engine's: a chunk is its 32-bit
// length and its bytes, a sync mark the 32-bit position it was written at,
// an object pointer the signed varint of its place in `objects` (-1 for
// none). Chunks are read out into a buffer of their own size, so that a
// read past a chunk's end is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tvx/effects/save_chunks.h"

class MemoryChunks : public SaveChunkWriter, public SaveChunkReader {
public:
    MemoryChunks() = default;
    MemoryChunks(const uint8_t* data, size_t size) : bytes(data, data + size) {}

    void beginChunk() override {
        open_.push_back(bytes.size());
        put32(0);
    }
    void endChunk() override {
        const size_t start = open_.back();
        open_.pop_back();
        const uint32_t length = uint32_t(bytes.size() - start - 4);
        for (int b = 0; b < 4; ++b) bytes[start + size_t(b)] = uint8_t(length >> (8 * b));
    }
    void writeSync() override { put32(uint32_t(bytes.size())); }
    void write(const void* data, int32_t count) override {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + count);
    }
    void writePointer(wire_Object* object) override { writeChunkVarInt(*this, indexOf(object)); }
    int32_t indexOf(wire_Object* object) override {
        int32_t index = -1;
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i] == object) index = int32_t(i);
        return object ? index : -1;
    }

    bool readChunk(const uint8_t** begin, const uint8_t** end) override {
        uint32_t length = 0;
        if (!get32(length) || length > bytes.size() - at) return false;
        chunk_.assign(bytes.begin() + long(at), bytes.begin() + long(at + length));
        at += length;
        *begin = chunk_.data();
        *end = chunk_.data() + chunk_.size();
        return true;
    }
    bool readSync() override {
        const size_t mark = at;
        uint32_t value = 0;
        return get32(value) && value == mark;
    }
    bool read(void* data, int32_t count) override {
        if (count < 0 || size_t(count) > bytes.size() - at) {
            at = bytes.size();
            return false;
        }
        std::memcpy(data, bytes.data() + at, size_t(count));
        at += size_t(count);
        return true;
    }
    int64_t remaining() override { return int64_t(bytes.size() - at); }
    u_RefPtr<wire_Object> readObjectPointer() override { return objectAt(readChunkVarInt(*this)); }
    u_RefPtr<wire_Object> objectAt(int32_t index) override {
        if (index < 0 || size_t(index) >= objects.size()) return {};
        return u_RefPtr<wire_Object>(objects[size_t(index)]);
    }

    void rewind() { at = 0; }

    std::vector<uint8_t> bytes;
    size_t at = 0;
    std::vector<wire_Object*> objects;  // what pointers name, by place

private:
    void put32(uint32_t v) {
        for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(v >> (8 * b)));
    }
    bool get32(uint32_t& v) {
        if (bytes.size() - at < 4) return false;
        v = 0;
        for (int b = 0; b < 4; ++b) v |= uint32_t(bytes[at + size_t(b)]) << (8 * b);
        at += 4;
        return true;
    }

    std::vector<size_t> open_;
    std::vector<uint8_t> chunk_;
};
