#include "platform/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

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

// Finds `name` in `dir` ignoring case; empty when there is no such entry.
std::string findNoCase(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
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
            if (!exists(candidate) && part != "." && part != "..") {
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
