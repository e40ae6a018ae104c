// The framework game object in this process, with a test double in the
// place of the game's own object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tvx/framework/game/qx_game.h"
#include "vorn2/refcount.h"

namespace {

class RoleGame : public qx_Game {
public:
    RoleGame(bool server, bool client) {
        server_ = server;
        client_ = client;
        displayEnabled_ = !server;
    }
    bool postConstruct() override {
        steps.push_back("postConstruct");
        return qx_Game::postConstruct();
    }
    bool startServer() override {
        steps.push_back("startServer");
        return true;
    }
    bool startClient() override {
        steps.push_back("startClient");
        return true;
    }
    bool createDisplay(int, int, int) override {
        steps.push_back("createDisplay");
        return true;
    }
    std::vector<std::string> steps;
};

}  // namespace

TEST(GameObject, WithoutARoleTheConstructionFailsBeforeAnyTransport) {
    auto game = u_RefPtr<RoleGame>::adopt(new RoleGame(false, false));
    EXPECT_EQ(qx_Game::getGame(), game.get());
    EXPECT_FALSE(game->init("--game norole --tp local,udp"));
    EXPECT_TRUE(game->steps.empty());
    wire_AddressRecord local{"vorn2demo", "x", "local", "*:1", nullptr, nullptr, nullptr};
    EXPECT_FALSE(wire_World_listen(game->world(), &local));  // no transport was made
    game.reset();
    EXPECT_EQ(qx_Game::getGame(), nullptr);
}

TEST(GameObject, TheQuitProtocolRunsOnceAndTheFramesEndWithTheLastObserver) {
    auto game = u_RefPtr<RoleGame>::adopt(new RoleGame(true, false));
    ASSERT_TRUE(game->init("--game quitting --tp none --tick 0.001"));
    EXPECT_EQ(game->steps, (std::vector<std::string>{"postConstruct", "startServer", "createDisplay"}));
    EXPECT_EQ(game->gameName(), "quitting");
    EXPECT_STREQ(game->address().scheme, "vorn2demo");
    EXPECT_STREQ(game->address().address, "*");
    EXPECT_EQ(game->run(), 0);
    wire_World_pauseGame(game->world());
    EXPECT_EQ(game->run(), 0);
    EXPECT_TRUE(wire_World_isGamePaused(game->world()));
    game->requestQuit();
    // With no observer left, the quit protocol ends the frames at once; the
    // complete resume it asked for applies with the next outbound step.
    EXPECT_EQ(game->run(), 2);
    EXPECT_TRUE(game->isShuttingDown());
    game->quit();  // a second time changes nothing
    EXPECT_EQ(game->run(), 2);
    EXPECT_FALSE(wire_World_isGamePaused(game->world()));
    game->uninit();
}

TEST(GameObject, ScriptsSeeABaseGameThatRefusesAssignments) {
    auto game = u_RefPtr<RoleGame>::adopt(new RoleGame(true, false));
    v_ScriptObject* script = game.get();
    EXPECT_TRUE(script->table->isType(script, "BaseGame"));
    EXPECT_FALSE(script->table->isType(script, "basegame"));
    v_ScriptValue v;
    v.setNumber(1);
    EXPECT_FALSE(script->table->setValue(script, "anything", &v));
    EXPECT_FALSE(script->isDead());
}
