// Spawning on the server: where requests are snapped, which spawns make an
// effect at once, how the frame's flush groups its requests into creations,
// and the order of a creation's entries; a creation's own life and its
// relevance for a client.
#include <gtest/gtest.h>

#include <cmath>

#include "tvx/effects/tests/effect_world.h"
#include "tvx/framework/api_clock.h"

namespace {

JointPose at(float x, float y, float z, const Quaternion& q = Quaternion{0, 0, 0, 1}) {
    return JointPose(q, vec3{x, y, z}, 0, 0, 0);
}

u_RefPtr<qx_Model> newParent() { return u_RefPtr<qx_Model>::adopt(new qx_Model(nullptr, false, nullptr, false)); }

std::vector<qx_EffectCreation*> creations(EffectWorld& w) {
    w.game->commit();
    return w.game->objectsOf<qx_EffectCreation>();
}

}  // namespace

TEST(EffectSpawn, PositionsAreSnappedToTheTypesGrid) {
    struct Case {
        bool highRes;
        vec3 in, out;
    };
    const Case cases[] = {
        {true, {1.06f, 2.0f, -0.07f}, {1.0f, 2.0f, -0.125f}},
        {false, {1.06f, 2.0f, -0.07f}, {1, 2, 0}},
        {false, {0.5f, -0.5f, -1.5f}, {1, 0, -1}},
        {true, {0.0625f, -0.0625f, 100.3f}, {0.125f, 0, 100.25f}},
    };
    for (const Case& c : cases) {
        EffectWorld w(true);
        w.root.read(std::string("@Effect \"t\" { high_res_pos = ") + (c.highRes ? "1" : "0") + " }");
        w.type("t")->spawnAt(at(c.in.x, c.in.y, c.in.z), true, nullptr, false);
        ASSERT_EQ(w.type("t")->pendingRequests().size(), 1u);
        const vec3& p = w.type("t")->pendingRequests()[0]->position;
        EXPECT_EQ(p.x, c.out.x);
        EXPECT_EQ(p.y, c.out.y);
        EXPECT_EQ(p.z, c.out.z);
    }
}

TEST(EffectSpawn, OnlyDirectSpawnsMakeAnEffectOnTheServer) {
    EffectWorld w(true);
    w.root.read("@Effect \"brief\" { } @Effect \"endless\" { life_span = -1 } @Effect \"odd\" { life_span = -0.5 }");
    // Queued, sent alone, and made at once.
    EXPECT_EQ(w.type("brief")->spawnAt(at(1, 2, 3), true, nullptr, false), nullptr);
    EXPECT_EQ(w.type("brief")->spawnAt(at(1, 2, 3), false, nullptr, false), nullptr);
    qx_Effect* direct = w.type("brief")->spawnAt(at(4, 5, 6), false, nullptr, true);
    ASSERT_NE(direct, nullptr);
    // A negative life span is always direct, batched or not.
    EXPECT_NE(w.type("endless")->spawnAt(at(0, 0, 0), true, nullptr, false), nullptr);
    EXPECT_NE(w.type("odd")->spawnAt(at(0, 0, 0), true, nullptr, false), nullptr);
    EXPECT_EQ(w.type("brief")->pendingRequests().size(), 1u);
    EXPECT_EQ(creations(w).size(), 1u);
    EXPECT_EQ(w.game->objectsOf<qx_Effect>().size(), 3u);
    // The direct effect carries its spawn request as its placement.
    EXPECT_EQ(direct->placement().mask, EffectSpawnEntry::kPosition);
    EXPECT_EQ(direct->placement().position.y, 5);
    EXPECT_FALSE(wire_Object_isNonSynchronized(direct->object()));
}

TEST(EffectSpawn, TheFlushMakesOneCreationPerParentOf63AtMost) {
    EffectWorld w(true);
    w.root.read("@Effect \"t\" { }");
    qx_EffectType* t = w.type("t");
    auto a = newParent(), b = newParent();
    for (int i = 0; i < 64; ++i) t->spawn(a.get(), 0, at(float(i), 0, 0), true, nullptr, false);
    t->flushSpawnRequests();
    auto made = creations(w);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->batch().entries.size() + made[1]->batch().entries.size(), 64u);
    EXPECT_TRUE(made[0]->batch().entries.size() == 63u || made[1]->batch().entries.size() == 63u);
    for (qx_EffectCreation* c : made) c->destroy();
    w.game->commit();

    t->spawn(a.get(), 1, at(1, 0, 0), true, nullptr, false);
    t->spawn(b.get(), 2, at(2, 0, 0), true, nullptr, false);
    t->spawn(a.get(), 3, at(3, 0, 0), true, nullptr, false);
    t->spawnAt(at(4, 0, 0), true, nullptr, false);
    t->flushSpawnRequests();
    EXPECT_TRUE(t->pendingRequests().empty());
    made = creations(w);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0]->batch().parent.get(), a.get());
    EXPECT_EQ(made[0]->batch().entries.size(), 2u);
    EXPECT_EQ(made[1]->batch().parent.get(), b.get());
    EXPECT_EQ(made[2]->batch().parent.get(), nullptr);
    EXPECT_EQ(made[2]->batch().entries.front().position.x, 4);
}

TEST(EffectSpawn, RequestsOfAParentThatDiedAreDropped) {
    EffectWorld w(true);
    w.root.read("@Effect \"t\" { }");
    auto gone = newParent();
    w.type("t")->spawn(gone.get(), 0, at(1, 0, 0), true, nullptr, false);
    w.type("t")->spawnAt(at(2, 0, 0), true, nullptr, false);
    gone.reset();
    w.type("t")->flushSpawnRequests();
    auto made = creations(w);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->batch().entries.front().position.x, 2);
}

TEST(EffectSpawn, AttachedEntriesGoByJointAndFreeOnesFromTheCentreByOrientation) {
    EffectWorld w(true);
    w.root.read("@Effect \"t\" { }");
    qx_EffectType* t = w.type("t");
    auto parent = newParent();
    const Quaternion q1{0, 0, 0.6f, 0.8f}, q2{0.6f, 0, 0, 0.8f}, id{0, 0, 0, 1};
    for (int joint : {7, 2, 5, 2}) t->spawn(parent.get(), joint, at(1, 0, 0), true, nullptr, false);
    t->flushSpawnRequests();
    auto made = creations(w);
    ASSERT_EQ(made.size(), 1u);
    std::vector<int> joints;
    for (const auto& e : made[0]->batch().entries) joints.push_back(e.joint);
    EXPECT_EQ(joints, (std::vector<int>{2, 2, 5, 7}));
    made[0]->destroy();
    w.game->commit();

    // Positions 0..10 on x: the one at 5 is nearest the centre and goes first,
    // then those of its orientation, then the next orientation's run.
    const struct {
        float x;
        Quaternion q;
    } requests[] = {{0, q1}, {10, q2}, {5, id}, {2, q2}, {7, id}, {9, q1}};
    for (const auto& r : requests) t->spawnAt(at(r.x, 0, 0, r.q), true, nullptr, false);
    t->flushSpawnRequests();
    made = creations(w);
    ASSERT_EQ(made.size(), 1u);
    std::vector<float> order;
    for (const auto& e : made[0]->batch().entries) order.push_back(e.position.x);
    EXPECT_EQ(order, (std::vector<float>{5, 7, 0, 9, 10, 2}));
}

TEST(EffectCreation, TheServerKeepsACreationForItsDelayAndLife) {
    EffectWorld w(true);
    w.root.read("@Effect \"t\" { life_span = 0.5 start_delay = 0.25 }");
    w.type("t")->spawnAt(at(1, 2, 3), false, nullptr, false);
    auto made = creations(w);
    ASSERT_EQ(made.size(), 1u);
    qx_EffectCreation* c = made[0];
    EXPECT_DOUBLE_EQ(c->remaining(), 0.75);
    EXPECT_EQ(c->reserved(), -1);
    const u_Time t0 = gameClock().sample();
    auto after = [&](double s) { return t0 + u_Time(std::llround(s * gameClock().ticksPerSecond)); };
    c->ageTo(after(0.7));
    EXPECT_FALSE(wire_Object_isDestroyed_const(c->object()));
    c->ageTo(after(0.8));
    EXPECT_TRUE(wire_Object_isDestroyed_const(c->object()));
}

TEST(EffectCreation, RelevanceFallsWithDistanceAndEndsWithTheFirstFifthOfLife) {
    struct Case {
        const char* keys;
        float distance;
        double remaining;
        float relevance;
    };
    const Case cases[] = {
        {"importance = HIGH", 20, 0.5, 1.0f},
        {"importance = HIGH", 80, 0.5, 0.5f},
        {"importance = LOW", 80, 0.5, 0.15f},
        {"importance = HIGH max_creation_distance = 60", 59, 0.5, 40.0f / 59},
        {"importance = HIGH max_creation_distance = 60", 60, 0.5, -1.0f},
        {"importance = HIGH", 20, 0.41, 1.0f},
        {"importance = HIGH", 20, 0.39, -1.0f},
    };
    for (const Case& c : cases) {
        EffectWorld w(true);
        w.root.read(std::string("@Effect \"t\" { ") + c.keys + " }");
        w.type("t")->spawnAt(at(0, 0, 0), false, nullptr, false);
        auto made = creations(w);
        ASSERT_EQ(made.size(), 1u);
        qx_EffectCreation* creation = made[0];
        // Aged on the server's clock until the remaining life is the case's.
        const double lived = creation->remaining() - c.remaining;
        creation->ageTo(gameClock().sample() + u_Time(std::llround(lived * gameClock().ticksPerSecond)));
        EXPECT_NEAR(creation->relevanceFrom(vec3{c.distance, 0, 0}), c.relevance, 1e-4) << c.keys << " " << c.distance;
    }
}
