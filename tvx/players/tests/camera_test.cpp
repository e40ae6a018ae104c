// The first-person camera on a client in a one-room level: the orbit's
// distance limits, the fixed view that only carries the listener, the view
// that goes inactive outside every room, the death view's spiral that comes
// to rest, the lean, the kicks, and its saved record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/tests/object_records.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_type.h"
#include "tvx/models/tests/null_sounds.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/players/view/fp_camera.h"
#include "tvx/players/tests/view_level.h"
#include "tvx/rules/tests/message_doubles.h"
#include "tvx/rules/tvx_object_factory.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_collision.h"
#include "tvx/scene/tests/level_pack_builder.h"
#include "vorn2/sound.h"

namespace {

using Camera = view_level::ViewLevel;

}  // namespace

// Steps a first-person camera once per standing place and compares the eye, 60 above the feet,
// with where the view may be active. The feet alone don't decide it: standing at z 945 puts the
// eye at 1005 and the view goes inactive, while an eye at y 995 still counts as inside.
TEST_F(Camera, FirstPersonLooksFromTheCameraJointAndIsActiveOnlyInsideARoom) {
    struct Case {
        vec3 standing;
        bool active;
    };
    for (const Case& k : {Case{{0, 0, 0}, true}, Case{{3000, 0, 0}, false}, Case{{0, 995, 0}, true},
                          Case{{0, 0, 945}, false}}) {
        SCOPED_TRACE(testing::Message() << k.standing.x << " " << k.standing.y << " " << k.standing.z);
        tvx_FPCamera* c = camera(body(k.standing), tvx_FPCamera::kFirstPerson);
        c->ageTo(at(0.05));
        EXPECT_TRUE(c->placedPosition().nearlyEquals(k.standing.add(vec3{0, 0, 60}), 1e-3f));
        EXPECT_EQ(c->isActive(), k.active);
        EXPECT_EQ(c->viewClear(), k.active);
    }
}

// The orbit starts at 50, so 0.05 s of the forward key taking it to 30 means 400 units a second.
// At that pace the next 0.15 s would end at -30 and the 1.8 s of the back key at 730, which is why
// the limits 10 and 500 are met exactly.
TEST_F(Camera, TheOrbitDistanceStaysWithinTenAndFiveHundred) {
    tvx_FPCamera* c = camera(body({0, 0, 0}), tvx_FPCamera::kOrbit);
    game->action(kActionFwd).value = 1;
    run(c, 0.0, 0.05, 0.05);
    // Within the clock's ticks.
    EXPECT_NEAR(c->orbitDistance, 30.0f, 0.1f);
    run(c, 0.05, 0.2, 0.05);
    EXPECT_FLOAT_EQ(c->orbitDistance, 10.0f);
    game->action(kActionFwd).value = 0;
    game->action(kActionBack).value = 1;
    run(c, 0.2, 2.0, 0.1);
    EXPECT_FLOAT_EQ(c->orbitDistance, 500.0f);
    // Look amounts that are no numbers turn nothing.
    game->action(kActionBack).value = 0;
    game->action(kActionLookLeft).amount = std::numeric_limits<float>::quiet_NaN();
    run(c, 2.0, 2.1, 0.1);
    // NaN compares unequal to everything, itself included, so this fails if the bad amount ever
    // reaches the yaw, from where it would spread into the placed position checked next.
    EXPECT_EQ(c->freeLookYaw, 0.0f);
    EXPECT_TRUE(std::isfinite(c->placedPosition().x));
}

TEST_F(Camera, TheFixedViewStaysWhereItIsAndOnlyTheListenerFollows) {
    NullSounds sounds;
    qx_Model* target = body({0, 0, 0});
    tvx_FPCamera* c = camera(target, tvx_FPCamera::kFirstPerson);
    // One first-person step gives the camera a place to hold; the fixed mode set afterwards has to
    // keep exactly this one while the body moves 200 away.
    c->ageTo(at(0.05));
    const vec3 placed = c->placedPosition();
    c->setMode(tvx_FPCamera::kFixed);
    target->state()->position = vec3{200, 0, 0};
    target->state()->velocity = vec3{0, 80, 0};
    target->state()->resetMotion();
    c->ageTo(at(0.1));
    EXPECT_EQ(c->placedPosition(), placed);
    const float* velocity = qx_SoundSystem_getObserverVel(*qx_SoundSystem_getSystem());
    ASSERT_NE(velocity, nullptr);
    // Compared with the velocity the state holds after resetMotion, not with the literal 80
    // written above.
    EXPECT_FLOAT_EQ(velocity[1], target->state()->velocity.y);
    const float* pose = qx_SoundSystem_getObserverPos(*qx_SoundSystem_getSystem());
    // In the listener's pose, index 4 is x and index 6 is z. The listener takes its velocity from
    // the body but its place from the camera, so x stays at the old spot and not at 200.
    EXPECT_FLOAT_EQ(pose[4], placed.x);
    EXPECT_FLOAT_EQ(pose[6], placed.z);
}

// The decay is exp(-t / 10), which reaches a hundredth at 10 ln 100, about 46.05 s. The steps at
// 46.0 and 46.1 lie on either side of that moment: the first must still move the view, and after
// the second the place must stay the same to the last bit.
TEST_F(Camera, TheDeathViewSpiralsUntilItsDecayFallsToAHundredth) {
    tvx_FPCamera* c = camera(body({0, 0, 0}), tvx_FPCamera::kDeathView);
    c->ageTo(at(0.01));
    EXPECT_NEAR(c->placedPosition().z, 50.0f, 0.5f);
    run(c, 0.01, 45.9, 0.1);
    const vec3 late = c->placedPosition();
    c->ageTo(at(46.0));
    EXPECT_NE(c->placedPosition(), late) << "still moving before 10 ln 100 s";
    c->ageTo(at(46.1));
    const vec3 still = c->placedPosition();
    run(c, 46.1, 50.0, 0.3);
    EXPECT_EQ(c->placedPosition(), still);
}

// The goal is the amount times strafe_roll_angle, positive to the left and negative to the right,
// and one call moves the lean by at most strafe_roll_rate times the seconds given. No body is
// needed, as setLean is called directly.
TEST_F(Camera, TheLeanApproachesItsGoalAtTheRateAndNotAtAllAtRateZero) {
    tvx_FPCamera* c = camera(nullptr, tvx_FPCamera::kFirstPerson);
    tvx_Settings& s = game->settings();
    s.strafe_roll_angle = 0.02f;
    s.strafe_roll_rate = 0.0f;
    c->lean = 0.01f;
    c->setLean(1.0f, tvx_FPCamera::kLeanLeft, 0.5f);
    EXPECT_EQ(c->lean, 0.01f);
    s.strafe_roll_rate = 0.004f;
    c->setLean(1.0f, tvx_FPCamera::kLeanLeft, 1.0f);
    // 0.01 plus 0.004 a second for 1 s gives 0.014, still short of the goal of 0.02. The 10 s of
    // the next call would allow 0.04, so there the lean stops at the goal and doesn't overshoot.
    EXPECT_FLOAT_EQ(c->lean, 0.014f);
    c->setLean(1.0f, tvx_FPCamera::kLeanLeft, 10.0f);
    EXPECT_FLOAT_EQ(c->lean, 0.02f);
    c->setLean(0.5f, tvx_FPCamera::kLeanRight, 10.0f);
    EXPECT_FLOAT_EQ(c->lean, -0.01f);
    c->setLean(std::numeric_limits<float>::infinity(), tvx_FPCamera::kLeanLeft, 1.0f);
    // An infinite amount leaves the lean where it was; it neither runs off nor falls back to zero.
    EXPECT_FLOAT_EQ(c->lean, -0.01f);
    c->setLean(1.0f, tvx_FPCamera::kLeanNone, 10.0f);
    EXPECT_EQ(c->lean, 0.0f);
}

TEST(CameraKick, AKickIsReachedQuicklyAndSinksBackSlowly) {
    float offset = 0.0f, goal = 0.7f;
    const float dt = 0.001f;
    int steps = 0;
    // stepKick clears the goal once the offset has reached it, and that ends this loop; the same
    // call with a zero goal then sinks the offset. The step limit keeps a kick that never arrives
    // from hanging the test.
    while (goal != 0.0f && steps < 10000) {
        tvx_FPCamera::stepKick(offset, goal, dt);
        ++steps;
    }
    EXPECT_NEAR(steps * dt, 0.2f, 0.002f);
    EXPECT_EQ(offset, 0.7f);
    int back = 0;
    while (offset != 0.0f && back < 10000) {
        tvx_FPCamera::stepKick(offset, goal, dt);
        ++back;
    }
    // Sinking goes at 1.5 a second: 0.7 / 1.5 is 0.4667 s, against 0.2 s for the rise. The last
    // check below shows the same rate, 0.3 falling to 0.15 in 0.1 s.
    EXPECT_NEAR(back * dt, 0.4667f, 0.002f);
    // A goal that is no number is none.
    goal = std::numeric_limits<float>::quiet_NaN();
    offset = 0.3f;
    tvx_FPCamera::stepKick(offset, goal, 0.1f);
    EXPECT_EQ(goal, 0.0f);
    EXPECT_FLOAT_EQ(offset, 0.15f);
}

TEST_F(Camera, AHitKicksTheViewCameraOnlyWhenItIsHarderThanTheKickUnderWay) {
    tvx_FPCamera* c = camera(body({0, 0, 0}), tvx_FPCamera::kFirstPerson);
    game->giveObject(u_RefPtr<wire_Object>(c));
    // The camera given to the game is looked up through getCamera below, so the pending addition
    // is committed first.
    wire_World_commitAddDel(game->world());
    ASSERT_EQ(game->getCamera(), c);
    game->settings().max_cam_tilt = 1.0f;
    game->applyDirectionalKick(2, 0.7f);
    EXPECT_FLOAT_EQ(c->kick.side, 0.7f);
    game->applyDirectionalKick(2, 0.4f);
    EXPECT_FLOAT_EQ(c->kick.side, 0.7f);
    // Directions 2 and 4 push the same side value with opposite signs. No time passes between the
    // hits, yet 0.5 the other way replaces 0.7, so size alone doesn't decide; only a weaker push
    // the same way, like the 0.4 above, is dropped.
    game->applyDirectionalKick(4, 0.5f);
    EXPECT_FLOAT_EQ(c->kick.side, -0.5f);
    game->applyDirectionalKick(1, 0.25f);
    // Pitch is weighed apart from the side kick: 0.25 is taken although the side holds 0.5.
    EXPECT_FLOAT_EQ(c->kick.pitch, 0.25f);
}

TEST_F(Camera, ASavedCameraComesBackWithItsMotionStateAndADamagedOneDoesNot) {
    tvx_FPCamera* c = camera(body({0, 0, 0}), tvx_FPCamera::kOrbit);
    game->action(kActionLookUp).amount = 2.0f;
    run(c, 0.0, 0.3, 0.1);
    c->kick.side = 0.25f;
    c->lean = -0.01f;
    const ObjectRecord record = recordOf(c, true);
    ASSERT_TRUE(record.whole);
    ASSERT_TRUE(record.slotsFilled);
    tvx_ObjectFactory factory;
    u_RefPtr<wire_Object> made = remake(factory, tvx_FPCamera::kClassId, record, true);
    auto* back = dynamic_cast<tvx_FPCamera*>(made.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mode(), tvx_FPCamera::kOrbit);
    EXPECT_EQ(back->jointName(), "Camera");
    EXPECT_FLOAT_EQ(back->kick.side, 0.25f);
    EXPECT_FLOAT_EQ(back->lean, -0.01f);
    // Without this, a pitch that never turned would let the next comparison pass as zero against
    // zero.
    EXPECT_NE(back->freeLookPitch, 0.0f);
    EXPECT_FLOAT_EQ(back->freeLookPitch, c->freeLookPitch);
    EXPECT_FLOAT_EQ(back->orbitDistance, 50.0f);
    EXPECT_EQ(back->placedPosition(), c->placedPosition());
    EXPECT_EQ(back->viewClear(), c->viewClear());
    back->destroy();

    // A mode of none of the five, a first float that is no number, a joint
    // name longer than the record, and every cut.
    const size_t own = record.bytes.size() - size_t(tvx_FPCamera::kSavedFixedBytes) - 8;
    // With own as the start of the camera's own fields, the mode lies at own + 44 and the joint
    // name's length at own + 94. A change to the saved layout must be carried into these sums; the
    // assertion below catches a shift by looking for the 6 letters of "Camera".
    const size_t mode = own + 36 + 8, name = mode + 1 + 12 + 28 + 8 + 1;
    ASSERT_EQ(record.bytes[name], 6);
    // Each copy starts whole and gets a single damage, so a refusal can be put down to that one
    // field.
    std::vector<ObjectRecord> damaged(3, record);
    damaged[0].bytes[mode] = char(2 * 7);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&damaged[1].bytes[own], &nan, 4);
    damaged[2].bytes[name] = char(0x7f);
    for (size_t i = 0; i < damaged.size(); ++i)
        EXPECT_EQ(remake(factory, tvx_FPCamera::kClassId, damaged[i], true).get(), nullptr) << i;
    // Cuts run from none of the camera's own bytes to one byte short of the whole record, and each
    // must yield no object at all, not a half-filled camera.
    for (size_t cut = own; cut < record.bytes.size(); ++cut)
        EXPECT_EQ(remake(factory, tvx_FPCamera::kClassId, record, cut, true).get(), nullptr) << cut;
}

TEST_F(Camera, TheEyeIsTheLocalCameraJointAndPlayersInPlainSightAheadAreViewTargets) {
    tvx_PlayerController* local = controllerAt({0, 0, 0});
    ASSERT_EQ(game->localController(), local);
    ASSERT_NE(local->livePlayerModel(), nullptr);
    game->updateView();
    EXPECT_TRUE(game->eyePosition().nearlyEquals(vec3{0, 0, 60}, 1e-4f));

    // The local player looks along +y from 60 up.
    struct Case {
        const char* what;
        vec3 at;
        bool playerType, hidden, seen;
    };
    // Targets at z 60 are level with the eye. At 300 ahead, 24 aside is about 4.6 degrees off the
    // line of sight and 25 about 4.8, so these two rows pin the limit between them.
    const Case cases[] = {
        {"straight ahead", {0, 300, 60}, true, false, true},
        {"a little aside", {24, 300, 60}, true, false, true},
        {"too far aside", {25, 300, 60}, true, false, false},
        {"behind", {0, -300, 60}, true, false, false},
        {"hidden", {0, 300, 60}, true, true, false},
        {"not a player's model", {0, 300, 60}, false, false, false},
        {"beyond the wall", {0, 700, 60}, true, false, false},
        {"where the local player stands", {0, 0, 0}, true, false, false},
    };
    std::vector<tvx_Player*> expected;
    for (const Case& c : cases) {
        auto p = u_RefPtr<tvx_Player>::adopt(new tvx_Player(nullptr, true));
        players.push_back(u_RefPtr<wire_Object>(p.get()));
        qx_Model* m = body(c.at, c.playerType ? soldier() : nullptr);
        if (c.hidden) m->state()->state |= qx_ModelVersion::kHidden;
        p->state()->model = m;
        // Players from earlier rows stay in the game's list, so the updateView after the loop
        // judges all eight together and must report just the two seen ones, in the order they were
        // added.
        game->players().emplace_back(p.get());
        EXPECT_EQ(game->isViewTarget(p.get()), c.seen) << c.what;
        if (c.seen) expected.push_back(p.get());
    }
    game->updateView();
    EXPECT_EQ(game->rules().seen, expected);
}
