// The index of a ".mat" library: the name, offset, length and line of each
// "@Material" block, found line by line without compiling anything.
#include <algorithm>
#include <cstring>

#include "engine/render/material_manager.h"
#include "engine/runtime/file_io.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "vorn2/runtime.h"

// Takes the quoted name from a "@Material" line unless a "//" stands before the keyword. A quote
// after a backslash does not end the name, and escapes are copied as written: "a\"b" in the file
// gives a\"b with its backslash. Either output may be null.
bool materialLineName(const char* line, size_t* keywordColumn, std::string* name) {
    const char* keyword = std::strstr(line, "@Material");
    if (!keyword) return false;
    const char* comment = std::strstr(line, "//");
    if (comment && comment < keyword) return false;
    const char* open = std::strchr(keyword, '"');
    if (!open || !open[1]) return false;
    const char* first = open + 1;
    const char* close = first + 1;
    while (*close && !(*close == '"' && close[-1] != '\\')) ++close;
    if (*close != '"') return false;
    if (keywordColumn) *keywordColumn = size_t(keyword - line);
    if (name) name->assign(first, size_t(close - first));
    return true;
}

// When the file can't be opened, is empty or has no blocks, entries stays empty, which is how the
// manager knows to discard the library.
MaterialLibrary::MaterialLibrary(const char* path) {
    if (!path || !*path) return;
    FileIO file(path, plat::kOpenReadOnly | plat::kOpenBinary);
    if (file.Status() != 0) return;
    int32_t size = file.Size();
    if (size <= 0) return;
    char line[256];
    int32_t lineNumber = 0;
    for (;;) {
        // Taken before the line is read, so adding the keyword's column gives the file offset of
        // the "@".
        int32_t position = file.Tell();
        if (position >= size) break;
        file.gets(line, sizeof line);
        ++lineNumber;
        size_t column = 0;
        Entry entry;
        if (!materialLineName(line, &column, &entry.name)) {
            const char* keyword = std::strstr(line, "@Material");
            const char* comment = std::strstr(line, "//");
            if (keyword && !(comment && comment < keyword))
                slog("^1%s(%d): a @Material line without its quoted name is skipped", path, int(lineNumber));
            continue;
        }
        entry.offset = position + int32_t(column);
        entry.line = lineNumber;
        // A block runs to the start of the next one: starts at 40 and 160 give the first a length
        // of 120. This relies on file order, so it must come before the sort.
        if (!entries.empty()) entries.back().length = entry.offset - entries.back().offset;
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) return;
    // The last block has no successor and runs to the end of the file.
    entries.back().length = size - entries.back().offset;
    // find searches by halves with the same strcmp order, so the two must change together. Equal
    // names keep their file order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return std::strcmp(a.name.c_str(), b.name.c_str()) < 0; });
    fullPath = plat::absolutePath(path);
    // Cuts at the last separator: "C:\data\a.mat" becomes "a.mat", the name instantiateLibrary
    // compares.
    size_t cut = fullPath.find_last_of('\\');
    if (cut == std::string::npos) cut = fullPath.find_last_of('/');
    if (cut == std::string::npos) cut = fullPath.find_last_of(':');
    fileName = cut == std::string::npos ? fullPath : fullPath.substr(cut + 1);
}

// Binary search, case-sensitive, over the sorted entries; returns the index, or -1 for a null or
// unknown name. With duplicates it returns whichever one the halving meets first.
int32_t MaterialLibrary::find(const char* name) const {
    if (!name) return -1;
    size_t low = 0, high = entries.size();
    while (low < high) {
        size_t mid = (low + high) / 2;
        int c = std::strcmp(name, entries[mid].name.c_str());
        if (c == 0) return int32_t(mid);
        if (c < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return -1;
}
