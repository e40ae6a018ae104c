/*
 * Starts a real server game on a built level pack, for tests that call the scene's damage code
 * directly. SetUp builds the pack, loads it and activates the scene; the helpers then add targets,
 * their bodies in the broad phase, and players tied to them. The fixture owns all of these, and
 * they must be released before the game goes down.
 */
#pragma once
// A server game with the level object on a small level pack, and the
// players' doubles installed: what the damage code's tests run in.
#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/combat/tests/combat_doubles.h"
#include "tvx/combat/tests/walled_hall.h"
#include "tvx/scene/scene_collision.h"
#include "tvx/scene/tests/level_pack_builder.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace combat_level {

struct Level : ::testing::Test {
    // The level's lines after the pack's first.
    virtual std::string levelLines() { return kWalledHall; }
    // A failed assertion here stops SetUp and skips the test body, so tests may use scene without
    // checking it.
    void SetUp() override {
        ASSERT_TRUE(packs.build("arena", levelLines()));
        game = u_RefPtr<LevelGame>::adopt(new LevelGame);
        ASSERT_TRUE(game->init("--game combatlevel --tp none"));
        ASSERT_TRUE(game->loadScene(packs.pack("arena").c_str()));
        wire_World_commitAddDel(game->world());
        scene = dynamic_cast<tvx_Scene*>(game->getScene());
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(scene->collisionSystem(), nullptr);
        scene->activate(0, nullptr);
        ASSERT_NE(scene->sceneController(), nullptr);
    }
    // Bodies go first: each takes its bound out of the scene's collision system, which must still
    // exist, and that bound names a target as its owner. The game may be null when SetUp failed
    // early.
    void TearDown() override {
        bodies.clear();
        targets.clear();
        players.clear();
        if (game) game->uninit();
        game.reset();
    }
    template <class T>
    static void describe(T& object, const std::string& text) {
        GodFileReader reader;
        reader.readBuffer(&object, text.data(), int32_t(text.size()));
    }
    combat_doubles::Target* target() {
        targets.push_back(u_RefPtr<combat_doubles::Target>::adopt(new combat_doubles::Target));
        return targets.back().get();
    }
    // A target standing in a box of the broad phase.
    combat_doubles::Target* targetIn(const float box[6], uint32_t category = 2) {
        combat_doubles::Target* t = target();
        bodies.push_back(std::make_unique<combat_doubles::Body>(scene->collisionSystem(), t, box, category));
        return t;
    }
    // A player of its own target.
    combat_doubles::Player* player(combat_doubles::Target* controller = nullptr) {
        players.push_back(u_RefPtr<combat_doubles::Player>::adopt(new combat_doubles::Player));
        combat_doubles::Player* p = players.back().get();
        // Both directions are tied, since the hooks look up a target's player and a player's
        // controller separately.
        p->controller = controller ? controller : target();
        p->controller->player = p;
        return p;
    }

    // Declared first, so the hooks are installed before the game is made and removed after it is
    // gone.
    combat_doubles::Players hooks;
    LevelPacks packs{"combat_level"};
    u_RefPtr<LevelGame> game;
    tvx_Scene* scene = nullptr;
    std::vector<u_RefPtr<combat_doubles::Target>> targets;
    std::vector<u_RefPtr<combat_doubles::Player>> players;
    std::vector<std::unique_ptr<combat_doubles::Body>> bodies;
};

}  // namespace combat_level
