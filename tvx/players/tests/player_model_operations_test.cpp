// The player model's operations on the owner's side: effects attached with
// a cap per type, the root orientation's blend, the straight line to a
// received position, what a model keeps of the collision proxy and of the
// hide-attachments flag where it is local, and its yaw-only orientation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tvx/combat/tests/types_world.h"
#include "tvx/effects/effect.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/api_clock.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/type/player_model_type.h"

namespace {

struct PlayerModelOperations : ::testing::Test, TypesWorld {
    PlayerModelOperations() {
        type = describe<tvx_PlayerModelType>("body", "filename = \"" + scratch.file(folder("body.mf", {"hand", "foot"})) +
                                                         "\"");
        for (const char* name : {"Spark", "Smoke"}) {
            auto* t = new qx_EffectType(name, scene.get(), nullptr, true);
            kept.push_back(held<wire_Object>(t));
            game->giveObject(kept.back());
            effectTypes.push_back(t);
        }
    }
    tvx_PlayerModel* model() {
        auto m = u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(type, nullptr, true));
        kept.push_back(m);
        return m.get();
    }
    // The attached effects' type names, oldest first, and how many live.
    static std::vector<std::string> names(tvx_PlayerModel* m) {
        std::vector<std::string> out;
        for (auto& e : m->attachedEffects) out.push_back(e.isDead() ? "dead" : e->type()->name());
        return out;
    }
    tvx_PlayerModelType* type = nullptr;
    std::vector<qx_EffectType*> effectTypes;
};

JointPose at(vec3 p) {
    JointPose pose;
    pose.q = Quaternion{0, 0, 0, 1};
    pose.position = p;
    return pose;
}

}  // namespace

TEST_F(PlayerModelOperations, AttachedEffectsKeepTheOldestBelowTheCapOfTheirType) {
    ASSERT_TRUE(ok);
    qx_EffectType *spark = effectTypes[0], *smoke = effectTypes[1];
    struct Case {
        int32_t cap;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {1, {"Smoke", "Spark"}},
        {0, {"Spark", "Smoke", "Spark", "Spark", "Spark"}},
        {3, {"Spark", "Smoke", "Spark", "Spark"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        tvx_PlayerModel* m = model();
        // Without a controller the pose's nearest joint takes the effect.
        const JointPose pose = at({0, 0, 0});
        ASSERT_NE(m->attachEffect(spark, &pose, -1, 0), nullptr);
        m->attachEffect(smoke, &pose, -1, 0);
        m->attachEffect(spark, &pose, -1, 0);
        m->attachEffect(spark, &pose, -1, 0);
        qx_Effect* oldest = m->attachedEffects[0].get();
        ASSERT_EQ(names(m).size(), 4u);
        EXPECT_NE(m->attachEffect(spark, &pose, -1, c.cap), nullptr);
        EXPECT_EQ(names(m), c.after);
        EXPECT_EQ(m->attachedEffects[0].get() == oldest, c.cap != 1);
    }
    // Neither a joint nor a pose: only the pruning, which drops the dead.
    tvx_PlayerModel* m = model();
    const JointPose pose = at({0, 0, 0});
    m->attachEffect(spark, &pose, -1, 0);
    m->attachEffect(smoke, &pose, -1, 0);
    m->attachedEffects[0]->destroy();
    EXPECT_EQ(m->attachEffect(spark, nullptr, -1, 2), nullptr);
    EXPECT_EQ(names(m), std::vector<std::string>{"Smoke"});
    // A joint without a controller to name it: as no joint.
    EXPECT_EQ(m->attachEffect(spark, nullptr, 3, 0), nullptr);
    EXPECT_EQ(names(m), std::vector<std::string>{"Smoke"});
}

TEST(PlayerModelBlend, TheRootOrientationBlendsTowardsTheReceivedOneAndStaysUnit) {
    const Quaternion q{0, 0, 0, 1};
    const double dt = 0.05;
    const double f = 0.3 * std::exp(-10.0 * dt);
    auto unit = [](const Quaternion& r) { return std::sqrt(double(r.dot(r))); };
    // Nearly equal: the linear blend.
    const float s = 0.001f;
    const Quaternion near{0, 0, s, std::sqrt(1 - s * s)};
    Quaternion r = tvx_PlayerModel::blendOrientation(q, near, dt);
    EXPECT_NEAR(r.z, f * s, 1e-6);
    EXPECT_NEAR(unit(r), 1.0, 1e-6);
    // Nearly opposite: towards the negated target, so the turn is short.
    const Quaternion opposite{0, 0, -s, -std::sqrt(1 - s * s)};
    r = tvx_PlayerModel::blendOrientation(q, opposite, dt);
    EXPECT_NEAR(r.z, f * s, 1e-6);
    EXPECT_GT(r.w, 0.99f);
    // A quarter turn: the arc's fraction, and unit length however many
    // frames blend.
    const Quaternion quarter{0, 0, float(std::sin(M_PI / 4)), float(std::cos(M_PI / 4))};
    r = tvx_PlayerModel::blendOrientation(q, quarter, dt);
    EXPECT_NEAR(std::atan2(r.z, r.w) * 2, f * M_PI / 2, 1e-5);
    for (int i = 0; i < 5000; ++i) r = tvx_PlayerModel::blendOrientation(r, quarter, 0.001 * (i % 7));
    EXPECT_NEAR(unit(r), 1.0, 1e-6);
    EXPECT_NEAR(r.z, quarter.z, 1e-4);
}

TEST_F(PlayerModelOperations, AReceivedPositionIsFollowedInAStraightLineOrJumpedTo) {
    ASSERT_TRUE(ok);
    const double tick = gameClock().secondsPerTick;
    struct Case {
        const char* what;
        double ahead;  // seconds to the expected arrival
        vec3 velocity, position;
    };
    const Case cases[] = {
        {"a tenth ahead: the line", 0.1, {100, 0, -50}, {0, 0, 0}},
        {"under a hundredth ahead: the jump", 0.005, {0, 0, 0}, {10, 0, -5}},
        {"past it: the jump", -0.1, {0, 0, 0}, {10, 0, -5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tvx_PlayerModel* m = model();
        tvx_PlayerModelVersion* v = m->state();
        v->position.set(0, 0, 0);
        v->basePosition.set(10, 0, -5);
        const u_Time now = gameClock().sample();
        m->expectedArrival = now + u_Time(std::llround(c.ahead / tick));
        m->arrivalSampled = true;
        m->followArrival(now);
        EXPECT_FALSE(m->arrivalSampled);
        EXPECT_NEAR(v->baseVelocity.x, c.velocity.x, 0.05);
        EXPECT_NEAR(v->baseVelocity.z, c.velocity.z, 0.05);
        EXPECT_NEAR(v->position.x, c.position.x, 1e-6);
        EXPECT_NEAR(v->position.z, c.position.z, 1e-6);
    }
}

TEST_F(PlayerModelOperations, TheOwnerHasNoProxyAndOnlyStoresTheHideFlag) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* m = model();
    m->buildCollisionProxy();
    EXPECT_EQ(m->collisionProxy(), nullptr);
    m->removeCollisionProxy();
    auto follower = u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(type, nullptr, true));
    kept.push_back(follower);
    auto hidden = [&] { return (follower->state()->state & qx_ModelVersion::kHidden) != 0; };
    m->setHideAttachments(1);
    EXPECT_EQ(m->hideAttachments, 1u);
    // A follower takes the flag when it is added, on any side ...
    m->addFollower(follower.get());
    EXPECT_TRUE(hidden());
    // ... but the owner does not sync its followers again.
    m->setHideAttachments(0);
    EXPECT_TRUE(hidden());
    m->syncFollowers();
    EXPECT_FALSE(hidden());
    // A dead follower leaves the list.
    follower->destroy();
    m->syncFollowers();
    EXPECT_TRUE(m->followers.empty());
}

TEST_F(PlayerModelOperations, APlayerTurnsAboutTheVerticalOnlyOnBothSides) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* m = model();
    EXPECT_EQ(m->orientationKind(), tvx_PlayerModel::kYawOnly);
    toClient(type);
    u_RefPtr<wire_Object> copy = arrive(tvx_PlayerModel::kClassId, recordOf(m, false));
    auto* replica = dynamic_cast<tvx_PlayerModel*>(copy.get());
    ASSERT_NE(replica, nullptr);
    EXPECT_EQ(replica->orientationKind(), tvx_PlayerModel::kYawOnly);
}

TEST_F(PlayerModelOperations, DestroyRunsOnceAndLetsGoOfWhatTheModelHolds) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* m = model();
    tvx_PlayerModel* weapon = model();
    m->weaponModel = weapon;
    const JointPose pose = at({0, 0, 0});
    qx_Effect* e = m->attachEffect(effectTypes[0], &pose, -1, 0);
    ASSERT_NE(e, nullptr);
    m->addFollower(weapon);
    m->destroy();
    EXPECT_TRUE(weapon->isDead() || wire_Object_isDestroyed_const(weapon->object()));
    EXPECT_TRUE(m->followers.empty());
    EXPECT_TRUE(m->attachedEffects.empty());
    // The attached effect is only let go, not ended here.
    EXPECT_FALSE(wire_Object_isDestroyed_const(e->object()));
    m->finalize();
}
