#include "tvx/framework/directory_scan.h"

#include <cstring>
#include <string>
#include <vector>

#include "tvx/framework/wildcard.h"
#include "vorn2/runtime.h"

namespace {

void copyCut(const std::string& text, char* buffer, size_t size) {
    if (!buffer || size < 1) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

bool DirectoryScan::open(const char* directory, const char* pattern) {
    close();
    std::string folder = directory ? directory : "";
    for (char& c : folder)
        if (c == '/') c = '\\';
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    std::string wanted = pattern ? pattern : "";
    // Room is needed for the "*" that findFirst appends.
    if (folder.size() + 2 > kDirectorySize || wanted.size() + 1 > kPatternSize) {
        slog("^1Folder scan of \"%.64s...\" refused: folder or pattern too long", folder.c_str());
        directory_[0] = '\0';
        pattern_[0] = '\0';
        return false;
    }
    std::memcpy(directory_, folder.c_str(), folder.size() + 1);
    std::memcpy(pattern_, wanted.c_str(), wanted.size() + 1);
    return findFirst();
}

bool DirectoryScan::openPath(const char* path, const char* pattern) {
    std::string folder = path ? path : "";
    for (char& c : folder)
        if (c == '/') c = '\\';
    size_t slash = folder.rfind('\\');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    return open(folder.c_str(), pattern);
}

bool DirectoryScan::findFirst() {
    close();
    if (!plat::scanFolder(directory_, entries_) || entries_.empty()) {
        entries_.clear();
        return false;
    }
    open_ = true;
    current_ = 0;
    if (matches()) return true;
    return next();
}

bool DirectoryScan::next() {
    if (!open_) return false;
    while (++current_ < entries_.size())
        if (matches()) return true;
    close();
    return false;
}

void DirectoryScan::close() {
    open_ = false;
    entries_.clear();
    current_ = 0;
}

bool DirectoryScan::matches() const { return wildcardMatch(entries_[current_].name.c_str(), pattern_); }

void DirectoryScan::getName(char* buffer, size_t size) const {
    copyCut(open_ ? entries_[current_].name : std::string(), buffer, size);
}

void DirectoryScan::getPath(char* buffer, size_t size) const {
    copyCut(std::string(directory_) + (open_ ? entries_[current_].name : std::string()), buffer, size);
}

void DirectoryScan::getDirectory(char* buffer, size_t size) const { copyCut(directory_, buffer, size); }

uint32_t DirectoryScan::attributes() const { return open_ ? entries_[current_].attributes : 0; }

std::unique_ptr<DirectoryScan> DirectoryScan::openSubdirectory() const {
    if (!open_) return nullptr;
    const plat::FolderEntry& e = entries_[current_];
    if (!(e.attributes & plat::kEntryFolder) || e.name[0] == '.') return nullptr;
    auto scan = std::make_unique<DirectoryScan>();
    if (!scan->open((std::string(directory_) + e.name + "\\").c_str(), "*")) return nullptr;
    return scan;
}

const char* fileNamePart(const char* path) {
    if (!path) return "";
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

namespace {

// One listing of each folder gives both its files and its subfolders.
void forEachFileIn(DirectoryScan& all, void* context, FileCallback callback, const char* pattern) {
    char folder[DirectoryScan::kDirectorySize];
    all.getDirectory(folder, sizeof folder);
    const char* wanted = pattern ? pattern : "";
    const bool fits = std::strlen(wanted) + 1 <= DirectoryScan::kPatternSize;
    if (!fits) {
        DirectoryScan refused;
        refused.open(folder, wanted);  // logs the refusal, finds nothing
    }
    constexpr uint32_t kSkipped = plat::kEntryHidden | plat::kEntrySystem | plat::kEntryFolder;
    char name[DirectoryScan::kPatternSize];
    char path[DirectoryScan::kDirectorySize + DirectoryScan::kPatternSize];
    std::vector<std::string> files, folders;
    for (bool more = all.isOpen(); more; more = all.next()) {
        all.getName(name, sizeof name);
        const uint32_t attributes = all.attributes();
        if (fits && !(attributes & kSkipped) && wildcardMatch(name, wanted)) {
            all.getPath(path, sizeof path);
            files.emplace_back(path);
        }
        if ((attributes & plat::kEntryFolder) && name[0] != '.') folders.emplace_back(name);
    }
    for (const std::string& file : files) callback(context, file.c_str());
    for (const std::string& sub : folders) {
        DirectoryScan scan;
        if (scan.open((std::string(folder) + sub + "\\").c_str(), "*")) forEachFileIn(scan, context, callback, pattern);
    }
}

}  // namespace

void forEachFile(void* context, FileCallback callback, const char* directory, const char* pattern) {
    if (!callback) return;
    DirectoryScan all;
    if (!all.open(directory, "*")) return;
    forEachFileIn(all, context, callback, pattern);
}
