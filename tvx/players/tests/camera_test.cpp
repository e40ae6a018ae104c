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
#include "tvx/rules/tests/message_doubles.h"
#include "tvx/rules/tvx_object_factory.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_collision.h"
#include "tvx/scene/tests/level_pack_builder.h"
#include "vorn2/sound.h"

namespace {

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
    SightGame() : MessageGame(false) {}
    std::unique_ptr<tvx_Rules> newRules() override { return std::make_unique<SightRules>(*this); }
    SightRules& rules() { return *static_cast<SightRules*>(getRules()); }
};

struct Camera : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(packs.build("hall", kHall));
        game = u_RefPtr<SightGame>::adopt(new SightGame);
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

    LevelPacks packs{"tvxcamera"};
    u_RefPtr<SightGame> game;
    u_RefPtr<qx_ModelType> type;
    std::vector<u_RefPtr<qx_Model>> models;
    std::vector<u_RefPtr<tvx_FPCamera>> cameras;
    std::vector<u_RefPtr<wire_Object>> players;
    u_RefPtr<tvx_PlayerModelType> playerType;
    u_Time start = 0;
};

}  // namespace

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
    EXPECT_EQ(c->freeLookYaw, 0.0f);
    EXPECT_TRUE(std::isfinite(c->placedPosition().x));
}

TEST_F(Camera, TheFixedViewStaysWhereItIsAndOnlyTheListenerFollows) {
    NullSounds sounds;
    qx_Model* target = body({0, 0, 0});
    tvx_FPCamera* c = camera(target, tvx_FPCamera::kFirstPerson);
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
    EXPECT_FLOAT_EQ(velocity[1], target->state()->velocity.y);
    const float* pose = qx_SoundSystem_getObserverPos(*qx_SoundSystem_getSystem());
    EXPECT_FLOAT_EQ(pose[4], placed.x);
    EXPECT_FLOAT_EQ(pose[6], placed.z);
}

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
    EXPECT_FLOAT_EQ(c->lean, 0.014f);
    c->setLean(1.0f, tvx_FPCamera::kLeanLeft, 10.0f);
    EXPECT_FLOAT_EQ(c->lean, 0.02f);
    c->setLean(0.5f, tvx_FPCamera::kLeanRight, 10.0f);
    EXPECT_FLOAT_EQ(c->lean, -0.01f);
    c->setLean(std::numeric_limits<float>::infinity(), tvx_FPCamera::kLeanLeft, 1.0f);
    EXPECT_FLOAT_EQ(c->lean, -0.01f);
    c->setLean(1.0f, tvx_FPCamera::kLeanNone, 10.0f);
    EXPECT_EQ(c->lean, 0.0f);
}

TEST(CameraKick, AKickIsReachedQuicklyAndSinksBackSlowly) {
    float offset = 0.0f, goal = 0.7f;
    const float dt = 0.001f;
    int steps = 0;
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
    wire_World_commitAddDel(game->world());
    ASSERT_EQ(game->getCamera(), c);
    game->settings().max_cam_tilt = 1.0f;
    game->applyDirectionalKick(2, 0.7f);
    EXPECT_FLOAT_EQ(c->kick.side, 0.7f);
    game->applyDirectionalKick(2, 0.4f);
    EXPECT_FLOAT_EQ(c->kick.side, 0.7f);
    game->applyDirectionalKick(4, 0.5f);
    EXPECT_FLOAT_EQ(c->kick.side, -0.5f);
    game->applyDirectionalKick(1, 0.25f);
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
    EXPECT_NE(back->freeLookPitch, 0.0f);
    EXPECT_FLOAT_EQ(back->freeLookPitch, c->freeLookPitch);
    EXPECT_FLOAT_EQ(back->orbitDistance, 50.0f);
    EXPECT_EQ(back->placedPosition(), c->placedPosition());
    EXPECT_EQ(back->viewClear(), c->viewClear());
    back->destroy();

    // A mode of none of the five, a first float that is no number, a joint
    // name longer than the record, and every cut.
    const size_t own = record.bytes.size() - size_t(tvx_FPCamera::kSavedFixedBytes) - 8;
    const size_t mode = own + 36 + 8, name = mode + 1 + 12 + 28 + 8 + 1;
    ASSERT_EQ(record.bytes[name], 6);
    std::vector<ObjectRecord> damaged(3, record);
    damaged[0].bytes[mode] = char(2 * 7);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&damaged[1].bytes[own], &nan, 4);
    damaged[2].bytes[name] = char(0x7f);
    for (size_t i = 0; i < damaged.size(); ++i)
        EXPECT_EQ(remake(factory, tvx_FPCamera::kClassId, damaged[i], true).get(), nullptr) << i;
    for (size_t cut = own; cut < record.bytes.size(); ++cut)
        EXPECT_EQ(remake(factory, tvx_FPCamera::kClassId, record, cut, true).get(), nullptr) << cut;
}

TEST_F(Camera, TheEyeIsTheLocalCameraJointAndPlayersInPlainSightAheadAreViewTargets) {
    auto* madeType = new tvx_PlayerModelType("soldier", game->getScene(), true);
    playerType = std::strcmp(u_Refcount_stateName(madeType->engine), "born") == 0
                     ? u_RefPtr<tvx_PlayerModelType>::adopt(madeType)
                     : u_RefPtr<tvx_PlayerModelType>(madeType);
    auto local = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("me", true));
    players.push_back(u_RefPtr<wire_Object>(local.get()));
    game->giveObject(u_RefPtr<wire_Object>(local.get()));
    wire_World_commitAddDel(game->world());
    ASSERT_EQ(game->localController(), local.get());
    qx_Model* own = body({0, 0, 0}, playerType.get());
    own->setScene(game->getScene());
    ASSERT_TRUE(local->setModel(own));
    ASSERT_EQ(local->livePlayerModel(), own);
    game->updateView();
    EXPECT_TRUE(game->eyePosition().nearlyEquals(vec3{0, 0, 60}, 1e-4f));

    // The local player looks along +y from 60 up.
    struct Case {
        const char* what;
        vec3 at;
        bool playerType, hidden, seen;
    };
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
        qx_Model* m = body(c.at, c.playerType ? playerType.get() : nullptr);
        if (c.hidden) m->state()->state |= qx_ModelVersion::kHidden;
        p->state()->model = m;
        game->players().emplace_back(p.get());
        EXPECT_EQ(game->isViewTarget(p.get()), c.seen) << c.what;
        if (c.seen) expected.push_back(p.get());
    }
    game->updateView();
    EXPECT_EQ(game->rules().seen, expected);
}
