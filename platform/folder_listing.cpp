#include "platform/folder_listing.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/paths.h"

namespace plat {

std::vector<std::string> listFolder(const char* folder, const char* extension) {
    std::vector<std::string> names;
    if (!folder || !extension) return names;
    std::string path = nativePath(*folder ? folder : ".");
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return names;
    size_t extLength = std::strlen(extension);
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        size_t length = std::strlen(name);
        if (name[0] == '.' || length < extLength || ::strcasecmp(name + length - extLength, extension) != 0)
            continue;
        struct stat st;
        std::string full = path + "/" + name;
        if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string absolutePath(const char* name) {
    if (!name) return std::string();
    std::string path = nativePath(name);
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
    if (!path.empty() && path[0] == '/') return path;
    return currentDirectory() + "/" + path;
}

}  // namespace plat
