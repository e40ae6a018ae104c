/*
 * Forwards stream calls to whichever stream is attached, with fixed answers when there is none,
 * and builds variable-length integers on top of those calls. The integer functions go through this
 * object's own read and write, so they follow the attached stream as well. Separately, a helper
 * replaces a file by filling a temporary one, syncing it and renaming it into place.
 */
#include "engine/wire/wire_saved_game.h"

#include <string>

#include "engine/runtime/file_io.h"
#include "platform/files.h"
#include "platform/process.h"
#include "vorn2/runtime.h"

wire_SavedGame::wire_SavedGame(wire_World* owner) : world(owner) {}

wire_SavedGame::~wire_SavedGame() = default;

bool wire_SavedGame::read(void* buffer, int32_t size, int32_t* countRead) {
    if (!stream_) {
        // The count is cleared so that a caller that looks only at it sees nothing read.
        if (countRead) *countRead = 0;
        return false;
    }
    return stream_->read(buffer, size, countRead);
}

void wire_SavedGame::write(const void* buffer, int32_t size) {
    if (stream_) stream_->write(buffer, size);
}

int wire_SavedGame::Eof() { return stream_ ? stream_->Eof() : 1; }
int wire_SavedGame::Status() { return stream_ ? stream_->Status() : 9; }
int32_t wire_SavedGame::Tell() { return stream_ ? stream_->Tell() : 0; }
int wire_SavedGame::Seek(int32_t offset, int origin) {
    return stream_ ? stream_->Seek(offset, origin) : -1;
}
int32_t wire_SavedGame::Size() { return stream_ ? stream_->Size() : 0; }
void wire_SavedGame::Flush() {
    if (stream_) stream_->Flush();
}

void wire_SavedGame::reset() {
    gameId = 0;
    clientId = -1;
    headerPosition = 0;
    observerCount = 0;
    objectCount = 0;
    for (uint32_t& w : headerWords) w = 0;
    // Only the pointer is dropped; the stream is not closed or freed here.
    stream_ = nullptr;
}

void wire_SavedGame::writeVarint(uint32_t value) {
    while (value >= 0x80) {
        // Low seven bits go first, with the top bit meaning that more follow: 300 becomes 0xAC,
        // then 0x02.
        uint8_t byte = uint8_t(value | 0x80);
        write(&byte, 1);
        value >>= 7;
    }
    uint8_t last = uint8_t(value);
    write(&last, 1);
}

uint32_t wire_SavedGame::readVarint() {
    uint32_t value = 0;
    unsigned shift = 0;
    uint8_t byte = 0;
    int32_t got = 0;
    // A missing first byte gives 0, the same result as a stored zero, so callers cannot tell them
    // apart by the value.
    if (!read(&byte, 1, &got) || got != 1) return 0;
    value = byte & 0x7F;
    while (byte & 0x80) {
        if (Eof()) break;
        got = 0;
        if (!read(&byte, 1, &got) || got != 1) break;
        shift += 7;
        // Groups beyond 32 bits carry nothing a writer produces.
        if (shift < 32) value += uint32_t(byte & 0x7F) << shift;
    }
    return value;
}

void wire_SavedGame::writeSignedVarint(int32_t value) {
    // The sign moves to the lowest bit so that small negative numbers stay short: -3 becomes 5 and
    // 3 becomes 6.
    uint32_t u = uint32_t(value) << 1;
    writeVarint(value < 0 ? ~u : u);
}

int32_t wire_SavedGame::readSignedVarint() {
    uint32_t u = readVarint();
    return int32_t((u & 1) ? ~(u >> 1) : (u >> 1));
}

int64_t wire_SavedGame::remaining() {
    if (!stream_) return 0;
    // Widened before subtracting so the difference cannot overflow 32 bits; a position past the
    // end counts as 0.
    int64_t left = int64_t(stream_->Size()) - stream_->Tell();
    return left > 0 ? left : 0;
}

bool wire_writeFileReplacing(const char* path, const std::function<bool(GenericIO&)>& body) {
    if (!path || !*path) return false;
    // A name of this process and call alone: two saves of one file, or what
    // an interrupted save left, never share it.
    static unsigned saves = 0;
    std::string temporary = std::string(path) + "." + std::to_string(plat::processId()) + "." +
                            std::to_string(++saves) + ".tmp";
    bool ok;
    {
        // The inner block destroys the file object before the rename below runs.
        FileIO file(temporary.c_str(), plat::kOpenWriteOnly | plat::kOpenCreate |
                                           plat::kOpenTruncate | plat::kOpenBinary);
        if (file.Status() != 0) {
            slog("Could not open %s for writing.", temporary.c_str());
            return false;
        }
        ok = body(file);
        // On the disk before the rename, so that a crash never leaves the
        // name pointing at a file whose data is not there. A short write (a
        // full disk) leaves its mark in the status.
        ok = ok && file.Sync() && file.Status() == 0;
    }
    if (ok && !plat::renameFile(temporary.c_str(), path)) {
        slog("Could not replace %s.", path);
        ok = false;
    }
    // Reached when the body, the sync, the status check or the rename failed; a failed open has
    // already returned above.
    if (!ok) plat::removeFile(temporary.c_str());
    return ok;
}
