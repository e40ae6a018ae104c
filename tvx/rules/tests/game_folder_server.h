#pragma once
// A dedicated server of the game's own folder (a copy of it, since a game
// writes its settings and level progress there) playing its level: the
// fixture of the tests of bots made and removed through the console and of
// whole games saved and loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/wire_world.h"

struct GameFolderServer : ::testing::Test {
    void SetUp() override {
        std::filesystem::copy(std::string(VORN_GAME_DIR) + "/tvx", scratch.file("tvx"),
                              std::filesystem::copy_options::recursive);
        in = std::make_unique<InFolder>(scratch.file("tvx"));
        start();
    }
    void TearDown() override {
        stop();
        in.reset();
    }
    // A server of the folder on its level, the round begun.
    void start() {
        ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
        game = tvx_Game::get();
        game->executeCommand("map level1");
        for (int i = 0; i < 50 && game->getRules()->state() != tvx_Rules::SERVER_PLAYING; ++i) frames(1);
        ASSERT_EQ(game->getRules()->state(), tvx_Rules::SERVER_PLAYING);
    }
    void stop() {
        if (game) rules_uninit();
        game = nullptr;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(rules_run(), 0u);
    }
    std::vector<tvx_Player*> players() const {
        std::vector<tvx_Player*> out;
        for (auto& p : game->players())
            if (auto* player = dynamic_cast<tvx_Player*>(p.get()); player && !p.isDead()) out.push_back(player);
        return out;
    }
    // The live objects of a class the world holds.
    template <class T>
    std::vector<T*> objectsOf() const {
        wire_WorldRef* world = game->world();
        wire_World_commitAddDel(world);
        std::vector<T*> out;
        for (unsigned i = wire_World_objectsBegin(world); i < wire_World_objectsEnd(world);
             i = wire_World_objectsNext(world, i))
            if (auto* o = dynamic_cast<T*>(game->getObject(i)); o && !o->isDead()) out.push_back(o);
        return out;
    }
    tvx_Player* player(const std::string& name) const {
        for (tvx_Player* p : players())
            if (p->state() && p->state()->name == name) return p;
        return nullptr;
    }

    ScratchFolder scratch{"tvxgamefolder"};
    std::unique_ptr<InFolder> in;
    tvx_Game* game = nullptr;
};
