#pragma once
// The version of the program's files and its string resources, both
// compiled in (the files carry no resources of their own).
#include <cstddef>
#include <cstdint>

namespace plat {

struct FileVersion {
    uint16_t major = 0, minor = 0, build = 0, revision = 0;
};

// The program's version.
FileVersion programVersion();

// The version of one of the program's files, named as on Windows ("tvx",
// "tvx.dll", "run.exe"): found as the module loader finds libraries, or as
// the launcher beside this program. False, with `version` untouched, for a
// file that is not there.
bool fileVersion(const char* fileName, FileVersion& version);

// Copies the string resource of that id, cut to size - 1 characters; the
// number of characters copied, 0 (and an empty buffer) for an id that has
// no string.
size_t loadStringResource(uint32_t id, char* buffer, size_t size);

enum StringResource : uint32_t {
    kStringProgramTitle = 1,
    kStringProgramVersion = 2,
};

}  // namespace plat
