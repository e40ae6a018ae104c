// The journal: a byte stream of tagged records. Playback reads with one
// system call per part. A recording is written into a window of the file
// mapped into memory, so that a record is a memory write and still stays
// complete up to a crash: what is stored in the window is the file's own
// data, whatever becomes of the process. The file grows a window at a time
// and is cut to what was written when the journal closes (on a fault and at
// exit too); only a process killed outright leaves zeros behind the last
// record, up to the end of its window. What cannot be mapped (a device, a
// pipe) is written with one system call per part.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/journal_hook.h"
#include "platform/files.h"
#include "platform/mapped_files.h"
#include "platform/paths.h"
#include "platform/pipes.h"
#include "platform/process.h"
#include "vorn2/journal.h"
#include "vorn2/runtime.h"

int jmode = kJournalOff;
unsigned char journal_check = 0;

namespace {
int gReadFd = -1;
int gWriteFd = -1;
bool gWriteFailureLogged = false;
// Set while the tag of a record is read: the data may end there.
bool gReadingTag = false;
// How the playback stands, and whether it has given any byte yet: an empty
// journal holds no run at all.
int gPlaybackEnd = kPlaybackGoing;
bool gPlayedAny = false;

constexpr size_t kWindow = size_t(1) << 20;
// The mapped window of the recording: `gWindowStart` is its offset in the
// file, `gWindowUsed` the bytes written into it.
unsigned char* gWindow = nullptr;
int64_t gWindowStart = 0;
size_t gWindowUsed = 0;
unsigned gRecorder = 0;  // the process that maps the recording
bool gExitHookSet = false;
thread_local JournalRecordHook tRecordHook = nullptr;
// The threads with a hook: without any, a record does not look for its
// thread's (a thread-local read from a shared library is a call).
std::atomic<int> gHookedThreads{0};

// Runs the thread's hook before a record; it goes first, as the records it
// writes or reads come before this one.
void beforeRecord() {
    if (gHookedThreads.load(std::memory_order_relaxed) == 0) return;
    if (JournalRecordHook hook = tRecordHook) {
        journal_setRecordHook(nullptr);
        hook();
    }
}

void writeFailed() {
    if (!gWriteFailureLogged) {
        gWriteFailureLogged = true;
        slog("^1VORN2: journal write failed (error %d): the recording is incomplete.",
             plat::lastError());
    }
}

// Cuts the file to what was written and leaves the mapping; further writes
// go through the descriptor from there.
void finishWindow() {
    if (!gWindow) return;
    plat::unmapFileWindow(gWindow, kWindow);
    gWindow = nullptr;
    int64_t end = gWindowStart + int64_t(gWindowUsed);
    if (!plat::setFileSize(gWriteFd, end) || plat::seekFile(gWriteFd, end, 0) != end) writeFailed();
}

// Maps the window that starts at `start`, growing the file to its end.
bool mapWindow(int64_t start) {
    if (!plat::setFileSize(gWriteFd, start + int64_t(kWindow))) return false;
    void* at = plat::mapFileWindow(gWriteFd, start, kWindow);
    if (!at) {
        plat::setFileSize(gWriteFd, start);
        return false;
    }
    gWindow = static_cast<unsigned char*>(at);
    gWindowStart = start;
    gWindowUsed = 0;
    return true;
}

void nextWindow() {
    int64_t end = gWindowStart + int64_t(kWindow);
    plat::unmapFileWindow(gWindow, kWindow);
    gWindow = nullptr;
    gWindowStart = end;
    gWindowUsed = 0;
    if (!mapWindow(end)) {
        // On through the descriptor, from the end of the data.
        if (!plat::setFileSize(gWriteFd, end) || plat::seekFile(gWriteFd, end, 0) != end) writeFailed();
    }
}

// Over or damaged: the source is closed and the rest of the frame reads
// zeros. The copy keeps what was read.
void endPlayback(int how, const char* why) {
    if (gPlaybackEnd != kPlaybackGoing) return;
    gPlaybackEnd = how;
    plat::closeFile(gReadFd);
    gReadFd = -1;
    if (how == kPlaybackDamaged)
        slog("^1VORN2: journal playback ended: %s", why);
    else
        slog("VORN2: journal playback ended.");
}

void finishAtExit() {
    // A child that leaves without exec must not cut its parent's recording.
    if (gWindow && plat::processId() == gRecorder) finishWindow();
}

void writeBytes(const void* buffer, int count) {
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    size_t left = size_t(count);
    while (gWindow && left > 0) {
        if (gWindowUsed == kWindow) {
            nextWindow();
            continue;
        }
        size_t n = kWindow - gWindowUsed < left ? kWindow - gWindowUsed : left;
        std::memcpy(gWindow + gWindowUsed, p, n);
        gWindowUsed += n;
        p += n;
        left -= n;
    }
    if (left == 0) return;
    if (plat::writeFile(gWriteFd, p, left) == long(left)) return;
    writeFailed();
}
}  // namespace

bool jopen(const char* name, int forWriting) {
    if (!name) return false;
    if (forWriting) {
        if (gWriteFd >= 0) return false;
        // Read and write: a mapping for writing needs both.
        int fd = plat::openFile(
            name, plat::kOpenReadWrite | plat::kOpenCreate | plat::kOpenTruncate | plat::kOpenBinary, 0600);
        if (fd < 0)
            fd = plat::openFile(
                name, plat::kOpenWriteOnly | plat::kOpenCreate | plat::kOpenTruncate | plat::kOpenBinary, 0600);
        if (fd < 0) return false;
        gWriteFd = fd;
        gWriteFailureLogged = false;
        if (mapWindow(0)) {
            gRecorder = plat::processId();
            if (!gExitHookSet) gExitHookSet = std::atexit(finishAtExit) == 0;
        }
        if (jmode == kJournalOff) jmode = kJournalRecord;
        return true;
    }
    if (gReadFd >= 0) return false;
    int fd;
    if (plat::isPipeName(name)) {
        journal_check = 1;
        fd = plat::createPipeServer(name);
        // One writer only: once it is connected the name goes, so nobody
        // else can join the stream and nothing is left behind.
        if (fd >= 0) plat::removeFile(name);
    } else {
        fd = plat::openFile(name, plat::kOpenReadOnly | plat::kOpenBinary);
    }
    if (fd < 0) {
        jmode = kJournalOff;
        return false;
    }
    gReadFd = fd;
    gPlaybackEnd = kPlaybackGoing;
    gPlayedAny = false;
    jmode = kJournalPlayback;
    return true;
}

void jclose() {
    finishWindow();
    plat::closeFile(gReadFd);
    plat::closeFile(gWriteFd);
    gReadFd = -1;
    gWriteFd = -1;
    jmode = kJournalOff;
}

void jwrite(const void* buffer, int count) {
    if (count <= 0 || gWriteFd < 0) return;
    writeBytes(buffer, count);
}

void journal_setRecordHook(JournalRecordHook hook) {
    if (!tRecordHook != !hook) gHookedThreads.fetch_add(hook ? 1 : -1, std::memory_order_relaxed);
    tRecordHook = hook;
}

void jwriteType(int tag) {
    beforeRecord();
    unsigned char byte = static_cast<unsigned char>(tag);
    jwrite(&byte, 1);
}

void jread(void* buffer, int count) {
    if (count <= 0) return;
    char* p = static_cast<char*>(buffer);
    int done = 0;
    // A pipe hands its data over in pieces; only the end of the data is short.
    while (done < count && gPlaybackEnd == kPlaybackGoing) {
        long n = gReadFd < 0 ? -1 : plat::readFile(gReadFd, p + done, size_t(count - done));
        if (n <= 0) {
            // Between two records the recording is over; inside one it
            // was cut.
            if (!gPlayedAny)
                endPlayback(kPlaybackDamaged, "the journal is empty");
            else if (!gReadingTag || done > 0)
                endPlayback(kPlaybackDamaged, "the journal ends inside a record");
            else
                endPlayback(kPlaybackOver, nullptr);
            break;
        }
        gPlayedAny = true;
        done += int(n);
    }
    if (gWriteFd >= 0 && done > 0) writeBytes(buffer, done);
    if (done < count) std::memset(p + done, 0, size_t(count - done));
}

int jplaybackEnd() { return jmode == kJournalPlayback ? gPlaybackEnd : kPlaybackGoing; }

void jendDamaged(const char* what) {
    if (jmode == kJournalPlayback) endPlayback(kPlaybackDamaged, what ? what : "damaged record");
}

int jreadType() {
    beforeRecord();
    unsigned char tag = 0;
    gReadingTag = true;
    jread(&tag, 1);
    gReadingTag = false;
    return tag;
}

void jcheckmem(void* buffer, int count) {
    if (jmode == kJournalRecord)
        jwrite(buffer, count);
    else if (jmode == kJournalPlayback && count > 0) {
        char scratch[256];
        while (count > 0) {
            int n = count < int(sizeof scratch) ? count : int(sizeof scratch);
            jread(scratch, n);
            count -= n;
        }
    }
}
