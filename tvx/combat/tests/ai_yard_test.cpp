// Opponents on the game's own level, the Yard, with the game folder's
// behaviours and the players' physics: a patroller started at a monster
// start walks the waypoint ring round the pillars, and a bot walking into
// the crate gets unstuck and goes on. The level is the game folder's.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tvx/combat/tests/ai_arena.h"
#include "vorn2/script.h"

using ai_arena::Arena;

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
