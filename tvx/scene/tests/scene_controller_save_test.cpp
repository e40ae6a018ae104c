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
#include "tvx/framework/qx_game.h"
#include "tvx/framework/tests/log_file.h"
#include "vorn2/wire_world.h"

namespace {

class SavingGame : public qx_Game {
public:
    SavingGame() {
        server_ = true;
        constructed = wire_World_construct(world());
    }
    bool preConstruct() override { return wire_World::preConstruct(); }
    bool postConstruct() override { return wire_World::postConstruct(); }
    void preDestroy() override { wire_World::preDestroy(); }
    void postDestroy() override { wire_World::postDestroy(); }
    bool createDisplay(int, int, int) override { return true; }
    wire_ObjectFactory* createObjectFactory() override { return new GameFactory; }
    GameSceneController* controller() const {
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (auto* c = dynamic_cast<GameSceneController*>(getObject(i)); c && !c->isDead()) return c;
        return nullptr;
    }
    void close() {
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (wire_Object* o = getObject(i); o && !o->isDead()) o->destroy();
        wire_World_delDeadObjects(world());
        wire_World_commitAddDel(world());
        wire_World_destroy(world());
    }
    bool constructed = false;
};

struct InFolder {
    explicit InFolder(const std::string& path) : saved(plat::currentDirectory()) {
        plat::setCurrentDirectory(path.c_str());
    }
    ~InFolder() { plat::setCurrentDirectory(saved.c_str()); }
    std::string saved;
};

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
