// The game's own chunks of a saved game: a fresh game's state, the player
// type names through a save and a load in order, and chunks cut short or
// naming more than they hold.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/working_folder.h"
#include "tvx/framework/control_message.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/rules/tests/console_game.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tests/message_doubles.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/tests/level_pack_builder.h"

namespace {

// Reads in binary so that no byte is changed on the way. A file that can't be opened gives an
// empty string, which then fails the search made in it.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The state as the chunk holds it, built field by field.
struct State {
    std::vector<uint8_t> flags;
    int32_t counter;
    float countdown;
    std::vector<std::string> names;

    // The flags come first with a byte each, then the counter in one to five bytes, the timer in
    // four, the number of names in one byte, and each name after a byte with its length. One byte
    // for a length is enough only for the short names used here.
    std::vector<char> bytes() const {
        std::vector<char> out(flags.begin(), flags.end());
        // Folds the sign into the lowest bit so that small negative numbers stay short: -3 becomes
        // 5 and 300 becomes 600.
        const uint32_t folded = uint32_t(counter) << 1 ^ uint32_t(counter >> 31);
        // Writes seven bits at a time, lowest first, with the top bit set on all bytes but the
        // last: 600 goes out as d8 04. The test for the end comes after the write, so 0 still
        // takes one byte.
        for (uint32_t v = folded;; v >>= 7) {
            out.push_back(char(v >= 0x80 ? (v & 0x7f) | 0x80 : v));
            if (v < 0x80) break;
        }
        uint32_t bits;
        std::memcpy(&bits, &countdown, 4);
        // Lowest byte first, whatever the order of the machine: -2.25f has the bits c0100000 and
        // goes out as 00 00 10 c0.
        for (int i = 0; i < 4; ++i) out.push_back(char(bits >> (8 * i)));
        out.push_back(char(names.size()));
        for (const std::string& n : names) {
            out.push_back(char(n.size()));
            out.insert(out.end(), n.begin(), n.end());
        }
        return out;
    }
};

}  // namespace

TEST(GameSavedChunks, AFreshGameSavesItsFlagsCounterAndTimer) {
    LevelPacks packs("tvxfreshsave");
    InFolder in(packs.scratch.path());
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    ASSERT_TRUE(tvx_Game::get()->saveGame("fresh"));
    rules_uninit();
    // Its length, then 0, 1, 0, 0, 1, the counter 0, the timer 0.0 and no
    // names; the sound chunk and the empty end chunk after it.
    const std::string chunk("\x0b\0\0\0\x00\x01\x00\x00\x01\x00\0\0\0\0\x00", 15);
    // Read only after the game has ended. The chunk is searched for anywhere in the file, so the
    // test doesn't depend on what stands before it. Its length of 11 is five flags, one byte of
    // counter, four of timer and one for the number of names.
    const std::string file = bytesOf(packs.scratch.file("fresh.sgs"));
    EXPECT_NE(file.find(chunk), std::string::npos);
}

TEST(GameSavedChunks, ThePlayerTypeNamesComeBackInOrder) {
    LevelPacks packs("tvxnamesave");
    ASSERT_TRUE(packs.build("keep", std::string(kTwoRoomLevel) + "scene name Keep\n"));
    for (const char* file : {"models/players/grunt.god", "models/players/zbase.god"}) {
        std::filesystem::create_directories(std::filesystem::path(packs.scratch.file(file)).parent_path());
        // "models/players/" is 15 characters long, so file[15] is the first letter of the file's
        // name: 'g' picks "grunt", and zbase.god declares "base".
        std::ofstream(packs.scratch.file(file)) << "@Player \"" << (file[15] == 'g' ? "grunt" : "base") << "\" { }\n";
    }
    InFolder in(packs.scratch.path());
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    ASSERT_TRUE(tvx_Game::get()->loadGameData("keep"));
    // A copy, because the game it comes from ends before the comparison.
    const std::vector<std::string> names = tvx_Game::get()->playerTypeNames();
    ASSERT_EQ(names.size(), 2u);
    ASSERT_TRUE(tvx_Game::get()->saveGame("names"));
    rules_uninit();

    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    // The new game has no names yet, so those found after loadGame can only have come from the
    // load.
    EXPECT_TRUE(tvx_Game::get()->playerTypeNames().empty());
    ASSERT_TRUE(tvx_Game::get()->loadGame("names"));
    EXPECT_EQ(tvx_Game::get()->playerTypeNames(), names);
    EXPECT_TRUE(tvx_Game::get()->gameDataLoaded());
    rules_uninit();
}

TEST(GameSavedChunks, ACutChunkLeavesTheFieldsAfterTheCutAsTheyWere) {
    LogFile log("tvxcutchunk");
    // The two states differ in every field but the second flag, so a field taken too early or too
    // late shows. The counter -3 takes one byte and 300 takes two.
    const State before{{0, 0, 0, 0, 0}, -3, 1.5f, {"alpha", "beta"}};
    const State saved{{1, 0, 1, 1, 1}, 300, -2.25f, {"gamma", "", "delta"}};
    const std::vector<char> full = saved.bytes();
    // The byte counts at which each field is whole: the five flags, the
    // counter (two bytes), the timer, the names.
    const size_t ends[] = {1, 2, 3, 4, 5, 7, 11, full.size()};
    // Tries each length from nothing to the whole 25 bytes, with a new game each time so that no
    // cut builds on the one before. A field counts only once its last byte is there: at a cut of 6
    // half of the counter has come, and it stays -3.
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        auto game = u_RefPtr<ConsoleGame>::adopt(new ConsoleGame(true));
        const std::vector<char> start = before.bytes();
        game->takeSavedState(start.data(), start.data() + start.size());
        ASSERT_EQ(game->savedState(), start);
        game->takeSavedState(full.data(), full.data() + cut);
        State expected = before;
        if (cut >= ends[0]) expected.flags[0] = saved.flags[0];
        for (int i = 1; i < 5; ++i)
            if (cut >= ends[i]) expected.flags[i] = saved.flags[i];
        if (cut >= ends[5]) expected.counter = saved.counter;
        if (cut >= ends[6]) expected.countdown = saved.countdown;
        // The names are taken all together or not at all. At a cut of 24 "gamma" and the empty
        // name are whole and "delta" lacks one letter, and the list is still "alpha" and "beta".
        if (cut >= ends[7]) expected.names = saved.names;
        EXPECT_EQ(game->savedState(), expected.bytes()) << "cut at " << cut;
        game->close();
    }
    // More names than bytes, a name longer than what is left.
    for (std::vector<char> tail : {std::vector<char>{char(0xff), 0x7f}, std::vector<char>{2, 1, 'a', 9, 'b'}}) {
        auto game = u_RefPtr<ConsoleGame>::adopt(new ConsoleGame(true));
        const std::vector<char> start = before.bytes();
        game->takeSavedState(start.data(), start.data() + start.size());
        // The first 11 bytes hold the flags, the counter and the timer whole, so these are taken
        // and only the names keep their old values. In the second tail even the readable "a" is
        // dropped, because the name after it claims nine bytes and has one.
        std::vector<char> bytes(full.begin(), full.begin() + 11);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        game->takeSavedState(bytes.data(), bytes.data() + bytes.size());
        State expected = saved;
        expected.names = before.names;
        EXPECT_EQ(game->savedState(), expected.bytes());
        game->close();
    }
    // Every cut inside the names, and the two tails.
    EXPECT_EQ(log.count("the player type names run past their chunk"), int(full.size() - 12) + 2);
}

// The control message is handed over directly, with no connection behind it, so the change of view
// from 0 to 2 comes from the message alone.
TEST(GameSavedChunks, AClientToldItsServerLoadsASavedGameShowsTheLoadingView) {
    auto game = u_RefPtr<MessageGame>::adopt(new MessageGame(false));
    ASSERT_TRUE(game->construct());
    ASSERT_EQ(game->getRules()->clientView(), 0);
    game->handleControlMessage(nullptr, kControlLoad, "level1", 0, 0);
    EXPECT_EQ(game->getRules()->clientView(), 2);
    game->close();
}
