// The journal: a plain byte stream of tagged records, one system call per
// read or write, so that a recording stays complete up to a crash.
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/pipes.h"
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

void writeBytes(const void* buffer, int count) {
    if (plat::writeFile(gWriteFd, buffer, size_t(count)) == count) return;
    if (!gWriteFailureLogged) {
        gWriteFailureLogged = true;
        slog("^1VORN2: journal write failed (error %d): the recording is incomplete.",
             plat::lastError());
    }
}
}  // namespace

bool jopen(const char* name, int forWriting) {
    if (!name) return false;
    if (forWriting) {
        if (gWriteFd >= 0) return false;
        int fd = plat::openFile(
            name, plat::kOpenWriteOnly | plat::kOpenCreate | plat::kOpenTruncate | plat::kOpenBinary,
            0600);
        if (fd < 0) return false;
        gWriteFd = fd;
        gWriteFailureLogged = false;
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
    jmode = kJournalPlayback;
    return true;
}

void jclose() {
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

void jwriteType(int tag) {
    unsigned char byte = static_cast<unsigned char>(tag);
    jwrite(&byte, 1);
}

void jread(void* buffer, int count) {
    if (count <= 0) return;
    char* p = static_cast<char*>(buffer);
    int done = 0;
    // A pipe hands its data over in pieces; only the end of the data is short.
    while (done < count) {
        long n = gReadFd < 0 ? -1 : plat::readFile(gReadFd, p + done, size_t(count - done));
        if (n <= 0) {
            // Between two records the recording is over; inside one it
            // was cut.
            if (!gReadingTag || done > 0) journal::endDamaged("the journal ends inside a record");
            slog("VORN2: journal playback ended.");
            jclose();
            std::exit(0);
        }
        done += int(n);
    }
    if (gWriteFd >= 0) writeBytes(buffer, count);
}

int jreadType() {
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
