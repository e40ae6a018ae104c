/*
 * Thin adapters that pass INI access, temporary file creation and version queries on to the
 * platform layer, converting results to the types the framework uses.
 */
#include "tvx/framework/program_files.h"

#include "platform/profile_strings.h"
#include "platform/program_version.h"
#include "platform/temporary_files.h"

int32_t iniReadString(const char* section, const char* key, const char* defaultValue, char* buffer, size_t size,
                      const char* file) {
    return int32_t(plat::profileString(section, key, defaultValue, buffer, size, file));
}

int32_t iniReadInt(const char* section, const char* key, int32_t defaultValue, const char* file) {
    return plat::profileInt(section, key, defaultValue, file);
}

bool iniWriteString(const char* section, const char* key, const char* value, const char* file) {
    return plat::writeProfileString(section, key, value, file);
}

// With section, key and value all null the call writes no entry; the profile-string convention
// takes it as a request to drop the cached file.
void iniRefresh(const char* file) { plat::writeProfileString(nullptr, nullptr, nullptr, file); }

RefString makeTemporaryFile(const char* prefix) {
    return RefString(plat::makeTemporaryFile(nullptr, prefix).c_str());
}

bool fileVersionWords(const char* fileName, uint32_t& mostSignificant, uint32_t& leastSignificant) {
    plat::FileVersion version;
    // On failure both outputs keep the caller's values.
    if (!plat::fileVersion(fileName, version)) return false;
    mostSignificant = uint32_t(version.major) << 16 | version.minor;
    leastSignificant = uint32_t(version.build) << 16 | version.revision;
    return true;
}
