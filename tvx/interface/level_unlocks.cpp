#include "tvx/interface/level_unlocks.h"

#include <cstring>

#include "engine/runtime/shared/text_compare.h"
#include "vorn2/streams.h"

const char* const kUnlockFile = "settings\\levels.sav";

bool unlockedLevelOf(const char* line, std::string& level) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char* p = line ? line : ""; *p; ++p) {
        if (*p == '\r' || *p == '\n') break;
        if (*p == '=') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += *p;
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    if (pieces.size() < 2 || textCompareNoCase(pieces[1].c_str(), "yes") != 0) return false;
    level = pieces[0];
    return true;
}

std::vector<std::string> readUnlockedLevels(const char* path) {
    std::vector<std::string> unlocked;
    GenericIORef* file = new_FileIO(path, 0);
    if (!file || GenericOI_Status(file) != 0) {
        if (file) delete_GenericIO(file);
        unlocked.emplace_back("Mission1");
        if (GenericIORef* made = new_FileIO(path, 0x302)) {
            if (GenericOI_Status(made) == 0) GenericOI_Puts(made, "Mission1=yes");
            delete_GenericIO(made);
        }
        return unlocked;
    }
    // Every line read counts, the last one also without its line break.
    char line[255];
    while (!GenericOI_Eof(file)) {
        line[0] = 0;
        GenericOI_Gets(file, line, sizeof line);
        std::string level;
        if (unlockedLevelOf(line, level)) unlocked.push_back(level);
    }
    delete_GenericIO(file);
    return unlocked;
}
