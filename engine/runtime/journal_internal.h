#pragma once
// Engine-side helpers of the journal.

// Ends a playback whose data cannot be right (a length beyond what the
// reader can hold): logs why, closes the journal and ends the process the
// way the end of the recorded data does.
[[noreturn]] void journalEndDamaged(const char* what);
