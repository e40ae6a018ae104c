#include "platform/program_version.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/module.h"
#include "platform/paths.h"

namespace plat {
namespace {

constexpr FileVersion kVersion = {1, 0, 0, 0};

struct StringEntry {
    uint32_t id;
    const char* text;
};
constexpr StringEntry kStrings[] = {
    {kStringProgramTitle, "Varnholt"},
    {kStringProgramVersion, "1.0"},
};

bool isFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

FileVersion programVersion() { return kVersion; }

bool fileVersion(const char* fileName, FileVersion& version) {
    if (!fileName || !*fileName) return false;
    std::string windows = fileName;
    size_t slash = windows.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? std::string() : windows.substr(0, slash + 1);
    std::string base = windows.substr(folder.size());
    if (base.size() > 4 && ::strcasecmp(base.c_str() + base.size() - 4, ".exe") == 0) {
        base.resize(base.size() - 4);  // the launcher has no extension here
    } else {
        if (base.find('.') == std::string::npos) base += ".dll";  // as the loader reads it
        base = nativeModuleName(base.c_str());
    }
    std::string places[] = {folder.empty() ? programFolder() + "/" : folder, folder};
    for (const std::string& place : places)
        for (const char* prefix : {"", "lib"})
            if (isFile(nativePath((place + prefix + base).c_str()))) {
                version = kVersion;
                return true;
            }
    return false;
}

size_t loadStringResource(uint32_t id, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    for (const StringEntry& e : kStrings)
        if (e.id == id) {
            size_t n = std::strlen(e.text);
            if (n > size - 1) n = size - 1;
            std::memcpy(buffer, e.text, n);
            buffer[n] = '\0';
            return n;
        }
    return 0;
}

}  // namespace plat
