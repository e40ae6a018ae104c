#pragma once
// The journal of non-deterministic input: every value that could differ
// between runs is recorded here, or taken from here during playback.
//
// At a call site: unless playing back, take the real value; when recording,
// write the tag and the payload's parts in a fixed order; when playing back,
// make no real call, read the tag (never checked) and the same parts in the
// same order. C++ code does all of that with journal::Item below.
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

// How a playback stands: going on, over at the end of the recorded data
// between two records, or ended on damage (data cut inside a record, a
// record the reader cannot take, an empty journal). Once it is over every
// read gives zeros, and the engine's frame loop ends the run after the frame
// in progress, shutting down in order: a frame deep inside the game module
// is never cut off by a process exit.
enum JournalPlaybackEnd { kPlaybackGoing = 0, kPlaybackOver = 1, kPlaybackDamaged = 2 };
VORN2_API int jplaybackEnd(void);
// Ends a playback as damaged with a log line saying why; nothing when it has
// ended already.
VORN2_API void jendDamaged(const char* what);

enum JournalMode { kJournalOff = -1, kJournalPlayback = 0, kJournalRecord = 1 };

// Every tag of the journal, in one list, so that a new kind of record (a
// window, input or sound event) takes a number no other record has: the
// C++ part below refuses to compile when two share one.
#define VORN2_JOURNAL_TAGS(TAG)                                             \
    TAG(QuitRequest, 0)       /* a close request or a quit message */       \
    TAG(KeyInput, 3)          /* a key event or a key's state */            \
    TAG(PointerPosition, 4)                                                 \
    TAG(ClockSample, 5)       /* a clock's tick count */                    \
    TAG(Parameters, 6)        /* the entry's parameter string */            \
    TAG(FrameCount, 7)        /* the world's frame count, every frame */    \
    TAG(DiskSpace, 8)         /* the free-space figures */                  \
    TAG(WindowState, 9)       /* fullscreen, minimised or active */         \
    TAG(SettingsLine, 10)     /* a settings file's line, or its end */      \
    TAG(ServerProcessStarted, 11) /* whether a background server started */ \
    TAG(ServerProcessRunning, 12) /* whether one ran when connecting */   \
    TAG(ConsoleInput, 13)     /* a headless server's standard input */    \
    TAG(MailslotProcessId, 15)                                              \
    TAG(MailslotWrite, 16)                                                  \
    TAG(MailslotQuery, 17)    /* next message size, and a message read */   \
    TAG(MailslotOpen, 18)     /* a created or opened mailslot's handle */   \
    TAG(MailslotError, 19)                                                  \
    TAG(SaveTime, 20)         /* a saved game's calendar time */            \
    TAG(RandomBytes, 21)      /* bytes of the system's random source */     \
    TAG(SocketBind, 33)                                                     \
    TAG(SocketClose, 34)                                                    \
    TAG(SocketIoctl, 36)                                                    \
    TAG(SocketName, 38)                                                     \
    TAG(SocketRecvFrom, 42)                                                 \
    TAG(SocketSelect, 43)                                                   \
    TAG(SocketSendTo, 45)                                                   \
    TAG(SocketOption, 46)                                                   \
    TAG(SocketOpen, 48)                                                     \
    TAG(SocketHostByName, 50)                                               \
    TAG(SocketServiceByName, 53)                                            \
    TAG(SocketStartup, 56)                                                  \
    TAG(SocketCleanup, 57)                                                  \
    TAG(SocketLastError, 59)                                                \
    TAG(SoundAnswer, 64)      /* what the mixing thread decided */

#define VORN2_JOURNAL_TAG_ENUM(name, value) kJournalTag##name = value,
// The window's scan-code table is recorded under the number of the
// disk-space figures; the two are never read at one call site.
enum JournalTag { VORN2_JOURNAL_TAGS(VORN2_JOURNAL_TAG_ENUM) kJournalTagScanCodes = kJournalTagDiskSpace };
#undef VORN2_JOURNAL_TAG_ENUM

#ifdef __cplusplus
#include <cstdint>
#include <cstring>
#include <string>

#include "vorn2/runtime.h"

// Payload parts in the journal's byte order (little-endian), for both
// libraries. Reads past the end of the recorded data give zeros and end the
// playback: as a normal end between records, as a damaged journal inside
// one.
namespace journal {

template <size_t N>
constexpr bool tagsAreUnique(const int (&tags)[N]) {
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (tags[i] == tags[j]) return false;
    return true;
}
#define VORN2_JOURNAL_TAG_VALUE(name, value) value,
constexpr int kTags[] = {VORN2_JOURNAL_TAGS(VORN2_JOURNAL_TAG_VALUE)};
#undef VORN2_JOURNAL_TAG_VALUE
static_assert(tagsAreUnique(kTags), "two journal tags share a number");

// Unless playing back, a call site takes the real value.
inline bool live() { return jmode != kJournalPlayback; }
inline bool recording() { return jmode == kJournalRecord; }
inline bool playing() { return jmode == kJournalPlayback; }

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
// reader can hold, a record out of place): logs why and ends it as damaged.
// The caller goes on with a value that is safe to use; the frame loop ends
// the run.
inline void endDamaged(const char* what) { jendDamaged(what); }

// Reads a 32-bit length that must fit into `limit` bytes of the caller's
// buffer; a damaged journal ends the playback and gives 0.
inline uint32_t readLength(uint32_t limit, const char* what) {
    uint32_t length = readU32();
    if (length <= limit) return length;
    endDamaged(what);
    return 0;
}

// One record of the journal at its call site: constructed with its tag, it
// writes the tag when recording and reads it when playing back; each part
// then records the caller's value, or replaces it with the recorded one, so
// that both directions walk the same parts in the same order. With the
// journal off it does nothing.
//
//     journal::Item(kJournalTagMailslotWrite).flag32(ok).u32(*written);
class Item {
public:
    explicit Item(JournalTag tag) : mode_(jmode) {
        if (mode_ == kJournalRecord)
            jwriteType(tag);
        else if (mode_ == kJournalPlayback)
            jreadType();
    }
    bool playing() const { return mode_ == kJournalPlayback; }

    Item& u8(uint8_t& v) { return part(v, writeU8, readU8); }
    Item& u16(uint16_t& v) { return part(v, writeU16, readU16); }
    Item& u32(uint32_t& v) { return part(v, writeU32, readU32); }
    Item& i32(int32_t& v) { return part(v, writeI32, readI32); }
    Item& f64(double& v) { return part(v, writeDouble, readDouble); }
    // A flag as one byte, 1 for true; any other byte replays as false.
    Item& flag(bool& v) {
        uint8_t b = v ? 1 : 0;
        u8(b);
        v = b == 1;
        return *this;
    }
    // A flag as four bytes, nonzero for true.
    Item& flag32(bool& v) {
        uint32_t w = v ? 1 : 0;
        u32(w);
        v = w != 0;
        return *this;
    }
    // `count` bytes whose number both directions know.
    Item& bytes(void* data, int count) {
        if (mode_ == kJournalRecord)
            jwrite(data, count);
        else if (mode_ == kJournalPlayback)
            jread(data, count);
        return *this;
    }
    // A 32-bit length; a recorded one beyond `limit` is damage and ends the
    // playback. The caller keeps a recorded length within the limit.
    Item& length(uint32_t& n, uint32_t limit, const char* what) {
        if (mode_ == kJournalRecord)
            writeU32(n);
        else if (mode_ == kJournalPlayback)
            n = readLength(limit, what);
        return *this;
    }
    // A length, then that many bytes of a buffer of `capacity` bytes.
    Item& block(void* data, uint32_t& n, uint32_t capacity, const char* what) {
        return length(n, capacity, what).bytes(data, int(n));
    }
    // A text as its length and its bytes, at most `limit` bytes long.
    Item& text(std::string& s, uint32_t limit, const char* what) {
        uint32_t n = uint32_t(s.size());
        length(n, limit, what);
        if (mode_ == kJournalPlayback) s.assign(n, '\0');
        return bytes(s.data(), int(n));
    }

private:
    template <class T, class W, class R>
    Item& part(T& v, W write, R read) {
        if (mode_ == kJournalRecord)
            write(v);
        else if (mode_ == kJournalPlayback)
            v = read();
        return *this;
    }

    int mode_;
};

// A call site with one value: the real one, or during playback the recorded
// one (the caller passes a dummy then and makes no real call).
inline uint32_t u32(JournalTag tag, uint32_t real) {
    Item(tag).u32(real);
    return real;
}
inline int32_t i32(JournalTag tag, int32_t real) {
    Item(tag).i32(real);
    return real;
}

}  // namespace journal
#endif
