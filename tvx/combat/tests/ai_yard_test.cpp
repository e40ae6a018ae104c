// Opponents on the game's own level, the Yard, with the game folder's
// behaviours and the players' physics: a patroller started at a monster
// start walks the waypoint ring round the pillars, a bot walking into the
// crate gets unstuck and goes on, and two monsters of the game's own type
// started at the two monster starts hunt each other down until one dies.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/scratch_folder.h"
#include "tvx/combat/tests/ai_arena.h"
#include "tvx/rules/server/tvx_rules.h"
#include "vorn2/script.h"

using ai_arena::Arena;
namespace fs = std::filesystem;

namespace {

struct Yard : Arena {
    std::string levelPack() override { return std::string(VORN_GAME_DIR) + "/tvx/levels/level1/level1.tv"; }
    void SetUp() override {
        Arena::SetUp();
        std::ifstream in(std::string(VORN_GAME_DIR) + "/tvx/ai.vsc");
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        ASSERT_TRUE(game->compileScript(source.c_str(), int(source.size()), "ai.vsc"));
    }
    // A server frame of `dt`: the body's physics, its brain, the scripts.
    void frame(Body& b, tvx_AIController* ai, double dt = 0.05) {
        const u_Time step = u_Time(std::llround(dt * gameClock().ticksPerSecond));
        now += step;
        // The brain reads the game clock, which runs at this process's
        // pace, not the frames': its progress stamp goes back by the frame
        // instead.
        ai->progressTime -= step;
        b.controller->ageTo(now);
        b.controller->updateMotion();
        b.controller->processInteractions();
        b.controller->processMoves();
        ai->update(float(dt));
        v_ScriptKernel_update();
    }
    u_Time now = gameClock().sample();
};

// A server game in a copy of the game folder on the Yard: monsters spawned
// at its two monster starts, of the starts' opposing teams, fight with
// what their type gives them. The world's ageing runs at the test's pace.
struct YardFight : ::testing::Test {
    void SetUp() override {
        fs::copy(std::string(VORN_GAME_DIR) + "/tvx", folder.path(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        in = std::make_unique<InFolder>(folder.path());
        ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
        game = tvx_Game::get();
        rules = game->getRules();
        game->executeCommand("map level1");
        rules->update(0.01f);
        ASSERT_EQ(rules->state(), tvx_Rules::SERVER_PLAYING);
        scene = game->getScene();
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override {
        if (game) rules_uninit();
        in.reset();
    }
    // A server frame of `dt` in the world's order: the behaviour threads,
    // the rules (the brains), every object aged to the frame's time, the
    // scene's interaction step. The brains' progress stamps go back by the
    // frame, as their clock runs at this process's pace.
    void frame(double dt = 0.05) {
        const u_Time step = u_Time(std::llround(dt * gameClock().ticksPerSecond));
        now += step;
        for (const auto& brain : rules->aiControllers())
            if (auto* ai = dynamic_cast<tvx_AIController*>(brain.get())) ai->progressTime -= step;
        v_ScriptKernel_update();
        rules->update(float(dt));
        wire_WorldRef* world = game->world();
        for (unsigned i = wire_World_objectsBegin(world); i < wire_World_objectsEnd(world);
             i = wire_World_objectsNext(world, i))
            if (wire_Object* o = game->getObject(i); o && !o->isDead()) o->ageTo(now);
        scene->updateObjects();
        wire_World_commitAddDel(world);
    }
    static tvx_AIController* brainOf(tvx_Player* p) {
        return p && !p->ai.isDead() ? dynamic_cast<tvx_AIController*>(p->ai.get()) : nullptr;
    }
    static bool dead(tvx_Player* p) { return !p || p->isDead() || (p->state()->flags & tvx_Player::kFlaggedDead); }

    ScratchFolder folder{"yardfight"};
    std::unique_ptr<InFolder> in;
    tvx_Game* game = nullptr;
    tvx_Rules* rules = nullptr;
    qx_Scene* scene = nullptr;
    u_Time now = gameClock().sample();
};

}  // namespace

TEST_F(Yard, APatrollerWalksTheWaypointRing) {
    Body b = body({300, 250, 42});
    tvx_AIController* ai = brain(b, "patroller");
    // As a monster started at "guard_sw" is given its waypoint.
    auto* start = dynamic_cast<qx_Joint*>(scene->sceneModel()->findJoint("guard_sw"));
    ASSERT_NE(start, nullptr);
    ai->setBasePatrolWaypoint(waypoint("w_sw"));
    ai->restart();
    std::set<std::string> reached;
    const vec3 ring[] = {{300, 250, 0}, {1200, 250, 0}, {2100, 250, 0}, {2100, 1350, 0}, {1200, 1350, 0}, {300, 1350, 0}};
    for (int f = 0; f < 2400 && reached.size() < 6; ++f) {
        frame(b, ai);
        const vec3 at = b.model->state()->position;
        for (const vec3& w : ring)
            if (std::hypot(at.x - w.x, at.y - w.y) < 40) reached.insert(std::to_string(int(w.x)) + "," + std::to_string(int(w.y)));
    }
    EXPECT_EQ(reached.size(), 6u) << "the whole ring in two minutes";
}

TEST_F(Yard, ABotWalkingIntoTheCrateGetsUnstuckAndGoesOn) {
    Body b = body({1200, 690, 42});
    tvx_AIController* ai = brain(b, "");
    ai->restart();
    frame(b, ai);
    // Straight at the crate, to the far side of it.
    ai->moveDirect({1200, 1000, 76}, 200.0f, 0.0f);
    bool stuck = false, movedOn = false;
    for (int f = 0; f < 400 && !movedOn; ++f) {
        frame(b, ai);
        if (ai->moveState == tvx_AIController::AIM_STUCK) stuck = true;
        if (stuck && ai->moveState == tvx_AIController::AIM_MOVING) movedOn = true;
    }
    EXPECT_TRUE(stuck) << "the crate stops the body";
    EXPECT_TRUE(movedOn) << "from the escape point it plans its way again";
    EXPECT_EQ(ai->goal.x, 1200.0f);
    EXPECT_GT(ai->route.size(), 2u) << "round the crate";
}

TEST_F(YardFight, TwoOpposingMonstersSeeChaseAndShootEachOtherUntilOneDies) {
    // The best aim: the fight is over before their rounds are.
    game->executeCommand("difficulty 3");
    tvx_Player* made[2] = {game->spawnMonsterAtJoint("guard_sw", "Soldier", "hunter", "sw"),
                           game->spawnMonsterAtJoint("guard_ne", "Soldier", "hunter", "ne")};
    ASSERT_TRUE(made[0] && made[1]);
    EXPECT_NE(made[0]->state()->team, made[1]->state()->team);
    // Their spawns complete with the type's loadout; then as many rounds as
    // they can carry.
    for (int f = 0; f < 10; ++f) frame();
    for (tvx_Player* p : made) {
        ASSERT_GT(p->privatePlayer->getAmmo(0), 0);
        p->privatePlayer->setAmmo(0, 120, false);
    }
    u_WeakPtr<tvx_Player> side[2] = {u_WeakPtr<tvx_Player>(made[0]), u_WeakPtr<tvx_Player>(made[1])};
    // The crate stands between the two starts: neither sees the other yet.
    struct Seen {
        vec3 start{0, 0, 0};
        bool targeted = false, saw = false;
        float closest = 1e9f;
        int shots = 0;
    } seen[2];
    auto controllerOf = [](tvx_Player* p) { return dynamic_cast<tvx_PlayerController*>(p->controller.get()); };
    auto at = [](tvx_Player* p) { return p->liveModel()->state()->position; };
    for (int i = 0; i < 2; ++i) seen[i].start = at(made[i]);
    auto over = [&] { return dead(side[0].get()) || dead(side[1].get()) || side[0].isDead() || side[1].isDead(); };
    uint8_t fired[2] = {controllerOf(made[0])->state()->fireCount0, controllerOf(made[1])->state()->fireCount0};
    for (int f = 0; f < 1200 && !over(); ++f) {
        frame();
        for (int i = 0; i < 2 && !over(); ++i) {
            tvx_Player* self = side[i].get();
            tvx_Player* other = side[1 - i].get();
            tvx_AIController* ai = brainOf(self);
            ASSERT_NE(ai, nullptr);
            if (ai->liveTarget() == other) seen[i].targeted = true;
            if (ai->canSee(other, 3.14159265f, 2000.0f, 300.0f)) seen[i].saw = true;
            seen[i].closest = std::min(seen[i].closest, at(self).distance(at(other)));
            const uint8_t count = controllerOf(self)->state()->fireCount0;
            seen[i].shots += uint8_t(count - fired[i]);
            fired[i] = count;
        }
    }
    ASSERT_TRUE(over()) << "a fight of a minute ends";
    const bool lost[2] = {side[0].isDead() || dead(side[0].get()), side[1].isDead() || dead(side[1].get())};
    EXPECT_NE(lost[0], lost[1]) << "one dies, the other stands";
    const float apart = seen[0].start.distance(seen[1].start);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(seen[i].targeted);
        EXPECT_TRUE(seen[i].saw);
        EXPECT_LT(seen[i].closest, apart - 400.0f) << "they closed in";
        EXPECT_GT(seen[i].shots, 0);
    }
    const int winner = lost[0] ? 1 : 0;
    EXPECT_GT(side[winner]->privatePlayer->state()->health, 0.0f);
}
