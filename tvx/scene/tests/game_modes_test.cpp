#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/scratch_folder.h"
#include "tvx/scene/game_modes.h"
#include "vorn2/multifile.h"
#include "vorn2/streams.h"

namespace {

using Table = std::map<std::string, uint32_t>;

// A level pack at `path` with the given "GAME.CFG" text (none when null).
void writePack(const std::string& path, const char* gameCfg) {
    GenericIORef* file = new_FileIO(path.c_str(), 0x0002 | 0x0100 | 0x0200 | 0x8000);
    ASSERT_EQ(GenericOI_Status(file), 0);
    MultiFileRef* archive = new_MultiFile_GenericIO(file, 0x0002);
    ASSERT_NE(archive, nullptr);
    GenericIORef* entry = MultiFile_WriteFile(archive, gameCfg ? "GAME.CFG" : "ROOMS.BIN", 0);
    ASSERT_NE(entry, nullptr);
    const std::string text = gameCfg ? gameCfg : "rooms";
    GenericOI_write(entry, text.data(), int32_t(text.size()));
    MultiFile_CloseFile(archive, entry);
    MultiFile_Close(archive);
    delete_MultiFile(archive);
    delete_GenericIO(file);
}

TEST(GameModes, TablesReadFromThePack) {
    struct Case {
        const char* what;
        const char* gameCfg;
        Table table;
        int duplicates;
    } cases[] = {
        {"only gamemode3", "gamemode3 C\r\n", {{"C", 8}}, 0},
        {"twelve keys in any order",
         "gamemode11 L\ngamemode0 A\n// gamemode1 Hidden\ngamemode1 B\ngamemode12 M\ngamemode10 K\n",
         {{"A", 1}, {"B", 2}, {"K", 1024}, {"L", 2048}},
         0},
        {"a duplicate keeps the lower key", "gamemode5 Duel\ngamemode2 Duel\ngamemode7 Team\n",
         {{"Duel", 4}, {"Team", 128}}, 1},
        {"names differ by case", "gamemode0 team\ngamemode1 Team\n", {{"team", 1}, {"Team", 2}}, 0},
        {"no game-mode keys", "gravity -800\n", {}, 0},
        {"empty entry", "", {}, 0},
    };
    ScratchFolder folder("game_modes");
    for (const Case& c : cases) {
        const std::string pack = folder.file("level.tv");
        writePack(pack, c.gameCfg);
        std::ostringstream errors;
        GameModes modes(errors);
        modes.add("stale", 1);
        modes.readPack(pack.c_str());
        EXPECT_EQ(modes.entries(), c.table) << c.what;
        const std::string e = errors.str();
        int n = 0;
        for (size_t at = e.find("already exists! "); at != std::string::npos; at = e.find("already exists! ", at + 1))
            ++n;
        EXPECT_EQ(n, c.duplicates) << c.what << ": " << e;
    }
}

TEST(GameModes, DuplicateReportedOnTheErrorStream) {
    ScratchFolder folder("game_modes_dup");
    const std::string pack = folder.file("level.tv");
    writePack(pack, "gamemode0 CTF\ngamemode4 CTF\n");
    std::ostringstream errors;
    GameModes modes(errors);
    modes.readPack(pack.c_str());
    EXPECT_EQ(errors.str(), "Game mode CTF already exists! \n");
    EXPECT_EQ(modes.bit("CTF"), 1u);
}

TEST(GameModes, MissingPackOrEntryGivesAnEmptyTable) {
    ScratchFolder folder("game_modes_missing");
    const std::string noCfg = folder.file("bare.tv");
    writePack(noCfg, nullptr);
    const std::string notAPack = folder.file("text.tv");
    {
        GenericIORef* f = new_FileIO(notAPack.c_str(), 0x0002 | 0x0100 | 0x0200 | 0x8000);
        GenericOI_write(f, "gamemode0 A\n", 12);
        delete_GenericIO(f);
    }
    for (const std::string& path : {noCfg, notAPack, folder.file("absent.tv")}) {
        std::ostringstream errors;
        GameModes modes(errors);
        modes.add("stale", 1);
        modes.readPack(path.c_str());
        EXPECT_TRUE(modes.entries().empty()) << path;
        EXPECT_EQ(modes.mask("stale|A"), 0u) << path;
    }
    GameModes modes;
    modes.readPack(nullptr);
    EXPECT_TRUE(modes.entries().empty());
}

TEST(GameModes, MasksOfNameLists) {
    std::ostringstream errors;
    GameModes modes(errors);
    modes.add("C", 8);
    modes.add("A", 1);
    modes.add("", 2);
    struct Case {
        const char* names;
        uint32_t mask;
    } cases[] = {{"C|D", 8}, {"A|C", 9}, {"", 0}, {"|", 0}, {"c", 0}, {"||A||", 1}, {"D", 0}};
    for (const Case& c : cases) EXPECT_EQ(modes.mask(c.names), c.mask) << c.names;
    EXPECT_EQ(modes.bit("A"), 1u);
    EXPECT_EQ(modes.bit(""), 0u);
    EXPECT_EQ(modes.bit(nullptr), 0u);
    EXPECT_EQ(modes.mask(nullptr), 0u);
    EXPECT_EQ(modes.entries().size(), 2u);
    EXPECT_TRUE(errors.str().empty());
}

}  // namespace
