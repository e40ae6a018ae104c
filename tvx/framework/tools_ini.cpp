// Values of INI-style files, also out of an entry of a level archive.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "tvx/framework/program_files.h"
#include "tvx/framework/tokeniser.h"
#include "tvx/framework/tools.h"
#include "vorn2/multifile.h"

namespace {

void refreshIf(bool refresh, const char* file) {
    if (refresh) iniRefresh(file);
}

// The value and the extracted file's removal, or the default without one.
template <class T, class Read>
T fromArchive(MultiFileRef* archive, const char* entry, T fallback, Read read) {
    const std::string file = Tools::extractToTempFile(archive, entry);
    if (file.empty()) return fallback;
    T value = read(file.c_str());
    plat::removeFile(file.c_str());
    return value;
}

}  // namespace

std::int32_t Tools::iniGetInt(const char* section, const char* key, std::int32_t fallback, const char* file,
                              bool refresh) {
    refreshIf(refresh, file);
    return iniReadInt(section, key, fallback, file);
}

float Tools::iniGetFloat(const char* section, const char* key, float fallback, const char* file, bool refresh) {
    refreshIf(refresh, file);
    char def[64];
    std::snprintf(def, sizeof def, "%.10g", double(fallback));
    char value[256];
    iniReadString(section, key, def, value, sizeof value, file);
    return float(std::atof(value));
}

std::string Tools::iniGetString(const char* section, const char* key, const char* fallback, const char* file,
                                bool refresh) {
    refreshIf(refresh, file);
    char value[512];
    iniReadString(section, key, fallback ? fallback : "", value, sizeof value, file);
    return value;
}

vec3 Tools::iniGetVector(const char* section, const char* key, const vec3& fallback, const char* file,
                         bool refresh) {
    refreshIf(refresh, file);
    RefString def;
    intVectorToString(vec3i{std::int32_t(fallback.x), std::int32_t(fallback.y), std::int32_t(fallback.z)}, ",",
                      def);
    char value[512];
    iniReadString(section, key, def.c_str(), value, sizeof value, file);
    Tokeniser tokens(RefString(value), RefString(","));
    float v[3] = {0, 0, 0};
    for (std::int32_t i = 0; i < 3 && i < tokens.count(); ++i) v[i] = float(std::atoi(tokens.getToken(i).c_str()));
    return vec3{v[0], v[1], v[2]};
}

std::string Tools::extractToTempFile(MultiFileRef* archive, const char* entry) {
    if (!archive || !entry) return "";
    GenericIORef* in = MultiFile_ReadFile(archive, entry);
    if (!in) return "";
    const RefString name = makeTemporaryFile("G");
    std::string result;
    if (name.length() > 0) {
        GenericIORef* out = new_FileIO(name.c_str(), 0x0001 | 0x0200 | 0x8000);
        if (out && GenericOI_Status(out) == 0) {
            char block[1024];
            std::int32_t n = 0;
            // A short block (the read then reports false) ends the entry.
            for (;;) {
                const bool whole = GenericOI_read(in, block, sizeof block, &n);
                if (n > 0) GenericOI_write(out, block, n);
                if (!whole || n < std::int32_t(sizeof block)) break;
            }
            result = name.c_str();
        }
        if (out) delete_GenericIO(out);
        if (result.empty()) plat::removeFile(name.c_str());
    }
    MultiFile_CloseFile(archive, in);
    return result;
}

std::int32_t Tools::archiveIniGetInt(MultiFileRef* archive, const char* entry, const char* section, const char* key,
                                     std::int32_t fallback, bool refresh) {
    return fromArchive(archive, entry, fallback,
                       [&](const char* file) { return iniGetInt(section, key, fallback, file, refresh); });
}

float Tools::archiveIniGetFloat(MultiFileRef* archive, const char* entry, const char* section, const char* key,
                                float fallback, bool refresh) {
    return fromArchive(archive, entry, fallback,
                       [&](const char* file) { return iniGetFloat(section, key, fallback, file, refresh); });
}

std::string Tools::archiveIniGetString(MultiFileRef* archive, const char* entry, const char* section,
                                       const char* key, const char* fallback, bool refresh) {
    return fromArchive(archive, entry, std::string(fallback ? fallback : ""),
                       [&](const char* file) { return iniGetString(section, key, fallback, file, refresh); });
}

vec3 Tools::archiveIniGetVector(MultiFileRef* archive, const char* entry, const char* section, const char* key,
                                const vec3& fallback, bool refresh) {
    return fromArchive(archive, entry, fallback,
                       [&](const char* file) { return iniGetVector(section, key, fallback, file, refresh); });
}

bool Tools::getFileVersion(const char* fileName, std::string& out) {
    std::uint32_t most, least;
    if (!fileVersionWords(fileName, most, least)) return false;
    char text[48];
    const unsigned third = least >> 16;
    if (third != 0)
        std::snprintf(text, sizeof text, "%u.%u.%u", most >> 16, most & 0xFFFFu, third);
    else
        std::snprintf(text, sizeof text, "%u.%u", most >> 16, most & 0xFFFFu);
    out = text;
    return true;
}
