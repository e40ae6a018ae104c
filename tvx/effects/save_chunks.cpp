/*
 * Packs whole numbers and floats into loose bytes over the abstract writer and reader, and passes
 * the chunk, sync and pointer calls of those interfaces on to the engine's saver and loader. The
 * free functions go through write and read alone, so they give the same bytes over a saved game or
 * over memory. Loose bytes carry no tag or length, so values must be read back in the order and
 * with the counts they were written with.
 */
#include "tvx/effects/save_chunks.h"

#include <cstring>

#include "tvx/framework/saved_game.h"
#include "vorn2/wire_saved_game.h"

void writeChunkVarInt(SaveChunkWriter& out, int32_t value) {
    // The sign goes into the lowest bit, so small negative numbers stay short too: 3 becomes 6 and
    // -3 becomes 5. For 100 the result is 200, written as the bytes C8 01.
    uint32_t u = value < 0 ? ~(uint32_t(value) << 1) : uint32_t(value) << 1;
    for (;;) {
        uint8_t byte = uint8_t(u & 0x7Fu);
        u >>= 7;
        if (u) byte |= 0x80u;
        out.write(&byte, 1);
        if (!u) return;
    }
}

int32_t readChunkVarInt(SaveChunkReader& in) {
    uint32_t u = 0;
    for (int shift = 0;; shift += 7) {
        uint8_t byte = 0;
        if (!in.read(&byte, 1)) break;
        // Shifting a 32-bit value by 32 or more is undefined, so bits from the sixth byte on are
        // dropped; the loop still consumes bytes until one has its high bit clear.
        if (shift < 32) u |= uint32_t(byte & 0x7Fu) << shift;
        if (!(byte & 0x80u)) break;
    }
    return (u & 1u) ? int32_t(~(u >> 1)) : int32_t(u >> 1);
}

void writeChunkFloats(SaveChunkWriter& out, const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        const uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
        out.write(bytes, 4);
    }
}

bool readChunkFloats(SaveChunkReader& in, float* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t bytes[4];
        if (!in.read(bytes, 4)) return false;
        const uint32_t bits =
            uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        std::memcpy(&values[i], &bits, sizeof bits);
    }
    return true;
}

void SavedGameChunks::beginChunk() { wire_GameSaver_beginChunk(saved_->saved(), 0); }
void SavedGameChunks::endChunk() { wire_GameSaver_endChunk(saved_->saved(), 0); }
void SavedGameChunks::writeSync() { wire_GameSaver_writeSync(saved_->saved()); }
void SavedGameChunks::write(const void* bytes, int32_t count) { saved_->write(bytes, count); }
void SavedGameChunks::writePointer(wire_Object* object) { wire_GameSaver(*saved_).writePointer(object); }

bool SavedGameChunks::readChunk(const uint8_t** begin, const uint8_t** end) {
    char* b = nullptr;
    const char* e = nullptr;
    // On failure the caller's begin and end stay as they were.
    if (!wire_GameLoader_readChunk_rpchar_crpchar(saved_->saved(), &b, &e) || !b || e < b) return false;
    *begin = reinterpret_cast<const uint8_t*>(b);
    *end = reinterpret_cast<const uint8_t*>(e);
    return true;
}

bool SavedGameChunks::readSync() { return wire_GameLoader_readSync(saved_->saved()); }

bool SavedGameChunks::read(void* bytes, int32_t count) {
    int got = 0;
    // A short read counts as a failure, though the bytes it got may already be in the buffer.
    return saved_->read(bytes, count, &got) && got == count;
}

int64_t SavedGameChunks::remaining() {
    const int64_t left = int64_t(wire_SavedGame_Size_const(saved_->saved())) - wire_SavedGame_Tell(saved_->saved());
    return left > 0 ? left : 0;
}

u_RefPtr<wire_Object> SavedGameChunks::readObjectPointer() { return wire_GameLoader(*saved_).readObjectPointer(); }

int32_t SavedGameChunks::indexOf(wire_Object* object) {
    return object ? wire_GameSaver(*saved_).getIndex(object) : -1;
}

u_RefPtr<wire_Object> SavedGameChunks::objectAt(int32_t index) {
    return index < 0 ? u_RefPtr<wire_Object>() : wire_GameLoader(*saved_).getObject(index);
}
