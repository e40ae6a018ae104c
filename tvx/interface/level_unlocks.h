#pragma once
// The unlock file of the play menu: lines "<level name>=yes".
#include <string>
#include <vector>

extern const char* const kUnlockFile;

// The level a line unlocks (false when it unlocks none): split at runs of
// "=", empty pieces dropped, at least two pieces and the second "yes"
// ignoring case.
bool unlockedLevelOf(const char* line, std::string& level);
// The levels the file unlocks; a missing file is created holding
// "Mission1=yes". A file that cannot be made or read yields what was read.
std::vector<std::string> readUnlockedLevels(const char* path);
