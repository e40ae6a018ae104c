#pragma once
// Settings files on disk: which names a command may give, the lines a file
// holds, their journal records, and the owner-only atomic write.
#include <cstddef>
#include <string>
#include <vector>

// The longest settings line; the rest of a longer line is the next line.
constexpr size_t kSettingsLineLength = 254;

// "settings\" + name for a plain file name. A name with a folder separator,
// "..", a drive or a root would reach files outside the folder, and is
// refused with a log line.
bool settingsFilePath(const char* name, std::string& path);
// A file inside the game folder (subfolders allowed); refused with a log
// line when it is empty, rooted, has a drive or climbs with "..".
bool gameFolderFilePath(const char* name, std::string& path);
// True when the text holds a byte below 0x20 or 0x7F: such a value could
// start a line of its own in a settings file or a peer's text.
bool hasControlCharacter(const char* text);

// The file's bytes cut into settings lines: a line feed ends a line,
// carriage returns are dropped, a last line needs no line end.
void splitSettingsLines(const char* data, size_t size, std::vector<std::string>& lines);

// The lines a settings reader takes, from the file or, during journal
// playback, from the journal's records of the recording run. `next` gives
// the lines in turn; the caller `take`s each it uses, which records it while
// a journal is recorded, and the end record follows with `finish` (or the
// destructor). In playback `next` reads until the recorded end, `take` does
// nothing, and the file is never opened.
class SettingsLines {
public:
    explicit SettingsLines(const std::string& path);
    ~SettingsLines();
    SettingsLines(const SettingsLines&) = delete;
    SettingsLines& operator=(const SettingsLines&) = delete;

    // Whether there is something to read: the file exists, or a playback.
    bool found() const { return found_; }
    bool playing() const { return playing_; }
    bool next(std::string& line);
    void take(const std::string& line);
    void finish();

private:
    std::vector<std::string> lines_;
    size_t at_ = 0;
    bool found_ = false;
    bool playing_ = false;
    bool finished_ = false;
};

// Writes the text as the file, readable and writable by its owner only,
// through a temporary file renamed over it, so that a failed write keeps the
// old file. False when it cannot be written.
bool writeSettingsFile(const std::string& path, const std::string& text);
