// Particles against a level: floors they rest on one eighth above, bounces
// that lose speed, walls that stop but never hold them, the collide sound's
// speed threshold and its rate, and thin walls they do not pass.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tvx/effects/tests/particle_level.h"
#include "tvx/effects/tests/particle_world.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/tests/recording_owner.h"

namespace {

struct LevelWorld : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(world.ok);
        ASSERT_TRUE(level.ok());
        world.scene->useCollision(level.collision());
    }
    // The level goes first: the scene lets go of its collision system.
    void TearDown() override { world.scene->useCollision(nullptr); }
    // One particle from `at` with a start velocity, under the type's keys.
    Particle* launch(std::vector<std::pair<const char*, const char*>> keys, const vec3& at, const char* velocity,
                     int32_t capacity = 1) {
        keys.push_back({"init_wld_vel_min", velocity});
        keys.push_back({"init_wld_vel_max", velocity});
        keys.push_back({"clip_particle", "#1"});
        system = world.type("t", keys)->createSystem(capacity, 0);
        system->setOrigin(JointPose(Quaternion{0, 0, 0, 1}, at, 0, 0, 0));
        Particle* first = nullptr;
        for (int32_t i = 0; i < capacity; ++i) {
            Particle* p = system->emit(nullptr, i);
            if (!first) first = p;
        }
        system->advance(0.0f, nullptr, nullptr);
        return first;
    }

    ParticleWorld world;
    ParticleLevel level;
    ParticleSystemRef system;
};

}  // namespace

TEST_F(LevelWorld, AFallingParticleRestsOneEighthAboveTheFloorOrBouncesDownToRest) {
    struct Case {
        const char* bounciness;
        int bounces;  // steps that leave the floor going up
    };
    for (const Case& c : {Case{"#0", 0}, Case{"#0.5", 1}}) {
        SCOPED_TRACE(c.bounciness);
        Particle* p = launch({{"wld_acc", "g"}, {"bounciness", c.bounciness}}, vec3{20, 50, 10}, "0,0,-100");
        int ups = 0;
        float before = 0;
        for (int step = 0; step < 400 && !p->stopped; ++step) {
            const vec3 v = p->velocity;
            system->advance(0.05f, nullptr, nullptr);
            if (p->velocity.z > 0 && v.z <= 0) {
                ++ups;
                // The reflected speed is half of the speed it hit with.
                before = std::sqrt(v.x * v.x + v.y * v.y + (v.z - 40) * (v.z - 40));
                EXPECT_NEAR(p->velocity.z, before * 0.5f, 1e-2f);
            }
            EXPECT_GE(p->position.z, 0.125f);
        }
        EXPECT_TRUE(p->stopped);
        EXPECT_EQ(p->position.z, 0.125f);
        EXPECT_EQ(ups >= 1, c.bounces > 0) << ups;
        // At rest it neither moves nor ages.
        const vec3 at = p->position;
        system->advance(0.05f, nullptr, nullptr);
        EXPECT_EQ(p->position, at);
        EXPECT_TRUE(p->alive);
    }
}

TEST_F(LevelWorld, AWallStopsAParticleWithoutHoldingIt) {
    Particle* p = launch({{"wld_acc", "g"}}, vec3{95, 50, 50}, "400,0,0");
    system->advance(0.05f, nullptr, nullptr);
    EXPECT_EQ(p->position.x, 100.0f - 0.125f);
    EXPECT_EQ(p->velocity, (vec3{0, 0, 0}));
    EXPECT_FALSE(p->stopped);
    system->advance(0.05f, nullptr, nullptr);
    EXPECT_LT(p->velocity.z, 0.0f);  // falls on
    EXPECT_LT(p->position.z, 50.0f);
}

TEST_F(LevelWorld, ASpentParticleThatRestsStartsAgainWithRestart) {
    Particle* p = launch({{"wld_acc", "g"}, {"restart", "#1"}}, vec3{20, 50, 1}, "0,0,-100");
    system->advance(0.05f, nullptr, nullptr);
    EXPECT_EQ(p->life, 0.0f);
    EXPECT_FALSE(p->stopped);
    system->advance(0.05f, nullptr, nullptr);
    EXPECT_EQ(p->position, (vec3{20, 50, 1}));  // started again at the origin
}

TEST_F(LevelWorld, TheCollideSoundNeedsSpeedAndComesAtMostOnceATenthOfASecond) {
    struct Case {
        const char* name;
        const char* velocity;
        int32_t count;
        float dt;
        int steps;
        int sounds;
    };
    const Case cases[] = {
        {"below the speed", "24,0,0", 1, 0.5f, 1, 0},
        {"at the speed", "25,0,0", 1, 0.5f, 1, 1},
        {"a cloud hitting at once", "400,0,0", 50, 0.05f, 1, 1},
        // Each step's particles hit the wall again, one twentieth apart.
        {"within the interval", "400,0,0", 50, 0.05f, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launch({}, vec3{90, 50, 50}, c.velocity, c.count);
        for (int s = 0; s < c.steps; ++s) system->advance(c.dt, nullptr, nullptr);
        EXPECT_EQ(system->collideSounds(), c.sounds);
    }
}

TEST_F(LevelWorld, AParticleStartingOnAThinWallBouncesOffItInsteadOfPassing) {
    // The slab fills 39 < x < 40. From its face the step would end beyond
    // it, in open space; from outside the level the particle flies in.
    struct Case {
        float x;
        bool passes;
    };
    for (const Case& c : {Case{39.0f, false}, Case{-0.5f, true}}) {
        SCOPED_TRACE(c.x);
        Particle* p = launch({{"bounciness", "#1"}}, vec3{c.x, 50, 50}, "40,0,0");
        system->advance(0.05f, nullptr, nullptr);
        if (c.passes) {
            EXPECT_EQ(p->position.x, c.x + 2.0f);
        } else {
            EXPECT_LE(p->position.x, 39.0f);
            EXPECT_LT(p->velocity.x, 0.0f);
        }
    }
}

TEST_F(LevelWorld, MovingBoundsStopOnlyParticlesThatClipAgainstAll) {
    // A box of category 2 standing in the room.
    const float box[6] = {70, 40, 40, 72, 60, 60};
    std::vector<float> corners;
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k) corners.push_back((c >> k) & 1 ? box[k + 3] : box[k]);
    qx_ModelBound bound(corners, 0, 2, 0, 0);
    RecordingOwner owner;
    level.collision()->add(&bound);
    bound.setOwner(&owner, false);
    bound.update();
    for (bool all : {false, true}) {
        SCOPED_TRACE(all);
        Particle* p = launch({{"clip_all", all ? "#1" : "#0"}}, vec3{60, 50, 50}, "400,0,0");
        system->advance(0.05f, nullptr, nullptr);
        if (all) {
            EXPECT_LT(p->position.x, 70.0f);
            EXPECT_EQ(p->velocity, (vec3{0, 0, 0}));
        } else {
            EXPECT_EQ(p->position.x, 80.0f);
        }
    }
    level.collision()->remove(&bound);
}
