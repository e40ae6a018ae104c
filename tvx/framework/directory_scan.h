#pragma once
// Scans of one folder for names that match a wildcard pattern, and a walk
// over the matching files of a folder tree. Folders keep their Windows
// spelling ("effects\"); a folder or pattern too long for its buffer is
// refused with a log line, so a scan never names some other folder.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/folder_scan.h"

class DirectoryScan {
public:
    static constexpr size_t kDirectorySize = 260;  // with the "*" and the NUL
    static constexpr size_t kPatternSize = 256;

    DirectoryScan() = default;
    ~DirectoryScan() = default;
    DirectoryScan(const DirectoryScan&) = delete;
    DirectoryScan& operator=(const DirectoryScan&) = delete;

    // Starts a scan of the folder (empty: the current one); false when no
    // entry matches.
    bool open(const char* directory, const char* pattern);
    // The same for the folder part of a path (up to its last "\").
    bool openPath(const char* path, const char* pattern);
    bool findFirst();
    // The next matching entry; at the end the scan closes and gives false.
    bool next();
    void close();
    bool isOpen() const { return open_; }

    void getName(char* buffer, size_t size) const;
    void getPath(char* buffer, size_t size) const;
    void getDirectory(char* buffer, size_t size) const;
    // The current entry's attributes (plat::FolderEntryAttributes).
    uint32_t attributes() const;
    // A scan of the current entry with the pattern "*" when it is a folder
    // whose name does not begin with "."; null otherwise or when it finds
    // nothing.
    std::unique_ptr<DirectoryScan> openSubdirectory() const;

private:
    bool matches() const;

    char directory_[kDirectorySize] = {};
    char pattern_[kPatternSize] = {};
    std::vector<plat::FolderEntry> entries_;
    size_t current_ = 0;
    bool open_ = false;
};

// The text after the last "\" (the whole path when there is none).
const char* fileNamePart(const char* path);

using FileCallback = void (*)(void* context, const char* path);

// Calls back with the path of every file below the folder whose name
// matches the pattern (folders, hidden and system files left out), folder
// by folder depth first; folders whose names begin with "." are not
// entered.
void forEachFile(void* context, FileCallback callback, const char* directory, const char* pattern);
