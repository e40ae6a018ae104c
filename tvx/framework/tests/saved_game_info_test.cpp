// Which saved game a name stands for, read from the header of a file in the
// saved-game layout, as a peer's saved-game query is answered.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "tvx/effects/tests/effect_world.h"
#include "tvx/framework/tests/bare_game.h"

namespace {

void putU32(std::vector<char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

// The header of a saved game: format version, game id, client id, observer
// and object counts, then the header text with its varint length.
std::vector<char> header(uint32_t version, int32_t gameId, int32_t clientId, const std::string& text) {
    std::vector<char> out;
    putU32(out, version);
    putU32(out, uint32_t(gameId));
    putU32(out, uint32_t(clientId));
    putU32(out, 0);
    putU32(out, 0);
    out.push_back(char(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

TEST(SavedGameInfo, HeaderIdsAnswerTheQuery) {
    ScratchFolder scratch{"saved_game_info"};
    auto write = [&](const char* name, const std::vector<char>& bytes) {
        std::ofstream(scratch.file(name), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    };
    write("level1.sgs", header(0, 1234, 7, "level1"));
    write("newer.sgs", header(1, 1234, 7, "newer"));
    write("wrapped.sgs", header(0xffffffffu, 1234, 7, "wrapped"));
    std::vector<char> cut = header(0, 1234, 7, "");
    cut.resize(10);
    write("cut.sgs", cut);

    struct Case {
        const char* name;
        int askGame, askClient;
        bool found;
        int game, client;  // as left after the call
    };
    const Case cases[] = {
        {"level1.sav", -1, -1, true, 1234, 7},
        {"level1.sav", 1234, -1, true, 1234, 7},
        {"level1.sav", 1234, 7, true, 1234, 7},
        {"level1", -1, 7, true, 1234, 7},
        {"level1.sav", 99, -1, false, 1234, 7},
        {"level1.sav", -1, 8, false, 1234, 7},
        {"newer.sav", -1, -1, false, -1, -1},
        {"wrapped.sav", -1, -1, false, -1, -1},
        {"cut.sav", -1, -1, false, -1, -1},
        {"missing.sav", -1, -1, false, -1, -1},
        {"../level1.sav", -1, -1, false, -1, -1},
    };
    EffectWorld server(true);
    InFolder here(scratch.path());
    for (const Case& c : cases) {
        int game = c.askGame, client = c.askClient;
        const bool found = server.game->savedGameInfo(c.name, game, client);
        EXPECT_EQ(found, c.found) << c.name << " " << c.askGame << " " << c.askClient;
        if (c.game >= 0) {
            EXPECT_EQ(game, c.game) << c.name;
            EXPECT_EQ(client, c.client) << c.name;
        }
    }
}

}  // namespace
