#pragma once
// The saved game as particle systems and their owners write and read it:
// length-prefixed chunks, the sync mark, loose bytes and object pointers.
// SavedGameChunks serves it from the engine's saver or loader; tests and the
// fuzz target serve it from bytes in memory.
#include <cstddef>
#include <cstdint>

#include "tvx/framework/object_binding.h"

class wire_Object;
class wire_SavedGame;

class SaveChunkWriter {
public:
    virtual ~SaveChunkWriter() = default;
    virtual void beginChunk() = 0;
    virtual void endChunk() = 0;
    virtual void writeSync() = 0;
    virtual void write(const void* bytes, int32_t count) = 0;
    virtual void writePointer(wire_Object* object) = 0;
    // The index a pointer to the object is written as (-1 for none), for
    // records that hold it inside bytes of their own.
    virtual int32_t indexOf(wire_Object* object) = 0;
};

class SaveChunkReader {
public:
    virtual ~SaveChunkReader() = default;
    // The next chunk's bytes, valid until the next chunk is read.
    virtual bool readChunk(const uint8_t** begin, const uint8_t** end) = 0;
    virtual bool readSync() = 0;
    // True when all count bytes were read.
    virtual bool read(void* bytes, int32_t count) = 0;
    // Bytes left to read; what counts read from the file are checked against.
    virtual int64_t remaining() = 0;
    // Empty for none or for an object that was not loaded.
    virtual u_RefPtr<wire_Object> readObjectPointer() = 0;
    // The object loaded under an index read from such bytes, or none.
    virtual u_RefPtr<wire_Object> objectAt(int32_t index) = 0;
};

// Zigzag varints as loose bytes, one byte at a time; a read stops at the end
// of the data with what it has.
void writeChunkVarInt(SaveChunkWriter& out, int32_t value);
int32_t readChunkVarInt(SaveChunkReader& in);
// Little-endian floats as loose bytes, four each; false when the data ends
// before the last.
void writeChunkFloats(SaveChunkWriter& out, const float* values, size_t count);
bool readChunkFloats(SaveChunkReader& in, float* values, size_t count);

class SavedGameChunks : public SaveChunkWriter, public SaveChunkReader {
public:
    explicit SavedGameChunks(wire_SavedGame* saved) : saved_(saved) {}

    void beginChunk() override;
    void endChunk() override;
    void writeSync() override;
    void write(const void* bytes, int32_t count) override;
    void writePointer(wire_Object* object) override;
    int32_t indexOf(wire_Object* object) override;

    bool readChunk(const uint8_t** begin, const uint8_t** end) override;
    bool readSync() override;
    bool read(void* bytes, int32_t count) override;
    int64_t remaining() override;
    u_RefPtr<wire_Object> readObjectPointer() override;
    u_RefPtr<wire_Object> objectAt(int32_t index) override;

private:
    wire_SavedGame* saved_;
};
