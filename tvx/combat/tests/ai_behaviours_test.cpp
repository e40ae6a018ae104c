// The game folder's behaviours (tools/game-tvx/ai.vsc) on the test level:
// a patroller walks its waypoint ring onward at each waypoint, a hunter
// finds the enemy it can see, aims and fires press by press, and the
// default behaviour patrols with a base patrol waypoint.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tvx/combat/tests/ai_arena.h"
#include "vorn2/script.h"

using ai_arena::Arena;

namespace {

struct Behaviours : Arena {
    void SetUp() override {
        Arena::SetUp();
        std::ifstream in(std::string(VORN_SOURCE_DIR) + "/tools/game-tvx/ai.vsc");
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        ASSERT_TRUE(game->compileScript(source.c_str(), int(source.size()), "ai.vsc"));
    }
    // A frame: the brains' steps, then every behaviour thread once.
    void frame(std::initializer_list<tvx_AIController*> brains) {
        for (tvx_AIController* ai : brains) ai->update(0.05f);
        v_ScriptKernel_update();
    }
};

}  // namespace

TEST_F(Behaviours, APatrollerWalksOnwardAtEveryWaypoint) {
    for (const char* behaviour : {"patroller", "default"}) {
        SCOPED_TRACE(behaviour);
        Body b = body({-400, -300, 40});
        tvx_AIController* ai = brain(b, behaviour);
        ai->setBasePatrolWaypoint(waypoint("wp_a"));
        ai->restart();
        EXPECT_EQ(ai->moveState, tvx_AIController::AIM_MOVING);
        EXPECT_EQ(ai->goal.x, -400.0f) << "to the base patrol waypoint first";
        EXPECT_FALSE(ai->running) << "patrols walk";
        // Arriving at each waypoint starts the walk to the next: the ring
        // goes on, never straight back.
        std::vector<float> seen;
        vec3 last{-400, -400, 0};
        for (int leg = 0; leg < 4; ++leg) {
            place(b, vec3{ai->goal.x, ai->goal.y, 40});
            for (int i = 0; i < 4 && ai->goal.x == last.x && ai->goal.y == last.y; ++i) frame({ai});
            ASSERT_EQ(ai->moveState, tvx_AIController::AIM_MOVING) << "leg " << leg;
            EXPECT_FALSE(ai->goal.x == last.x && ai->goal.y == last.y) << "leg " << leg;
            last = ai->goal;
            seen.push_back(ai->goal.x + ai->goal.y);
        }
        EXPECT_EQ(seen.size(), 4u);
    }
}

TEST_F(Behaviours, AHunterAimsAndFiresAtTheEnemyItSees) {
    Body b = body({-500, 0, 40});
    Body enemy = body({-500, 250, 40}, 2);
    tvx_AIController* ai = brain(b, "hunter");
    ai->restart();
    frame({ai});
    EXPECT_EQ(ai->liveTarget(), enemy.player);
    EXPECT_TRUE(ai->running);
    EXPECT_EQ(ai->moveState, tvx_AIController::AIM_STOPPED) << "within its combat distance";
    // Pressed for a moment, let go for a frame, pressed again: a pistol
    // fires at each press.
    std::vector<int> pressed;
    for (int i = 0; i < 12; ++i) {
        frame({ai});
        pressed.push_back(b.controller->aiFire[0]);
    }
    EXPECT_EQ(pressed, (std::vector<int>{1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1}));
    // An enemy out of its combat distance is closed in on.
    place(enemy, {-500, 900, 40});
    ai->combatDistance = 300.0f;
    frame({ai});
    EXPECT_EQ(ai->moveState, tvx_AIController::AIM_MOVING);
    EXPECT_EQ(ai->goal.y, 900.0f);
}
