#pragma once
// The entries of one folder with their attributes, as the game enumerates
// folders with wildcard searches. The folder keeps its Windows spelling and
// is found ignoring case; entries come in the order of their names compared
// ignoring case (then byte-wise), whatever the file system's own order.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum FolderEntryAttributes : uint32_t {
    kEntryReadOnly = 0x01,
    kEntryHidden = 0x02,  // a name that begins with a dot
    kEntrySystem = 0x04,  // anything but a plain file or a folder
    kEntryFolder = 0x10,
};

struct FolderEntry {
    std::string name;
    uint32_t attributes = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;  // since 1970
};

// Every entry of the folder but "." and "..". False when the folder cannot
// be read; an empty folder gives true and no entries.
bool scanFolder(const char* folder, std::vector<FolderEntry>& entries);

}  // namespace plat
