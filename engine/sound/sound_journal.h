#pragma once
// What the game learns of the mixing thread's work (whether an instance is
// on a channel, has finished, still loops, which channel it got) differs
// from run to run: it reaches the main thread through the journal, so that
// a recorded client replays exactly. During playback no live value is
// taken.
#include <cstdint>

#include "vorn2/journal.h"

template <class Live>
bool journaledSoundFlag(Live live) {
    bool v = journal::live() && live();
    journal::Item(kJournalTagSoundAnswer).flag(v);
    return v;
}

template <class Live>
int32_t journaledSoundNumber(Live live) {
    int32_t v = journal::live() ? live() : 0;
    journal::Item(kJournalTagSoundAnswer).i32(v);
    return v;
}
