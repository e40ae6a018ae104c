// A scene controller through a whole saved game. The framework's controller
// reports class id 0, which no factory builds: only a game's own controller
// class, with an id of its own, comes back from a saved game, so the test
// has one.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "tests/modules/tvx/game_scene_controller.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tests/bare_game.h"
#include "tvx/framework/tests/log_file.h"
#include "vorn2/wire_world.h"

namespace {

class SavingGame : public BareGame {
public:
    SavingGame() : BareGame(true) { construct(); }
    wire_ObjectFactory* createObjectFactory() override { return new GameFactory; }
    GameSceneController* controller() const {
        const auto all = objectsOf<GameSceneController>();
        return all.empty() ? nullptr : all.front();
    }
};

}  // namespace

// A controller without scene or model comes back with its group bits; a
// damaged section count that promises some four thousand million sections
// fails the load at the count, with its line, instead of reading on.
TEST(SceneControllerSaves, AControllerComesBackAndADamagedSectionCountFailsTheLoad) {
    ScratchFolder scratch{"scene_saves"};
    InFolder in(scratch.path());
    {
        auto game = u_RefPtr<SavingGame>::adopt(new SavingGame);
        ASSERT_TRUE(game->constructed);
        auto c = u_RefPtr<GameSceneController>::adopt(new GameSceneController(nullptr, 0x30, true));
        game->giveObject(u_RefPtr<wire_Object>(c.get()));
        ASSERT_TRUE(game->saveGame("scene.sav", 1, 2));
        game->close();
    }
    const std::string whole = fileBytes(scratch.file("scene.sgs"));
    {
        auto game = u_RefPtr<SavingGame>::adopt(new SavingGame);
        ASSERT_TRUE(game->loadGame("scene.sav"));
        GameSceneController* c = game->controller();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->requiredGroups(), 0x30u);
        EXPECT_EQ(c->mapSectionCount(), 0u);
        game->close();
    }
    // The controller's post-save data ends the objects' part: its section
    // count 0, then two sync marks of 4 bytes.
    ASSERT_GT(whole.size(), 9u);
    const size_t count = whole.size() - 9;
    ASSERT_EQ(whole[count], '\0');
    const std::string damaged = whole.substr(0, count) + "\xff\xff\xff\xff\x0f" + whole.substr(count + 1);
    std::ofstream(scratch.file("scene.sgs"), std::ios::binary).write(damaged.data(), std::streamsize(damaged.size()));
    LogFile log("scene_saves_log");
    auto game = u_RefPtr<SavingGame>::adopt(new SavingGame);
    EXPECT_FALSE(game->loadGame("scene.sav"));
    EXPECT_EQ(log.count("a count of 4294967295 entries"), 1);
    EXPECT_EQ(game->controller(), nullptr);
    game->close();
}
