#include "platform/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/paths.h"

namespace plat {

bool scanFolder(const char* folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    std::string path = nativePath(folder && *folder ? folder : ".");
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    // Each entry's attributes are read relative to the open folder, without
    // walking the folder's path again for every entry.
    const int at = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        FolderEntry e;
        e.name = name;
        struct stat st;
        if (::fstatat(at, entry->d_name, &st, 0) == 0) {
            if (S_ISDIR(st.st_mode))
                e.attributes |= kEntryFolder;
            else if (!S_ISREG(st.st_mode))
                e.attributes |= kEntrySystem;
            else
                e.size = int64_t(st.st_size);
            e.modifiedSeconds = int64_t(st.st_mtime);
            if (::faccessat(at, entry->d_name, W_OK, 0) != 0) e.attributes |= kEntryReadOnly;
        } else {
            e.attributes |= kEntrySystem;  // a dangling link
        }
        if (name[0] == '.') e.attributes |= kEntryHidden;
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        int c = ::strcasecmp(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return true;
}

}  // namespace plat
