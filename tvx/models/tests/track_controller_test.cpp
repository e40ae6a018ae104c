// Track controllers: a weapon's joint follows a hand joint of its holder
// (the weapon's root, or its "Root" placed so that a grip below it lands on
// the hand), the holder's hidden state and velocity copied as the track
// options say, and given back when the holder goes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tvx/framework/api_clock.h"
#include "tvx/models/tests/controller_fixture.h"
#include "tvx/models/tests/joint_tree.h"
#include "tvx/models/track_controller.h"
#include "tvx/models/typed_joint.h"

namespace {

// A holder at (10, 0, 0) whose hand, below a turned arm, stands at (9, 0, 0)
// turned a quarter about z.
struct Holder {
    explicit Holder(ControllerWorld& w) : model(w.model(vec3{10, 0, 0}, false)) {
        joints = giveJoints(model, {{"body", jointAt(0, 0, 0, 1)}, {"arm", jointAt(1, 0, 0, 1, true)}, {"hand", jointAt(0, 2, 0)}});
    }
    qx_Joint* hand() const { return joints[2]; }
    qx_Model* model;
    std::vector<qx_Joint*> joints;
};

void expectAt(CSystem* joint, const vec3& p, const char* what) {
    vec3 got;
    joint->getWorldPosition(got);
    EXPECT_NEAR(got.x, p.x, 2e-3) << what;
    EXPECT_NEAR(got.y, p.y, 2e-3) << what;
    EXPECT_NEAR(got.z, p.z, 2e-3) << what;
}

}  // namespace

TEST(TrackOptions, NamesWithoutCaseBetweenBars) {
    struct Case {
        const char* text;
        uint32_t mask;
    };
    for (const Case& k : {Case{"hidden|velocity", 58}, Case{"HIDDEN|Velocity", 58}, Case{"", 0},
                          Case{"nonsense|fwd_vel", 8}, Case{"lighting_level|first_person", 5},
                          Case{"up_vel|right_vel", 48}, Case{"hidden velocity", 0}, Case{"|hidden|", 2}})
        EXPECT_EQ(parseTrackOptions(k.text), k.mask) << k.text;
    EXPECT_EQ(parseTrackOptions(nullptr), 0u);
}

TEST(TrackController, AWeaponFollowsTheHandByItsRootOrByItsGrip) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    Holder holder(w);
    const vec3 handAt{9, 0, 0};
    // A quarter turn about x: y becomes z.
    const mat3 aboutX{{1, 0, 0, 0, 0, -1, 0, 1, 0}};
    struct Case {
        const char* what;
        std::vector<NamedJoint> joints;
        const char* tracked;
        mat3 rotationOffset;
        vec3 positionOffset;
        int mode;
        vec3 expected;      // where the tracked joint ends
        vec3 xAxis, yAxis;  // and its axes in the world
    };
    const std::vector<Case> cases = {
        // Turned as the hand is: the tracked joint's x axis is the world's y.
        {"its root on the hand",
         {{"wroot", jointAt(0, 0, 0)}},
         "",
         mat3::kIdentity,
         {0, 0, 0},
         0,
         handAt,
         {0, 1, 0},
         {-1, 0, 0}},
        {"its grip on the hand",
         {{"Root", jointAt(0, 0, 0, 1)}, {"wrist", jointAt(0, 0, 1, 1, true)}, {"grip", jointAt(0.5f, 0, 0)}},
         "grip",
         mat3::kIdentity,
         {0, 0, 0},
         1,
         handAt,
         {0, 1, 0},
         {-1, 0, 0}},
        // The offset turns with the hand: its x becomes the world's y.
        {"its root beside the hand",
         {{"wroot", jointAt(0, 0, 0)}},
         "",
         mat3::kIdentity,
         {1, 0, 0.5f},
         0,
         {9, 1, 0.5f},
         {0, 1, 0},
         {-1, 0, 0}},
        // The turn is about the hand's own axes, and the position offset
        // goes through both turns: (1, 0, 0.5) about x is (1, -0.5, 0), then
        // about z (0.5, 1, 0).
        {"its root turned beside the hand",
         {{"wroot", jointAt(0, 0, 0)}},
         "",
         aboutX,
         {1, 0, 0.5f},
         0,
         {9.5f, 1, 0},
         {0, 1, 0},
         {0, 0, 1}},
    };
    for (const Case& k : cases) {
        qx_Model* weapon = w.model(vec3{0, 0, 0}, false);
        std::vector<qx_Joint*> joints = giveJoints(weapon, k.joints);
        // An offset that is exactly the identity, or zero, is left out.
        auto* track = w.keep(new qx_TrackController(weapon, k.tracked, holder.model, "hand", &k.rotationOffset,
                                                    &k.positionOffset, 0, true));
        weapon->addController(track);
        // The control sits on the weapon's root, which is its "Root" too.
        qx_Joint* driven = joints[0];
        ASSERT_EQ(driven->controls().size(), 1u) << k.what;
        auto* control = dynamic_cast<qx_TrackJointController*>(driven->controls().begin()->second.front());
        ASSERT_NE(control, nullptr) << k.what;
        EXPECT_EQ(control->mode(), k.mode) << k.what;
        EXPECT_EQ(control->hasRotationOffset(), k.rotationOffset.m[4] == 0) << k.what;
        EXPECT_EQ(control->hasPositionOffset(), k.positionOffset.x != 0) << k.what;

        weapon->ageTo(gameClock().sample() + 1000);
        expectAt(holder.hand(), handAt, k.what);
        expectAt(joints.back(), k.expected, k.what);
        const TransformPair& world = joints.back()->world();
        for (int axis = 0; axis < 2; ++axis) {
            const vec3 got = world.forward.rotation.column(axis), want = axis == 0 ? k.xAxis : k.yAxis;
            EXPECT_NEAR(got.x, want.x, 2e-3) << k.what << " axis " << axis;
            EXPECT_NEAR(got.y, want.y, 2e-3) << k.what << " axis " << axis;
            EXPECT_NEAR(got.z, want.z, 2e-3) << k.what << " axis " << axis;
        }
    }
}

TEST(TrackController, TheHoldersStateIsCopiedAndGivenBackWhenItGoes) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    Holder holder(w);
    qx_Model* weapon = w.model(vec3{0, 0, 0}, false);
    giveJoints(weapon, {{"wroot", jointAt(0, 0, 0)}});
    auto* track = w.keep(new qx_TrackController(weapon, "", holder.model, "hand", nullptr, nullptr,
                                                parseTrackOptions("hidden|fwd_vel|lighting_level"), true));
    // Without meshes the lighting level is not tracked.
    EXPECT_EQ(track->options(), uint32_t(kTrackHidden | kTrackForwardVelocity));
    holder.model->state()->baseVelocity = vec3{1, 2, 3};
    holder.model->setHidden(true);
    u_Time t = gameClock().sample();
    track->ageTo(t += 1000);
    EXPECT_TRUE(weapon->state()->state & qx_ModelVersion::kHidden);
    // Only along the holder's own y axis.
    EXPECT_EQ(weapon->state()->velocity.x, 0.0f);
    EXPECT_EQ(weapon->state()->velocity.y, 2.0f);
    EXPECT_EQ(weapon->state()->velocity.z, 0.0f);

    holder.model->destroy();
    track->ageTo(t += 1000);
    EXPECT_TRUE(track->isDead() || wire_Object_isDestroyed_const(track->object()));
    EXPECT_FALSE(weapon->state()->state & qx_ModelVersion::kHidden);
}

TEST(TrackController, TheMultiTrackPairsJointsByName) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    Holder holder(w);
    qx_Model* cloak = w.model(vec3{0, 0, 0}, false);
    std::vector<qx_Joint*> joints = giveJoints(cloak, {{"top", jointAt(0, 0, 0, 2)}, {"left", jointAt(0, 0, 1)}, {"right", jointAt(0, 0, 2)}});
    auto* multi = w.keep(new qx_MultiTrackController(cloak, holder.model, 0, true));
    multi->addTrackPair("left", "hand");
    multi->addTrackPair("right", "nothing");
    multi->addTrackPair("nothing", "hand");
    EXPECT_EQ(joints[1]->controls().size(), 1u);
    EXPECT_TRUE(joints[2]->controls().empty());
    cloak->addController(multi);
    cloak->ageTo(gameClock().sample() + 1000);
    expectAt(joints[1], vec3{9, 0, 0}, "the left joint on the hand");
    expectAt(joints[2], vec3{0, 0, 2}, "the right joint where it was");
}

TEST(TrackController, TwoModelsTrackingEachOtherAgeOnce) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    qx_Model* a = w.model(vec3{0, 0, 0}, false);
    qx_Model* b = w.model(vec3{0, 0, 0}, false);
    giveJoints(a, {{"a", jointAt(0, 0, 0)}});
    giveJoints(b, {{"b", jointAt(0, 0, 0)}});
    auto* ab = w.keep(new qx_TrackController(a, "", b, "b", nullptr, nullptr, 0, true));
    auto* ba = w.keep(new qx_TrackController(b, "", a, "a", nullptr, nullptr, 0, true));
    a->addController(ab);
    b->addController(ba);
    const u_Time t = gameClock().sample() + 1000;
    a->ageTo(t);
    EXPECT_EQ(a->state()->ageTime, t);
    EXPECT_EQ(b->state()->ageTime, t);
}
