// Bans of the framework game object: names compared ignoring case, timed
// bans running on the game clock.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "tvx/framework/game/qx_game.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

class BanGame : public qx_Game {
public:
    BanGame() { server_ = true; }
    bool startServer() override { return true; }
    bool createDisplay(int, int, int) override { return true; }
};

TEST(Bans, NamesIgnoreCaseAndTimedBansHoldTheirTime) {
    auto game = u_RefPtr<BanGame>::adopt(new BanGame);
    ASSERT_TRUE(game->init("--game bans --tp none --tick 0.001"));
    game->ban("Player");
    EXPECT_TRUE(game->isBanned("PLAYER"));
    EXPECT_FALSE(game->isBanned("Player2"));
    // A ban longer than the game clock counts is held to the longest it
    // does; none, a negative or no number runs out at once.
    struct {
        const char* name;
        float seconds;
        bool banned;
    } cases[] = {
        {"hour", 3600.0f, true},
        {"forever", 1e30f, true},
        {"infinite", std::numeric_limits<float>::infinity(), true},
        {"none", 0.0f, false},
        {"negative", -1e30f, false},
        {"nan", std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const auto& c : cases) {
        game->tempBan(c.name, c.seconds);
        EXPECT_EQ(game->isBanned(c.name), c.banned) << c.name;
    }
}

// Frames of a game with a millisecond tick until `seconds` of application
// time have passed.
void runFor(qx_Game& game, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) game.run();
}

// A timed ban stands still while the game is paused and runs out on the
// game clock once it goes on; banning a name the timed list holds leaves it
// timed.
TEST(Bans, TimedBansRunOnTheGameClockAndAPermanentBanOfOneLeavesItTimed) {
    auto game = u_RefPtr<BanGame>::adopt(new BanGame);
    ASSERT_TRUE(game->init("--game bans --tp none --tick 0.001"));
    game->tempBan("held", 0.5f);
    game->tempBan("timed", 0.5f);
    game->ban("timed");
    wire_World_pauseGame(game->world());
    game->run();
    ASSERT_TRUE(wire_World_isGamePaused(game->world()));
    runFor(*game, 0.7);
    EXPECT_TRUE(game->isBanned("held"));
    EXPECT_TRUE(game->isBanned("timed"));
    wire_World_resumeGame(game->world(), true);
    runFor(*game, 0.8);
    ASSERT_FALSE(wire_World_isGamePaused(game->world()));
    EXPECT_FALSE(game->isBanned("held"));
    EXPECT_FALSE(game->isBanned("timed"));
}

}  // namespace
