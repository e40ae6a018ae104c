#pragma once
// The level progress file: which levels the player has unlocked, one line
// per level, "name=yes" or "name=no", the unlocked lines first.
#include <cstddef>
#include <string>
#include <vector>

constexpr const char* kLevelProgressFile = "levels.sav";

struct tvx_LevelProgress {
    std::vector<std::string> unlocked;
    std::vector<std::string> locked;

    bool isUnlocked(const std::string& name) const;
    // Puts a level on the unlocked list once, taking it off the locked one.
    void unlock(const std::string& name);
};

// Whether a level name can stand in the file: not empty, no "=" or control
// character, and short enough that its line reads back whole.
bool isStorableLevelName(const std::string& name);

// Reads the file's bytes. A line without "=", with an empty or unstorable
// name or an empty value is dropped; the text after the first "=" up to the
// next unlocks the level when it is "yes" in any case. A level listed twice
// counts once, and unlocked wins over locked.
void parseLevelProgress(const char* data, size_t size, tvx_LevelProgress& progress);
// The file's text: every unlocked level, then every locked one, CR LF after
// each line.
std::string formatLevelProgress(const tvx_LevelProgress& progress);

// Marks a level as unlocked in "settings\levels.sav" (read when it exists,
// then rewritten whole in one step). False with a log line for a name that
// cannot be stored or a file that cannot be written.
bool levelProgressFile(const char* name);
