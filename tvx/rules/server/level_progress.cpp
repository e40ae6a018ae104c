#include "tvx/rules/server/level_progress.h"

#include <algorithm>
#include <cstring>

#include "engine/runtime/shared/text_compare.h"
#include "platform/files.h"
#include "tvx/rules/console/settings_files.h"
#include "vorn2/runtime.h"

namespace {

bool listed(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

void drop(std::vector<std::string>& list, const std::string& name) {
    list.erase(std::remove(list.begin(), list.end(), name), list.end());
}

}  // namespace

bool tvx_LevelProgress::isUnlocked(const std::string& name) const { return listed(unlocked, name); }

void tvx_LevelProgress::unlock(const std::string& name) {
    drop(locked, name);
    if (!listed(unlocked, name)) unlocked.push_back(name);
}

bool isStorableLevelName(const std::string& name) {
    // "=yes" must fit the line reader's limit with the name.
    return !name.empty() && name.size() + 4 <= kSettingsLineLength && name.find('=') == std::string::npos &&
           std::strlen(name.c_str()) == name.size() && !hasControlCharacter(name.c_str());
}

void parseLevelProgress(const char* data, size_t size, tvx_LevelProgress& progress) {
    progress = tvx_LevelProgress{};
    std::vector<std::string> lines;
    splitSettingsLines(data, size, lines);
    for (const std::string& line : lines) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals);
        if (!isStorableLevelName(name)) continue;
        const size_t end = line.find('=', equals + 1);
        const std::string value = line.substr(equals + 1, end == std::string::npos ? end : end - equals - 1);
        if (value.empty()) continue;
        if (textCompareNoCase(value.c_str(), "yes") == 0)
            progress.unlock(name);
        else if (!progress.isUnlocked(name) && !listed(progress.locked, name))
            progress.locked.push_back(name);
    }
}

std::string formatLevelProgress(const tvx_LevelProgress& progress) {
    std::string text;
    for (const std::string& name : progress.unlocked) text += name + "=yes\r\n";
    for (const std::string& name : progress.locked) text += name + "=no\r\n";
    return text;
}

bool levelProgressFile(const char* name) {
    const std::string level = name ? name : "";
    if (!isStorableLevelName(level)) {
        slog("^1Level \"%.64s\" not unlocked: not a name the progress file can hold",
             hasControlCharacter(level.c_str()) ? "" : level.c_str());
        return false;
    }
    std::string path;
    settingsFilePath(kLevelProgressFile, path);
    tvx_LevelProgress progress;
    const int fd = plat::openFile(path.c_str(), plat::kOpenReadOnly | plat::kOpenBinary);
    if (fd >= 0) {
        std::string bytes;
        char buffer[4096];
        for (long n; (n = plat::readFile(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(n));
        plat::closeFile(fd);
        parseLevelProgress(bytes.data(), bytes.size(), progress);
    }
    progress.unlock(level);
    if (!writeSettingsFile(path, formatLevelProgress(progress))) {
        slog("^1Could not write %s", path.c_str());
        return false;
    }
    return true;
}
