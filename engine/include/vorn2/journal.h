#pragma once
// The journal of non-deterministic input: every value that could differ
// between runs is recorded here, or taken from here during playback.
#include "vorn2/api.h"

// -1 off, 0 playback, 1 recording.
VORN2_API int jmode;
// Set while a playback comes from a named pipe.
VORN2_API unsigned char journal_check;

VORN2_API bool jopen(const char* name, int forWriting);
VORN2_API void jclose();
VORN2_API void jwriteType(int tag);
VORN2_API void jwrite(const void* buffer, int count);
VORN2_API int jreadType();
VORN2_API void jread(void* buffer, int count);
VORN2_API void jcheckmem(void* buffer, int count);

enum JournalMode { kJournalOff = -1, kJournalPlayback = 0, kJournalRecord = 1 };
