#include "tvx/interface/window_journal.h"

#include <cstdio>

WindowRecord::WindowRecord(JournalTag tag) : mode_(jmode) {
    if (mode_ == kJournalRecord) {
        jwriteType(tag);
    } else if (mode_ == kJournalPlayback) {
        const int recorded = jreadType();
        if (recorded != tag) {
            char why[96];
            std::snprintf(why, sizeof why, "window record %d expected, record %d found", int(tag), recorded);
            journal::endDamaged(why);
        }
    }
}

WindowRecord& WindowRecord::u8(uint8_t& v) {
    if (mode_ == kJournalRecord)
        journal::writeU8(v);
    else if (mode_ == kJournalPlayback)
        v = journal::readU8();
    return *this;
}

WindowRecord& WindowRecord::u32(uint32_t& v) {
    if (mode_ == kJournalRecord)
        journal::writeU32(v);
    else if (mode_ == kJournalPlayback)
        v = journal::readU32();
    return *this;
}

WindowRecord& WindowRecord::i32(int32_t& v) {
    if (mode_ == kJournalRecord)
        journal::writeI32(v);
    else if (mode_ == kJournalPlayback)
        v = journal::readI32();
    return *this;
}

WindowRecord& WindowRecord::flag(bool& v) {
    uint8_t b = v ? 1 : 0;
    u8(b);
    v = b != 0;
    return *this;
}

WindowRecord& WindowRecord::bytes(uint8_t* data, int count) {
    if (mode_ == kJournalRecord)
        jwrite(data, count);
    else if (mode_ == kJournalPlayback)
        jread(data, count);
    return *this;
}
