#include "platform/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>

namespace plat {
namespace {

const char kPipePrefix[] = "\\\\.\\pipe\\";
const char kMailslotPrefix[] = "\\\\.\\mailslot\\";

bool hasPrefixNoCase(const char* s, const char* prefix) {
    return strncasecmp(s, prefix, std::strlen(prefix)) == 0;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Joins the runtime folder and a device name whose separators become dots,
// so that every pipe or mailslot is one entry of that folder.
std::string deviceEntry(const char* kind, const char* rest) {
    std::string entry = runtimeFolder() + "/" + kind;
    for (const char* p = rest; *p; ++p)
        entry += (*p == '\\' || *p == '/') ? '.' : *p;
    return entry;
}

// Folders read for names found ignoring case, kept while each stays as it
// was read: a data load looks for hundreds of names that are missing or
// spelt otherwise, most of them in a few folders. A kept folder is checked
// by one stat per search: another process adding, removing or renaming an
// entry moves the folder's change times. The platform's own writes forget
// every kept folder, so the process sees them even where the file system's
// times are coarse.
struct FolderNames {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{}, changed{};
    // Lower-cased name -> the first entry of that name in the folder's order.
    std::unordered_map<std::string, std::string> names;
};

constexpr size_t kMostFoldersKept = 64;

// Never destroyed: names are searched for until the process ends, by
// whatever runs at its exit too.
struct KeptFolders {
    std::mutex lock;
    std::unordered_map<std::string, FolderNames> folders;
};
KeptFolders& keptFolders() {
    static KeptFolders* kept = new KeptFolders;
    return *kept;
}

std::string lowerCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool sameFolder(const FolderNames& kept, const struct stat& st) {
    return kept.device == st.st_dev && kept.inode == st.st_ino && sameTime(kept.modified, st.st_mtim) &&
           sameTime(kept.changed, st.st_ctim);
}

int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// Whether a folder whose times are `st`'s, read from `start` on, may be
// kept: a change at the time of the read or after it must show as other
// times. File times come from the kernel's coarse clock, so a folder
// changed within two of its ticks of the read is not kept (read again the
// next time) rather than trusted.
bool settledBefore(const struct stat& st, const timespec& start) {
    timespec tick{};
    ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
    const int64_t margin = 2 * std::max<int64_t>(nanoseconds(tick), 1000000);
    const int64_t before = nanoseconds(start) - margin;
    return nanoseconds(st.st_mtim) < before && nanoseconds(st.st_ctim) < before;
}

// Reads the folder at `path` into `kept`, and whether it may be kept; false
// when it cannot be read.
bool readNames(const std::string& path, FolderNames& kept, bool& keep) {
    timespec start{};
    ::clock_gettime(CLOCK_REALTIME, &start);
    DIR* d = ::opendir(path.c_str());
    if (!d) return false;
    while (dirent* e = ::readdir(d)) kept.names.emplace(lowerCase(e->d_name), e->d_name);
    struct stat st{};
    keep = ::fstat(::dirfd(d), &st) == 0 && settledBefore(st, start);
    ::closedir(d);
    kept.device = st.st_dev;
    kept.inode = st.st_ino;
    kept.modified = st.st_mtim;
    kept.changed = st.st_ctim;
    return true;
}

// Finds `name` in `dir` ignoring case; empty when there is no such entry.
std::string findNoCase(const std::string& dir, const std::string& name) {
    const std::string path = dir.empty() ? "." : dir;
    const std::string key = lowerCase(name);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    KeptFolders& all = keptFolders();
    {
        std::lock_guard<std::mutex> lock(all.lock);
        auto kept = all.folders.find(path);
        if (kept != all.folders.end() && sameFolder(kept->second, st)) {
            auto found = kept->second.names.find(key);
            return found == kept->second.names.end() ? std::string() : found->second;
        }
    }
    FolderNames read;
    bool keep = false;
    if (!readNames(path, read, keep)) return {};
    auto found = read.names.find(key);
    std::string result = found == read.names.end() ? std::string() : found->second;
    std::lock_guard<std::mutex> lock(all.lock);
    if (!keep) {
        all.folders.erase(path);
    } else {
        if (all.folders.size() >= kMostFoldersKept) all.folders.clear();
        all.folders[path] = std::move(read);
    }
    return result;
}

std::string matchCase(const std::string& path) {
    if (path.empty() || exists(path)) return path;
    std::string result;
    size_t pos = 0;
    if (path[0] == '/') {
        result = "/";
        pos = 1;
    }
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(pos, end - pos);
        if (!part.empty()) {
            std::string candidate = result + part;
            // The whole path is known to be missing already.
            if ((candidate == path || !exists(candidate)) && part != "." && part != "..") {
                std::string dir = result.empty() ? "." : result;
                std::string found = findNoCase(dir, part);
                // A missing tail keeps the caller's spelling (a file to create).
                if (found.empty()) return result + path.substr(pos);
                candidate = result + found;
            }
            result = candidate;
        }
        if (end == path.size()) break;
        result += '/';
        pos = end + 1;
    }
    return result;
}

}  // namespace

const std::string& runtimeFolder() {
    static const std::string folder = [] {
        std::string dir;
        const char* xdg = std::getenv("XDG_RUNTIME_DIR");
        if (xdg && *xdg)
            dir = std::string(xdg) + "/vorn2";
        else
            dir = "/tmp/vorn2-" + std::to_string(::getuid());
        ::mkdir(dir.c_str(), 0700);
        struct stat st;
        // Refuse a folder someone else made or opened up: pipes in it carry
        // journals and logs.
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
            (st.st_mode & 077) != 0) {
            ::chmod(dir.c_str(), 0700);
            if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
                st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
                dir = "/nonexistent-vorn2-runtime";
        }
        return dir;
    }();
    return folder;
}

void forgetFolderNames() {
    KeptFolders& all = keptFolders();
    std::lock_guard<std::mutex> lock(all.lock);
    all.folders.clear();
}

bool isPipeName(const char* name) { return name && hasPrefixNoCase(name, kPipePrefix); }

std::string nativePath(const char* name) {
    if (!name) return {};
    if (isPipeName(name)) return deviceEntry("pipe.", name + std::strlen(kPipePrefix));
    if (hasPrefixNoCase(name, kMailslotPrefix))
        return deviceEntry("mailslot.", name + std::strlen(kMailslotPrefix));

    const char* p = name;
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') p += 2;
    std::string path;
    path.reserve(std::strlen(p));
    for (; *p; ++p) {
        char c = (*p == '\\') ? '/' : *p;
        if (c == '/' && !path.empty() && path.back() == '/') continue;
        path += c;
    }
    return matchCase(path);
}

}  // namespace plat
