#pragma once
// One journal record of the window's answers. Like journal::Item, except
// that playback checks the recorded tag: a journal that took another path
// than this run ends the playback with a log line instead of being misread.
#include <cstdint>

#include "vorn2/journal.h"

class WindowRecord {
public:
    explicit WindowRecord(JournalTag tag);
    bool playing() const { return mode_ == kJournalPlayback; }

    WindowRecord& u8(uint8_t& v);
    WindowRecord& u32(uint32_t& v);
    WindowRecord& i32(int32_t& v);
    // A flag as one byte; a recorded byte other than 0 replays as true.
    WindowRecord& flag(bool& v);
    WindowRecord& bytes(uint8_t* data, int count);

private:
    int mode_;
};
