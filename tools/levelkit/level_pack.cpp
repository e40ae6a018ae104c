#include "tools/levelkit/level_pack.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "tools/levelkit/collision_map_file.h"
#include "tools/levelkit/description_line.h"
#include "tools/levelkit/file_output.h"
#include "tools/levelkit/level_archive.h"
#include "tools/levelkit/level_description.h"
#include "tools/levelkit/model_folder.h"
#include "tools/levelkit/navigation_map_file.h"

namespace levelkit {

namespace {

constexpr int kWriteMode = 2;

struct PackDesc {
    std::string name;
    std::vector<std::pair<int, std::string>> gameModes;
    bool hasScene = false;
    std::optional<float> gravity;
    std::string levelName;
    bool hasScript = false;
    std::string script;
    // "%03d.CM" entries: the sub-mesh and a collision description.
    std::vector<std::pair<int, std::string>> collisionMaps;
    // The scene model's joints and strings: a model folder's statements.
    bool hasJoints = false;
    std::string joints;
    // "000.RAW": a navigation map description.
    bool hasNavigation = false;
    std::string navigation;
    // The level's own copies of the game's description files, by name.
    std::vector<std::pair<std::string, std::string>> dataFiles;
    std::string level;  // the lines of the level archive
};

bool plainName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

// A name and an extension, each plain: "weapons.god".
bool plainFileName(const std::string& name) {
    const size_t dot = name.find('.');
    return dot != std::string::npos && plainName(name.substr(0, dot)) && plainName(name.substr(dot + 1));
}

std::string firstStatement(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        Line line(raw);
        if (!line.empty()) return line.peek();
    }
    return "";
}

bool parsePack(const std::string& text, PackDesc& out, std::string& error) {
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    bool named = false, inScript = false;
    std::string* capture = nullptr;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, raw)) {
        ++number;
        if (capture) {
            Line line(raw);
            if (line.take("end") && line.done()) {
                capture = nullptr;
                inScript = false;
            } else {
                *capture += raw + "\n";
            }
            out.level += "\n";  // line numbers of the level part stay the file's
            continue;
        }
        Line line(raw);
        if (line.empty()) {
            out.level += raw + "\n";
            continue;
        }
        std::string keyword = line.peek();
        if (!named) {
            if (!line.take("levelpack") || !line.word(out.name) || !line.done())
                return fail("a level pack starts with `levelpack NAME`");
            if (!plainName(out.name)) return fail("'" + out.name + "' is not a plain folder name");
            named = true;
            out.level += "\n";
            continue;
        }
        if (keyword == "gamemode") {
            line.take("gamemode");
            int n = 0;
            std::string mode;
            if (!line.intIn(n, 0, 11) || !line.word(mode) || !line.done())
                return fail("gamemode needs a number 0-11 and one name");
            out.gameModes.emplace_back(n, mode);
        } else if (keyword == "scene") {
            line.take("scene");
            out.hasScene = true;
            while (!line.done()) {
                if (line.take("gravity")) {
                    double g;
                    if (!line.number(g)) return fail("gravity needs a number");
                    out.gravity = float(g);
                } else if (line.take("name")) {
                    std::string word;
                    while (line.word(word)) out.levelName += (out.levelName.empty() ? "" : " ") + word;
                    if (out.levelName.find('"') != std::string::npos) return fail("a level name has no '\"'");
                } else {
                    return fail("'" + line.peek() + "' is not a scene setting");
                }
            }
        } else if (keyword == "script") {
            line.take("script");
            if (!line.done()) return fail("script stands alone on its line");
            out.hasScript = inScript = true;
            capture = &out.script;
        } else if (keyword == "joints") {
            line.take("joints");
            if (!line.done()) return fail("joints stands alone on its line");
            if (out.hasJoints) return fail("a pack has one joint tree");
            out.hasJoints = inScript = true;
            out.joints = "modelfolder\n";
            capture = &out.joints;
        } else if (keyword == "navmap") {
            line.take("navmap");
            if (!line.done()) return fail("navmap stands alone on its line");
            if (out.hasNavigation) return fail("a pack has one navigation map");
            out.hasNavigation = inScript = true;
            out.navigation = "navmap\n";
            capture = &out.navigation;
        } else if (keyword == "datafile") {
            line.take("datafile");
            std::string file;
            if (!line.word(file) || !line.done()) return fail("datafile needs one file name");
            if (!plainFileName(file)) return fail("'" + file + "' is not a plain file name");
            out.dataFiles.emplace_back(file, "");
            capture = &out.dataFiles.back().second;
            inScript = true;
        } else if (keyword == "collision") {
            line.take("collision");
            int subMesh = 0;
            if (!line.intIn(subMesh, 0, 999)) return fail("collision needs a sub-mesh number 0-999");
            std::string header = "collision";
            std::string word;
            while (line.word(word)) header += " " + word;
            out.collisionMaps.emplace_back(subMesh, header + "\n");
            capture = &out.collisionMaps.back().second;
            inScript = true;
        } else {
            out.level += raw + "\n";
            continue;
        }
        out.level += "\n";
    }
    if (!named) return fail("a level pack starts with `levelpack NAME`");
    if (inScript) return fail("a script or collision section has no `end`");
    return true;
}

std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

bool copyEntries(ArrayIO& source, MultiFile& to, std::string& engineGod, std::string& error) {
    source.Seek(0, 0);
    MultiFile from;
    if (!from.open(&source, 0)) {
        error = "cannot read the level archive back";
        return false;
    }
    for (int32_t i = 0; i < from.numEntries(); ++i) {
        const std::string name = from.entryName(i);
        GenericIO* in = from.openEntry(name.c_str());
        if (!in) continue;
        std::vector<uint8_t> bytes(size_t(from.entrySize(i)));
        int32_t got = 0;
        const bool read = bytes.empty() || in->read(bytes.data(), int32_t(bytes.size()), &got);
        from.closeEntry(in);
        if (!read || got != int32_t(bytes.size())) {
            error = "cannot copy the entry " + name;
            return false;
        }
        if (name == "VORN_LOAD.GOD") {
            engineGod.assign(bytes.begin(), bytes.end());
            continue;
        }
        GenericIO* out = to.writeEntry(name.c_str(), 0);
        if (!out) {
            error = "cannot write the entry " + name;
            return false;
        }
        if (!bytes.empty()) out->write(bytes.data(), int32_t(bytes.size()));
        to.closeEntry(out);
    }
    from.closeArchive();
    return true;
}

bool putText(MultiFile& archive, const char* name, const std::string& text, std::string& error) {
    GenericIO* out = archive.writeEntry(name, 0);
    if (!out) {
        error = std::string("cannot write the entry ") + name;
        return false;
    }
    if (!text.empty()) out->write(text.data(), int32_t(text.size()));
    archive.closeEntry(out);
    return true;
}

}  // namespace

bool isLevelPackDescription(const std::string& text) { return firstStatement(text) == "levelpack"; }

bool buildLevelPack(const std::string& text, const char* levelDirectory, std::string& error) {
    PackDesc pack;
    if (!parsePack(text, pack, error)) return false;
    LevelDesc level;
    if (!parseLevel(pack.level, level, error)) return false;
    ArrayIO levelBytes;
    if (!writeLevel(level, levelBytes, error)) return false;

    ArrayIO packBytes;
    MultiFile archive;
    if (!archive.open(&packBytes, kWriteMode)) {
        error = "cannot start the pack";
        return false;
    }
    std::string engineGod;
    if (!copyEntries(levelBytes, archive, engineGod, error)) return false;
    for (const auto& [subMesh, description] : pack.collisionMaps) {
        std::vector<uint8_t> bytes;
        char name[16];
        std::snprintf(name, sizeof name, "%03d.CM", subMesh);
        if (!buildCollisionMap(description, bytes, error)) {
            error = std::string(name) + ": " + error;
            return false;
        }
        GenericIO* out = archive.writeEntry(name, 0);
        if (!out) {
            error = std::string("cannot write the entry ") + name;
            return false;
        }
        if (!bytes.empty()) out->write(bytes.data(), int32_t(bytes.size()));
        archive.closeEntry(out);
    }
    if (pack.hasJoints) {
        std::vector<uint8_t> folderBytes;
        if (!buildModelFolder(pack.joints, ".", folderBytes, error)) {
            error = "joints: " + error;
            return false;
        }
        ArrayIO folder;
        folder.write(folderBytes.data(), int32_t(folderBytes.size()));
        std::string unusedGod;
        if (!copyEntries(folder, archive, unusedGod, error)) return false;
    }
    if (pack.hasNavigation) {
        std::vector<uint8_t> bytes;
        if (!buildNavigationMap(pack.navigation, bytes, error)) {
            error = "000.RAW: " + error;
            return false;
        }
        GenericIO* out = archive.writeEntry("000.RAW", 0);
        if (!out) {
            error = "cannot write the entry 000.RAW";
            return false;
        }
        if (!bytes.empty()) out->write(bytes.data(), int32_t(bytes.size()));
        archive.closeEntry(out);
    }
    if (!pack.gameModes.empty()) {
        std::string config;
        for (const auto& [n, mode] : pack.gameModes) config += "gamemode" + std::to_string(n) + " " + mode + "\r\n";
        if (!putText(archive, "GAME.CFG", config, error)) return false;
    }
    std::string god;
    if (pack.hasScene) {
        god = "@Scene \"" + pack.name + "\" {";
        if (pack.gravity) god += " gravity = " + number(*pack.gravity);
        if (!pack.levelName.empty()) god += " level_name = \"" + pack.levelName + "\"";
        god += " }\n";
    }
    god += engineGod;
    if (!god.empty() && !putText(archive, "VORN_LOAD.GOD", god, error)) return false;
    archive.closeArchive();

    const std::filesystem::path folder = std::filesystem::path(levelDirectory) / pack.name;
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        error = "cannot create " + folder.string();
        return false;
    }
    // The level list reads "NAME.tv", the game loads its scene from
    // "NAME.tvs": the same pack under both names.
    for (const char* extension : {".tv", ".tvs"})
        if (!writeFile((folder / (pack.name + extension)).string(), packBytes.buffer(), size_t(packBytes.Size()), error))
            return false;
    for (const auto& [file, text] : pack.dataFiles)
        if (!writeFile((folder / file).string(), text.data(), text.size(), error)) return false;
    if (pack.hasScript && !writeFile((folder / (pack.name + ".tvx")).string(), pack.script.data(), pack.script.size(), error))
        return false;
    return true;
}

}  // namespace levelkit
