#pragma once
// A game of the client's role (or the server's) in a one-room level with a
// wall across it: what the view's tests (the camera, the players in plain
// sight, the use action) run in. Its bodies are models of a plain type
// whose "Camera" joint is 60 units up; the rules note the players in plain
// sight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tvx/framework/api_clock.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_type.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/players/view/fp_camera.h"
#include "tvx/rules/tests/message_doubles.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_collision.h"
#include "tvx/scene/tests/level_pack_builder.h"

namespace view_level {

// One room from -1000 to 1000 across and from -100 to 1000 up, with a
// wall across it from y = 500 to 510.
constexpr const char* kHall =
    "submesh 0 0 0\n"
    "room hall submesh 0 box -1000 -1000 -100 1000 1000 1000\n"
    "bsp 0\n"
    "  plane 0 1 0 -500\n"
    "  plane 0 1 0 -510\n"
    "  node 0 plane 0 front node 1 back hull 0\n"
    "  node 1 plane 1 front hull 2 back hull 1\n"
    "  hull 1 flags 0x04\n"
    "end\n"
    "collision 0 fixed\n"
    "bound floor\n"
    "  box -1000 -1000 -110 1000 1000 -100\n"
    "group floor\n"
    "end\n";

// The rules of a client noting the players in plain sight.
class SightRules : public tvx_Rules {
public:
    using tvx_Rules::tvx_Rules;
    void onViewTarget(tvx_Player* player) override { seen.push_back(player); }
    std::vector<tvx_Player*> seen;
};

class SightGame : public MessageGame {
public:
    explicit SightGame(bool server = false) : MessageGame(server) {}
    std::unique_ptr<tvx_Rules> newRules() override { return std::make_unique<SightRules>(*this); }
    SightRules& rules() { return *static_cast<SightRules*>(getRules()); }
};

struct ViewLevel : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(packs.build("hall", kHall));
        game = u_RefPtr<SightGame>::adopt(new SightGame(server));
        game->createRules();
        ASSERT_TRUE(game->construct());
        ASSERT_TRUE(game->loadScene(packs.pack("hall").c_str()));
        wire_World_commitAddDel(game->world());
        ASSERT_NE(game->getScene(), nullptr);
        ASSERT_NE(game->getScene()->collisionSystem(), nullptr);
        // A type gives its first count to the level it registers with.
        auto* made = new qx_ModelType("body", game->getScene(), true);
        type = std::strcmp(u_Refcount_stateName(made->engine), "born") == 0 ? u_RefPtr<qx_ModelType>::adopt(made)
                                                                            : u_RefPtr<qx_ModelType>(made);
        start = gameClock().sample();
    }
    void TearDown() override {
        for (auto& c : cameras) c->destroy();
        cameras.clear();
        for (auto& m : models) m->destroy();
        models.clear();
        for (auto& p : players) p->destroy();
        players.clear();
        // The level holds the types: they go with the level.
        if (game) game->close();
        type.reset();
        playerType.reset();
    }
    // A model standing at `at` whose "Camera" joint is 60 units up.
    qx_Model* body(const vec3& at, wire_Object* ofType = nullptr) {
        models.push_back(u_RefPtr<qx_Model>::adopt(new qx_Model(ofType ? ofType : type.get(), false, nullptr, true)));
        qx_Model* m = models.back().get();
        auto* root = new ModelJoint;
        root->setName("root");
        auto* eye = new ModelJoint;
        eye->setName("Camera");
        eye->setParent(root);
        eye->setPosition(vec3{0, 0, 60});
        m->setRootJoint(root);
        m->state()->position = at;
        m->state()->resetMotion();
        m->updateRootJoint();
        return m;
    }
    // The player type of the level's players, made on first use.
    tvx_PlayerModelType* soldier() {
        if (!playerType) {
            auto* made = new tvx_PlayerModelType("soldier", game->getScene(), true);
            playerType = std::strcmp(u_Refcount_stateName(made->engine), "born") == 0
                             ? u_RefPtr<tvx_PlayerModelType>::adopt(made)
                             : u_RefPtr<tvx_PlayerModelType>(made);
        }
        return playerType.get();
    }
    // A controller of this process that moves a player's model standing at
    // `at`, given to the world.
    tvx_PlayerController* controllerAt(const vec3& at) {
        auto c = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("me", true));
        players.push_back(u_RefPtr<wire_Object>(c.get()));
        game->giveObject(u_RefPtr<wire_Object>(c.get()));
        wire_World_commitAddDel(game->world());
        qx_Model* own = body(at, soldier());
        own->setScene(game->getScene());
        EXPECT_TRUE(c->setModel(own));
        return c.get();
    }
    tvx_FPCamera* camera(qx_Model* target, int32_t mode) {
        cameras.push_back(u_RefPtr<tvx_FPCamera>::adopt(new tvx_FPCamera(target, "Camera", nullptr, true)));
        tvx_FPCamera* c = cameras.back().get();
        c->setMode(mode);
        c->setActive(true);
        c->ageTo(at(0.0));
        return c;
    }
    u_Time at(double seconds) const { return start + u_Time(std::llround(seconds * gameClock().ticksPerSecond)); }
    // Updates the camera every `step` seconds from `from` to `to`.
    void run(tvx_FPCamera* c, double from, double to, double step) {
        for (double t = from + step; t <= to + 1e-9; t += step) c->ageTo(at(t));
    }

    // The role of the game a test plays in; set before SetUp.
    bool server = false;
    LevelPacks packs{"tvxcamera"};
    u_RefPtr<SightGame> game;
    u_RefPtr<qx_ModelType> type;
    std::vector<u_RefPtr<qx_Model>> models;
    std::vector<u_RefPtr<tvx_FPCamera>> cameras;
    std::vector<u_RefPtr<wire_Object>> players;
    u_RefPtr<tvx_PlayerModelType> playerType;
    u_Time start = 0;
};

}  // namespace view_level
