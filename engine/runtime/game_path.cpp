#include "engine/runtime/game_path.h"

#include <cctype>
#include <cstring>
#include <string>

#include "engine/runtime/file_io.h"
#include "engine/runtime/shared/text_compare.h"
#include "vorn2/runtime.h"

namespace {
char gGamePath[kMaxGamePath + 1];

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

const char* gamePath() { return gGamePath; }

void vorn_set_game_path(const char* paths) {
    if (!paths || !*paths) {
        gGamePath[0] = '\0';
        return;
    }
    size_t len = std::strlen(paths);
    if (len <= kMaxGamePath) {
        std::memcpy(gGamePath, paths, len + 1);
        return;
    }
    // Cut at the last ";" that leaves at most kMaxGamePath characters before it.
    size_t cut = std::string::npos;
    for (size_t i = 0; i <= kMaxGamePath && i < len; ++i)
        if (paths[i] == ';') cut = i;
    if (cut == std::string::npos) {
        // Cutting inside a folder name would name a folder nobody meant.
        slog("^1VORN2: game path of %zu characters has no folder boundary; it is cleared.", len);
        gGamePath[0] = '\0';
        return;
    }
    std::memcpy(gGamePath, paths, cut);
    gGamePath[cut] = '\0';
}

bool parseConfigurationLine(const char* line, ConfigurationLine& out) {
    size_t len = std::strlen(line);
    // The content ends at "//" outside double quotes; an open quote makes the
    // whole line content.
    size_t commentAt = len;
    bool inQuote = false;
    for (size_t i = 0; i < len; ++i) {
        if (line[i] == '"') inQuote = !inQuote;
        if (!inQuote && line[i] == '/' && line[i + 1] == '/') {
            commentAt = i;
            break;
        }
    }
    if (inQuote) commentAt = len;
    size_t end = commentAt;
    while (end > 0 && isBlank(line[end - 1])) --end;

    size_t key = 0;
    while (key < end && isBlank(line[key])) ++key;
    if (key == end) return false;
    size_t keyEnd = key;
    while (keyEnd < end && !isBlank(line[keyEnd])) ++keyEnd;
    if (keyEnd == commentAt && commentAt < len) return false;  // runs on into the comment

    size_t value = keyEnd;
    while (value < end && isBlank(line[value])) ++value;
    out.key = line + key;
    out.keyLength = unsigned(keyEnd - key);
    out.value = line + value;
    out.valueLength = unsigned(end - value);
    return true;
}

void vorn_load_configuration(const char* fileName) {
    if (!fileName || !*fileName) return;
    FileIO file(fileName, 0);
    if (file.Status() != 0 || file.Size() == 0) return;
    // A line longer than 259 characters comes as several lines.
    char line[260];
    while (!file.Eof()) {
        file.gets(line, sizeof line);
        if (!line[0]) continue;
        ConfigurationLine entry;
        if (!parseConfigurationLine(line, entry)) continue;
        if (entry.keyLength == 12 && textCompareNoCase(entry.key, "VORNGAMEPATH", 12) == 0)
            vorn_set_game_path(std::string(entry.value, entry.valueLength).c_str());
    }
}
