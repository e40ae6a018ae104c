// Corpses: a dead player's model under the dead-body controller falls and
// settles, takes fall damage and hits while shown, goes after its lifetime
// and when the level holds too many, and saves its record and bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "tvx/combat/items/dead_body_controller.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/tests/object_records.h"
#include "tvx/rules/tvx_object_factory.h"
#include "tvx/rules/tests/spawn_level.h"
#include "tvx/scene/model_bound.h"

using spawn_level::Arena;

namespace {

// A standing player is killed, and the model left behind passes to a dead-body controller, which
// the tests then drive by hand. corpse() does the killing and returns that controller, step()
// moves its clock and its model on together, and moving() tells whether the model has come to
// rest. A step can end the body, so tests that expect this watch it through weak pointers taken
// beforehand.
struct DeadBodies : Arena {
    // A corpse of a player standing (released) at the start.
    tvx_DeadBodyController* corpse(const char* at = "middle", const char* name = "bot") {
        tvx_Player* p = standing(at, name);
        if (!p) return nullptr;
        // Taken before the death, because the new controller is reached through the model: the
        // same model has another owner after die().
        qx_Model* model = p->liveModel();
        p->die();
        // Null when the model is gone or its owner is not a dead body, so callers assert on the
        // result before using it.
        return dynamic_cast<tvx_DeadBodyController*>(model ? model->liveOwningController() : nullptr);
    }
    // One frame of `seconds` as the world runs it: the model ages (its
    // motion), then the body takes its step.
    void step(tvx_DeadBodyController* body, double seconds) {
        // Counts from the body's own last step and not from a wall clock. Seconds are rounded to
        // the nearest tick, so the frames of a test are the same on each run.
        const u_Time to = body->targetStepTime() + u_Time(std::llround(seconds * gameClock().ticksPerSecond));
        if (qx_Model* m = body->getModel()) m->ageTo(to);
        body->ageTo(to);
        body->updateMotion();
    }
    bool moving(tvx_DeadBodyController* body) {
        qx_Model* m = body->getModel();
        // A body without a model or state counts as at rest, which ends the loops that wait for
        // it.
        return m && m->state() && (m->state()->state & qx_ModelVersion::kMoving);
    }
};

}  // namespace

TEST_F(DeadBodies, ACorpseInTheAirFallsAndSettlesOnTheFloor) {
    tvx_DeadBodyController* body = corpse();
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->bound(), nullptr);
    EXPECT_EQ(body->bound()->vertexCount(), 9);
    EXPECT_EQ(body->bound()->category, tvx_DeadBodyController::kCategory);
    EXPECT_TRUE(moving(body));
    // At most 100 steps of 0.02 s, two seconds of fall. The bound keeps a body that never settles
    // from hanging the test, and the check after the loop reports it.
    for (int i = 0; i < 100 && moving(body); ++i) step(body, 0.02);
    EXPECT_FALSE(moving(body));
    qx_Model* m = body->getModel();
    ASSERT_NE(m, nullptr);
    // The model's origin rests 40 above the surface it lies on, here the floor at 0.
    EXPECT_NEAR(m->state()->position.z, 40.0f, 1.0f);
    EXPECT_EQ(m->state()->velocity.z, 0.0f);
}

namespace {

// The arena's floor with two ramps rising towards +x under the west and east
// starts, one of 50 degrees, one of 25, and the starts high enough above
// them for a corpse to fall onto them slower than the fall that hurts.
std::string rampsLevel() {
    std::string level = spawn_level::kArena;
    // A wedge 200 long and 400 wide. Vertices 0 to 2 are the triangle at y = -200 and 3 to 5 the
    // same triangle at y = 200. The faces are the two ends, the bottom, the upright back at x1
    // and, last, the slope from the foot at x0 up to the top edge.
    const auto ramp = [](const char* name, float x0, float height) {
        std::string r = std::string("bound ") + name + "\n";
        const float x1 = x0 + 200;
        char line[192];
        for (float y : {-200.0f, 200.0f}) {
            std::snprintf(line, sizeof line, "  vertex %g %g 0\n  vertex %g %g 0\n  vertex %g %g %g\n", x0, y, x1, y,
                          x1, y, height);
            r += line;
        }
        return r + "  face 0 1 2\n  face 3 5 4\n  face 0 3 4 1\n  face 1 4 5 2\n  face 0 2 5 3\n";
    };
    // The height is 200 times the tangent of the angle: 238.35 for 50 degrees and 93.26 for 25.
    // With x0 of -1100 and 900 the starts at -1000 and 1000 are over the middle of the slopes.
    const std::string ramps = ramp("steep", -1100, 238.35f) + ramp("gentle", 900, 93.26f);
    // 24 is the length of the two "group floor" lines being replaced, so it must change with them.
    // The bounds go in ahead of the groups that name them. If the arena's text no longer holds
    // these lines, find returns npos and replace throws.
    level.replace(level.find("group floor\ngroup floor\n"), 24, ramps + "group floor steep gentle\ngroup floor steep gentle\n");
    for (const char* start : {"at -1000 0 100", "at 1000 0 100"}) {
        const size_t at = level.find(start);
        // Overwrites the "100" at the end of the line, the start's height, with a text of the same
        // length.
        level.replace(at + std::strlen(start) - 3, 3, "200");
    }
    return level;
}

struct RampedDeadBodies : DeadBodies {
    std::string levelLines() override { return rampsLevel(); }
};

}  // namespace

TEST_F(RampedDeadBodies, ACorpseSlidesOffAFloorSteeperThanFortyDegreesAndSettlesOnAGentlerOne) {
    struct Case {
        const char* at;
        bool staysOnTheRamp;
    } const cases[] = {{"west", false}, {"east", true}};
    for (const Case& c : cases) {
        tvx_DeadBodyController* body = corpse(c.at, c.at);
        ASSERT_NE(body, nullptr) << c.at;
        // Up to six seconds, more than for the plain fall, because the body on the steep ramp
        // still has to slide down after it lands.
        for (int i = 0; i < 300 && moving(body); ++i) step(body, 0.02);
        qx_Model* m = body->getModel();
        ASSERT_NE(m, nullptr) << c.at;
        const vec3 p = m->state()->position;
        // Half the ramp's height under the start, and the body's 40 above.
        if (c.staysOnTheRamp) {
            EXPECT_FALSE(moving(body)) << c.at;
            // Resting on the middle of the gentle ramp puts it at about 46.6 + 40 = 86.6, while a
            // body on the floor is at 40. 70 tells the two apart with room to spare.
            EXPECT_GT(p.z, 70.0f) << c.at;
        } else {
            EXPECT_LT(p.z, 45.0f) << c.at << " " << p.x;
            // The ramp rises towards +x, so the body slides towards -x from its start at -1000 to
            // the foot at -1100.
            EXPECT_LT(p.x, -1090.0f) << c.at;
        }
    }
}

TEST_F(DeadBodies, ALifetimeOfZeroEndsTheBodyAtItsFirstStep) {
    scene->deadBodyExpireTime = 0;
    tvx_DeadBodyController* body = corpse();
    ASSERT_NE(body, nullptr);
    // Both weak pointers are taken while the body lives, since body itself must not be used after
    // the step that ends it.
    u_WeakPtr<qx_Model> model(body->getModel());
    u_WeakPtr<tvx_DeadBodyController> held(body);
    // No time has passed yet, so even a lifetime of 0 is not over. The 0.01 s of the next step
    // ends it, and the model goes together with the body.
    step(body, 0.0);
    EXPECT_FALSE(held.isDead());
    step(body, 0.01);
    EXPECT_TRUE(held.isDead());
    EXPECT_TRUE(model.isDead());
}

TEST_F(DeadBodies, TheOldestBodyGoesOnceTheLevelHoldsItsMost) {
    scene->deadBodyMax = 1;
    u_WeakPtr<tvx_DeadBodyController> first(corpse("west", "a"));
    ASSERT_FALSE(first.isDead());
    u_WeakPtr<tvx_DeadBodyController> second(corpse("east", "b"));
    ASSERT_FALSE(second.isDead());
    // No step is run in between: the making of the second body is what removes the first.
    EXPECT_TRUE(first.isDead());
}

TEST_F(DeadBodies, AHiddenCorpseIgnoresDamageAndAShownOneLosesHealth) {
    tvx_DeadBodyController* body = corpse();
    ASSERT_NE(body, nullptr);
    DamageRecord hit;
    hit.typeMask = 1;
    hit.amounts[0] = 30.0f;
    body->getModel()->state()->setHidden(true);
    body->takeDamage(&hit);
    EXPECT_EQ(body->healthAtDeath, 100.0f);
    body->getModel()->state()->setHidden(false);
    // Cleared by hand so that the check below sees the hit set it again.
    body->gibCheckPending = false;
    body->takeDamage(&hit);
    EXPECT_EQ(body->healthAtDeath, 70.0f);
    EXPECT_TRUE(body->gibCheckPending);
    // A kill brings it to the type's least.
    body->kill(nullptr);
    EXPECT_EQ(body->healthAtDeath, float(type->min_health));
}

// In this arena the damage begins above a speed of 500 and comes to 10 at 600. Exactly 500 still
// costs nothing.
TEST_F(DeadBodies, FallDamageStartsAboveTheTypesLeastFallSpeed) {
    tvx_DeadBodyController* body = corpse();
    ASSERT_NE(body, nullptr);
    qx_ModelVersion* mv = body->getModel()->state();
    struct Case {
        float speed;
        float health;
    } const cases[] = {{500.0f, 100.0f}, {600.0f, 90.0f}, {400.0f, 100.0f}};
    for (const Case& c : cases) {
        // Set back for each case, because damage adds up on the body.
        body->healthAtDeath = 100.0f;
        mv->velocity = vec3{0, 0, -c.speed};
        JointPose frame;
        // Called directly instead of through a fall, so that the speed is exactly the one the case
        // sets.
        body->resolveMove(frame, 0.0);
        EXPECT_FLOAT_EQ(body->healthAtDeath, c.health) << c.speed;
    }
}

TEST_F(DeadBodies, TheSavedRecordIsTwentyOneBytesLongerThanTheControllers) {
    tvx_DeadBodyController* body = corpse();
    ASSERT_NE(body, nullptr);
    // The four values differ from those of a fresh corpse, so a field left out of the record would
    // show. They are also exact in binary, which allows plain equality after loading.
    body->lifetime = 12.5;
    body->elapsed = 2.5;
    body->healthAtDeath = -3.0f;
    body->gibCheckPending = false;
    // The 21 bytes fit the four fields set above: two times of 8 bytes, a health of 4 and a flag
    // of 1.
    EXPECT_EQ(body->_saveSerializeLength(), body->qx_ModelController::_saveSerializeLength() + 21);
    const ObjectRecord record = recordOf(body, true);
    ASSERT_TRUE(record.whole);
    tvx_ObjectFactory factory;
    u_RefPtr<wire_Object> made = remake(factory, tvx_DeadBodyController::kClassId, record, true);
    auto* back = dynamic_cast<tvx_DeadBodyController*>(made.get());
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->getMainVersion(), nullptr);
    EXPECT_EQ(back->lifetime, 12.5);
    EXPECT_EQ(back->elapsed, 2.5);
    EXPECT_EQ(back->healthAtDeath, -3.0f);
    EXPECT_FALSE(back->gibCheckPending);
    back->destroy();
    // A record cut anywhere builds no body with a version.
    for (size_t n = 0; n + 1 < record.bytes.size(); ++n) {
        u_RefPtr<wire_Object> cut = remake(factory, tvx_DeadBodyController::kClassId, record, n, true);
        // A failed load may give no object at all or one without a main version. Both count as
        // refused, and the second kind still has to be destroyed.
        EXPECT_TRUE(!cut || !cut->getMainVersion()) << n;
        if (cut) cut->destroy();
    }
}

TEST_F(DeadBodies, ABodyTurnsIntoGibsOnceItsHealthIsDownToTheTypesLeast) {
    // Does the work of corpse() itself, because the player is needed again at the end.
    tvx_Player* p = standing();
    ASSERT_NE(p, nullptr);
    qx_Model* model = p->liveModel();
    p->die();
    auto* body = dynamic_cast<tvx_DeadBodyController*>(model->liveOwningController());
    ASSERT_NE(body, nullptr);
    u_WeakPtr<tvx_DeadBodyController> held(body);
    // With its health untouched the body outlives a step, so the later end is due to the damage.
    step(body, 0.02);
    ASSERT_FALSE(held.isDead());
    DamageRecord hit;
    hit.typeMask = 1;
    // More than the 100 health it starts with. The hit itself leaves the body in place, and the
    // change to gibs comes with the next step.
    hit.amounts[0] = 200.0f;
    body->takeDamage(&hit);
    EXPECT_LE(body->healthAtDeath, float(type->min_health));
    step(body, 0.02);
    EXPECT_TRUE(held.isDead());
    // The player outlives the corpse and is told of its end by this flag in its state.
    EXPECT_TRUE(p->state()->flags & tvx_Player::kCorpseGone);
}
