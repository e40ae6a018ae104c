/*
 * Builds a folder path and a name pattern and lets `mkstemps` create the file, so the unique name
 * is claimed by creating it, not by looking first.
 */
#include "platform/temporary_files.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/paths.h"

namespace plat {

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder && *folder ? folder : "/tmp";
    if (path.back() != '/') path += '/';
    return path;
}

std::string makeTemporaryFile(const char* folder, const char* prefix) {
    std::string path = folder && *folder ? nativePath(folder) : temporaryFolder();
    if (path.back() != '/') path += '/';
    // The prefix names a file, never a folder.
    std::string name = prefix ? prefix : "";
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    std::string pattern = path + name + "XXXXXX.tmp";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    // The 4 is the length of ".tmp"; the six X before it are overwritten in place, hence the
    // writable, terminated copy.
    int fd = ::mkstemps(text.data(), 4);
    forgetFolderNames();
    if (fd < 0) return std::string();
    ::close(fd);
    return std::string(text.data());
}

}  // namespace plat
