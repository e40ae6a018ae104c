#pragma once
// The engine's one byte-stream interface. Every file, archive entry and
// memory buffer is read and written through it; the game module reaches
// streams by handle through the GenericOI_* exports.
#include <cstdint>

#include "engine/runtime/vorn_obj.h"
#include "vorn2/streams.h"

class GenericIO : public vornOBJ {
public:
    virtual ~GenericIO();
    // Reads up to `size` bytes; stores the number read through `countRead`
    // when it is not null. False on a short read.
    virtual bool read(void* buffer, int32_t size, int32_t* countRead) = 0;
    virtual void write(const void* buffer, int32_t size) = 0;
    virtual int Eof() = 0;
    // 0 when good, otherwise a C runtime error number.
    virtual int Status() = 0;
    virtual int32_t Tell() = 0;
    // Origin 0 from the start, 1 from the current position, 2 from the end.
    virtual int Seek(int32_t offset, int origin) = 0;
    virtual int32_t Size() = 0;
    virtual void Flush();

    // The next byte as 0..255, or -1 at the end of the stream or on a failed
    // read.
    int getc();
    // Reads one line into `buffer` (`size` counts the NUL, at least 1): a
    // line feed ends it and is not stored, carriage returns are dropped, and
    // the rest of a line too long for the buffer stays for the next call.
    char* gets(char* buffer, int size);
    // Writes the text and "\r\n".
    int puts(const char* text);
    int putc(int character);
    // Copies the rest of `source` to this stream in blocks.
    GenericIO& copyFrom(GenericIO& source);

    vornOBJ* handle() { return this; }
    // The handle in the exported functions' type.
    GenericIORef* streamRef() { return static_cast<GenericIORef*>(static_cast<void*>(handle())); }
    static GenericIO* fromHandle(void* handle) {
        return static_cast<GenericIO*>(static_cast<vornOBJ*>(handle));
    }

protected:
    GenericIO() = default;
    GenericIO(const GenericIO&) = default;
    GenericIO& operator=(const GenericIO&) = default;
};

// A caller's record that begins with a 32-bit tag and a 32-bit capacity (its
// own size in bytes), followed by its payload. Reads a stored tag (dropped)
// and total length, then length - 8 payload bytes. A stored length beyond the
// capacity or below 8 moves the stream back to where it was and gives false;
// a payload cut short by the end of the stream gives false.
bool readSizedRecord(void* record, GenericIO& stream);

// Little-endian helpers for binary formats read through a stream; compiled
// into both libraries (engine/runtime/shared/stream_words.cpp).
bool readU32(GenericIO& stream, uint32_t& value);
bool readU16(GenericIO& stream, uint16_t& value);
bool readU8(GenericIO& stream, uint8_t& value);
void writeU32(GenericIO& stream, uint32_t value);
void writeU16(GenericIO& stream, uint16_t value);
void writeU8(GenericIO& stream, uint8_t value);
inline uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t loadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void storeU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void storeU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
