// What a player model's legs play from its smoothed velocity and movement
// flags: the eight direction sectors, walking and running about the type's
// threshold, jumps once per jump, idling in the air, falling, and the fly
// cheat.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tvx/combat/tests/types_world.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/models/collision_material.h"
#include "tvx/models/model_type.h"
#include "tvx/players/model/ground_material.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/model_interaction.h"

namespace {

constexpr const char* kNames[] = {"idle", "fall", "jump", "jump_fwd", "fwd_fast", "fwd_slow", "left_fast",
                                  "right_fast"};

struct PlayerModelAnimations : ::testing::Test, TypesWorld {
    PlayerModelAnimations() {
        std::string list = "modelfolder\njoint root\njoint legs kind 0 data 0\nanims\n";
        for (const char* name : kNames) {
            const std::string dan = std::string(name) + ".dan";
            std::ofstream(scratch.file(dan + ".txt"))
                << "animation\nblend 100 100\ntrack legs duration 1000 loop 1\nkey 0 0 0 0 0 0 0\n"
                   "key 1000 4 0 0 0 0 0\n";
            EXPECT_EQ(runLevelbuild(scratch.file(dan + ".txt"), scratch.file(dan)), 0);
            list += dan + " " + name + "\n";
        }
        std::ofstream(scratch.file("runner.txt")) << list << "end\n";
        EXPECT_EQ(runLevelbuild(scratch.file("runner.txt"), scratch.file("runner.mf")), 0);
        qx_ModelType::closeAnimationList();
        qx_ModelType::openAnimationList();
        type = describe<tvx_PlayerModelType>("runner", "filename = \"" + scratch.file("runner.mf") +
                                                           "\" run_speed = 300 walk_speed = 100");
        player = u_RefPtr<tvx_Player>::adopt(new tvx_Player(nullptr, true));
    }
    ~PlayerModelAnimations() override {
        if (player) player->destroy();
    }
    // A fresh model moving at `velocity` with the movement flags.
    tvx_PlayerModel* moving(vec3 velocity, int8_t flags = tvx_PlayerModelVersion::kOnGround) {
        auto m = u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(type, nullptr, true));
        kept.push_back(m);
        m->player = player.get();
        m->smoothedVelocity = velocity;
        m->state()->moveFlags = flags;
        return m.get();
    }
    tvx_PlayerModelType* type = nullptr;
    u_RefPtr<tvx_Player> player;
};

}  // namespace

TEST(PlayerModelSectors, EightSectorsFromForwardAndRightSpeeds) {
    struct Case {
        float f, r;
        int sector;
    };
    for (const Case& c : {Case{1, 0, 0}, Case{0, 1, 6}, Case{0, -1, 2}, Case{-1, 0, 4}, Case{1, 1, 7},
                          Case{1, -1, 1}, Case{-1, 1, 5}, Case{-1, -1, 3}, Case{2.5f, 1, 0}, Case{0.4f, 1, 6}}) {
        SCOPED_TRACE(testing::Message() << c.f << ", " << c.r);
        EXPECT_EQ(tvx_PlayerModel::directionSector(c.f, c.r), c.sector);
    }
}

TEST_F(PlayerModelAnimations, TheLegsPlayTheSectorsWalkOrRunAndIdleOrFallInTheAir) {
    ASSERT_TRUE(ok);
    ASSERT_GE(moving({0, 0, 0})->idleAnim, 0) << "the type's animations did not load";
    // The threshold is (300 + 100) / 64 = 6.25 units of 32 a second.
    struct Case {
        const char* what;
        vec3 velocity;
        int8_t flags;
        float airTime;
        bool fly;
        const char* plays;
    };
    const Case cases[] = {
        {"running forward", {0, 400, 0}, tvx_PlayerModelVersion::kOnGround, 0, false, "fwd_fast"},
        {"at the threshold: walking", {0, 200, 0}, tvx_PlayerModelVersion::kOnGround, 0, false, "fwd_slow"},
        {"just over it: running", {0, 201, 0}, tvx_PlayerModelVersion::kOnGround, 0, false, "fwd_fast"},
        {"sideways right", {400, 0, 0}, tvx_PlayerModelVersion::kOnGround, 0, false, "right_fast"},
        {"sideways left", {-400, 0, 0}, tvx_PlayerModelVersion::kOnGround, 0, false, "left_fast"},
        {"standing", {0, 0, 0}, tvx_PlayerModelVersion::kOnGround, 0, false, "idle"},
        {"airborne over 0.1 s", {0, 400, 0}, 0, 0.2f, false, "idle"},
        {"airborne, flying", {0, 400, 0}, 0, 0.2f, true, "fwd_fast"},
        {"falling fast", {0, 0, -900}, 0, 0.5f, false, "fall"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->state()->cheats = c.fly ? uint32_t(tvx_Player::kFly) : 0u;
        tvx_PlayerModel* m = moving(c.velocity, c.flags);
        m->airTime = c.airTime;
        m->updateMovementAnimation(0.05f);
        for (const char* name : kNames)
            EXPECT_EQ(m->isAnimationPlaying(name), std::string(name) == c.plays) << name;
    }
}

TEST_F(PlayerModelAnimations, AJumpPlaysOnceStandingOrInItsDirection) {
    ASSERT_TRUE(ok);
    // Straight up (no horizontal speed) or forward.
    for (const auto& [velocity, plays] : {std::pair{vec3{0, 0, 300}, "jump"}, std::pair{vec3{0, 400, 0}, "jump_fwd"}}) {
        SCOPED_TRACE(plays);
        tvx_PlayerModel* m = moving(velocity);
        m->jumpPending = true;
        m->updateMovementAnimation(0.05f);
        EXPECT_TRUE(m->isAnimationPlaying(plays));
        EXPECT_FALSE(m->jumpPending);
        EXPECT_FALSE(m->isAnimationPlaying("fwd_fast"));
    }
    // A dead model plays nothing.
    tvx_PlayerModel* dead = moving({0, 400, 0});
    dead->stateFlags = tvx_PlayerModel::kDead;
    dead->updateMovementAnimation(0.05f);
    EXPECT_FALSE(dead->isAnimationPlaying("fwd_fast"));
}

TEST_F(PlayerModelAnimations, AReplicaArrivingDeadStandsAtTheEndOfItsDeathAct) {
    ASSERT_TRUE(ok);
    auto* dier = describe<tvx_PlayerModelType>(
        "dier", "filename = \"" + scratch.file("runner.mf") + "\" @DeathAct \"d\" { anim = \"fall\" }");
    // A client reads its acts from the type's file; this type has none.
    tvx_PlayerModelType* copyType = toClient(dier);
    ASSERT_NE(copyType, nullptr);
    copyType->deathActs.emplace_back("d", clientScene.get());
    copyType->deathActs.back().anim = "fall";
    auto legs = [](tvx_PlayerModel* m) {
        JointPose p;
        m->findJoint("legs")->getPose(p);
        return p.position.x;
    };
    struct Case {
        int8_t deathAct;
        float legsAt;
    };
    // The last key puts the joint at x = 4; an act the type lacks poses
    // nothing.
    for (const Case& c : {Case{0, 4.0f}, Case{5, 0.0f}, Case{-1, 0.0f}}) {
        SCOPED_TRACE(int(c.deathAct));
        auto m = u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(dier, nullptr, true));
        kept.push_back(m);
        m->state()->deathAct = c.deathAct;
        u_RefPtr<wire_Object> made = arrive(tvx_PlayerModel::kClassId, recordOf(m.get(), false));
        auto* copy = dynamic_cast<tvx_PlayerModel*>(made.get());
        ASSERT_NE(copy, nullptr);
        game->playClient(true);
        copy->createdFrom(nullptr);
        game->playClient(false);
        EXPECT_FLOAT_EQ(legs(copy), c.legsAt);
        EXPECT_FALSE(copy->isAnimationPlaying("fall"));
    }
    // The poses it had come back when kept.
    tvx_PlayerModel* m = moving({0, 0, 0});
    std::vector<tvx_PlayerModel::SavedPose> saved;
    m->poseAtAnimEnd("fall", &saved);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_FLOAT_EQ(legs(m), 4.0f);
    tvx_PlayerModel::restoreJointPoses(saved);
    EXPECT_FLOAT_EQ(legs(m), 0.0f);
    m->poseAtAnimEnd("nothing", &saved);
    EXPECT_EQ(saved.size(), 1u);
}

namespace {

// Level geometry whose faces name materials of their own owner.
class Floor : public qx_BoundedController {
public:
    Floor() : qx_BoundedController(true) {}
    qx_CollisionMat* getBoundMaterial(const qx_ModelBound*, int32_t face) override {
        return face >= 0 && face < 2 ? materials[face] : nullptr;
    }
    qx_CollisionMat* materials[2] = {nullptr, nullptr};
};

// A box whose top face has material `top` and whose side (+x) face has
// material `side` (255 none).
std::unique_ptr<qx_ModelBound> slab(Floor* owner, uint8_t top, uint8_t side) {
    auto bound = std::make_unique<qx_ModelIsotheticBound>(std::vector<float>{0, 0, 0, 1, 1, 1}, 0, 1, 0, 0);
    bound->planes = {0, 0, 1, 0, 1, 0, 0, 0};
    bound->faceMaterials = {top, side};
    bound->numFaces = 2;
    bound->setOwner(owner, false);
    return bound;
}

}  // namespace

// A step sounds of the floor below: contacts pointing up steeply enough,
// the nearest of them that has a material on the face it stands on.
TEST_F(PlayerModelAnimations, AFootstepSoundsOfTheNearestFloorBelowThatHasAMaterial) {
    auto owner = u_RefPtr<Floor>::adopt(new Floor);
    qx_CollisionMat stone("stone", nullptr), grass("grass", nullptr);
    owner->materials[0] = &stone;
    owner->materials[1] = &grass;
    auto stoneSlab = slab(owner.get(), 0, 1), grassSlab = slab(owner.get(), 1, 0), bare = slab(owner.get(), 255, 255);
    struct Case {
        const char* what;
        std::vector<GroundContact> contacts;
        qx_CollisionMat* expected;
    };
    const Case cases[] = {
        {"none", {}, nullptr},
        {"straight down", {{{0, 0, 2}, 2, stoneSlab.get()}}, &stone},
        {"as steep as a floor", {{{0.7f, 0, 0.7142f}, 1, grassSlab.get()}}, &grass},
        {"too steep: a wall", {{{0.72f, 0, 0.69f}, 1, grassSlab.get()}}, nullptr},
        {"above, not below", {{{0, 0, -1}, 1, stoneSlab.get()}}, nullptr},
        {"the nearer wins", {{{0, 0, 1}, 3, stoneSlab.get()}, {{0, 0, 1}, 1, grassSlab.get()}}, &grass},
        {"a nearer face without material is passed",
         {{{0, 0, 1}, 1, bare.get()}, {{0, 0, 1}, 3, stoneSlab.get()}}, &stone},
        {"no vector at all", {{{0, 0, 0}, 0, stoneSlab.get()}}, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(nearestGround(c.contacts), c.expected) << c.what;

    // The collision system's pairs: the normal points away from the pair's
    // second bound, so a floor that is its first is turned.
    auto feet = slab(owner.get(), 255, 255);
    for (bool feetFirst : {true, false}) {
        SCOPED_TRACE(feetFirst ? "the feet first" : "the floor first");
        // Counted from 0: the broad phase takes the first reference.
        auto* pair = new qx_ModelInteraction(feetFirst ? feet.get() : stoneSlab.get(),
                                             feetFirst ? stoneSlab.get() : feet.get(), true);
        pair->ref();
        pair->normal[2] = feetFirst ? 1.0f : -1.0f;
        pair->distance = 0.5f;
        EXPECT_EQ(groundOfInteractions(feet.get()), &stone);
        pair->unlink();
        pair->deref();
    }
    owner->destroy();
}
