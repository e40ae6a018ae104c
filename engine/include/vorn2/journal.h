#pragma once
// The journal of non-deterministic input: every value that could differ
// between runs is recorded here, or taken from here during playback.
//
// At a call site: unless playing back, take the real value; when recording,
// write the tag and the payload's parts in a fixed order; when playing back,
// make no real call, read the tag (never checked) and the same parts in the
// same order.
#include "vorn2/api.h"

// -1 off, 0 playback, 1 recording.
VORN2_API int jmode;
// Set while a playback comes from a named pipe.
VORN2_API unsigned char journal_check;

VORN2_API bool jopen(const char* name, int forWriting);
VORN2_API void jclose(void);
VORN2_API void jwriteType(int tag);
VORN2_API void jwrite(const void* buffer, int count);
VORN2_API int jreadType(void);
VORN2_API void jread(void* buffer, int count);
VORN2_API void jcheckmem(void* buffer, int count);

enum JournalMode { kJournalOff = -1, kJournalPlayback = 0, kJournalRecord = 1 };

#ifdef __cplusplus
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vorn2/runtime.h"

// Payload parts in the journal's byte order (little-endian), for both
// libraries. Reads end the process at the end of the recorded data: as a
// normal end between records, as a damaged journal inside one.
namespace journal {

inline void writeU8(uint8_t v) { jwrite(&v, 1); }
inline uint8_t readU8() {
    uint8_t v = 0;
    jread(&v, 1);
    return v;
}

inline void writeU16(uint16_t v) {
    unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    jwrite(b, 2);
}
inline uint16_t readU16() {
    unsigned char b[2] = {};
    jread(b, 2);
    return uint16_t(b[0] | b[1] << 8);
}

inline void writeU32(uint32_t v) {
    unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    jwrite(b, 4);
}
inline uint32_t readU32() {
    unsigned char b[4] = {};
    jread(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline void writeI32(int32_t v) { writeU32(uint32_t(v)); }
inline int32_t readI32() { return int32_t(readU32()); }

inline void writeDouble(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    writeU32(uint32_t(bits));
    writeU32(uint32_t(bits >> 32));
}
inline double readDouble() {
    uint64_t bits = readU32();
    bits |= uint64_t(readU32()) << 32;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// Ends a playback whose data cannot be right (a length beyond what the
// reader can hold, data cut inside a record): logs why, closes the journal
// and ends the process as failed.
[[noreturn]] inline void endDamaged(const char* what) {
    slog("^1VORN2: journal playback ended: %s", what);
    jclose();
    std::exit(1);
}

// Reads a 32-bit length that must fit into `limit` bytes of the caller's
// buffer; a damaged journal ends the playback.
inline uint32_t readLength(uint32_t limit, const char* what) {
    uint32_t length = readU32();
    if (length > limit) endDamaged(what);
    return length;
}

}  // namespace journal
#endif
