// The player record's own steps and the private player's stamina, in the
// game's rules on the spawn arena: the closest other player, followers of
// a computer player (two at most), its brain told of a use, the stamina
// moving costs, its recovery on the server with the type's least and
// stamina range, and passing out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/framework/api_clock.h"
#include "tvx/players/damage/player_brain.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/rules/tests/spawn_level.h"

namespace {

// A brain that follows the leader it is given and notes its uses.
class FollowingBrain : public wire_Object, public tvx_PlayerBrain {
public:
    FollowingBrain() { u_Refcount_createUnlock(engine); }
    void notifyDamaged(tvx_Player*, const DamageRecord&) override {}
    void notifyShotHeard(const vec3&, float) override {}
    bool isFollowing(tvx_Player* p) override { return p && p == leader; }
    bool notifyUsed(tvx_PlayerController*, int32_t number, const vec3&) override {
        used.push_back(number);
        return true;
    }
    std::vector<int32_t> used;
    int getTypeId() override { return 0; }
    tvx_Player* leader = nullptr;
};

struct PlayerSteps : spawn_level::Arena {
    // The arena's soldier with stamina ranges, encumbrance and a recovery
    // rate of its own.
    void writeFiles() override {
        write("models/players/player.god",
              "@Player \"player\" {\n"
              "  filename = \"soldier.mf\"\n"
              "  bbox_min_x = -16 bbox_max_x = 16 bbox_min_y = -16 bbox_max_y = 16\n"
              "  bbox_min_z = -40 bbox_max_z = 40\n"
              "  encumbrance = 50 encumbrance_adjust = 0.5 stamina_recovery_rate = 8 min_stamina = -10\n"
              "  @StaminaRange \"fresh\" { max = 200 speed_adj = 1 jump_adj = 1 }\n"
              "  @StaminaRange \"tired\" { max = 60 speed_adj = 0.7 jump_adj = 0.6 }\n"
              "}\n");
    }
    FollowingBrain* brainOf(tvx_Player* p) {
        brains.push_back(u_RefPtr<FollowingBrain>::adopt(new FollowingBrain));
        p->ai = u_WeakPtr<wire_Object>(brains.back().get());
        return brains.back().get();
    }
    tvx_PrivatePlayerVersion& inv(tvx_Player* p) { return *p->privatePlayer->state(); }
    void setStamina(tvx_Player* p, float value) {
        tvx_PackRange r;
        ASSERT_TRUE(p->liveController()->staminaRange(r));
        inv(p).setStamina(value, &r, 0);
    }
    // The private player's update `seconds` after its last one.
    void age(tvx_Player* p, double seconds) {
        tvx_PrivatePlayer* pp = p->privatePlayer.get();
        pp->ageTo(pp->lastUpdate + u_Time(std::llround(seconds * gameClock().ticksPerSecond)));
    }
    std::vector<u_RefPtr<FollowingBrain>> brains;
};

bool notMiddle(tvx_Player* p, void* middle) { return p != middle; }

}  // namespace

TEST_F(PlayerSteps, TheClosestOtherPlayerWithAModelThatTheTestAccepts) {
    tvx_Player* west = standing("west", "west");
    tvx_Player* middle = standing("middle", "middle");
    tvx_Player* east = standing("east", "east");
    ASSERT_TRUE(west && middle && east);
    bot("unspawned");
    u_WeakPtr<tvx_Player> found;
    west->findClosestPlayer(found, nullptr, nullptr);
    EXPECT_EQ(found.get(), middle);
    found.reset();
    west->findClosestPlayer(found, notMiddle, middle);
    EXPECT_EQ(found.get(), east);
    // A result nearer than any candidate stays.
    found = u_WeakPtr<tvx_Player>(middle);
    west->findClosestPlayer(found, notMiddle, middle);
    EXPECT_EQ(found.get(), middle);
    // West and east lie as far from the middle: the earlier one is kept.
    found.reset();
    middle->findClosestPlayer(found, nullptr, nullptr);
    EXPECT_EQ(found.get(), west);
}

TEST_F(PlayerSteps, AComputerPlayerKeepsTwoFollowersThatStillFollowIt) {
    tvx_Player* leader = bot("leader");
    tvx_Player* a = bot("a");
    tvx_Player* b = bot("b");
    tvx_Player* c = bot("c");
    ASSERT_TRUE(leader && a && b && c);
    EXPECT_FALSE(leader->addFollower(a)) << "a player without a brain leads nobody";
    brainOf(leader);
    for (tvx_Player* p : {a, b, c}) brainOf(p)->leader = leader;
    EXPECT_TRUE(leader->addFollower(a));
    EXPECT_TRUE(leader->addFollower(b));
    EXPECT_FALSE(leader->addFollower(c));
    EXPECT_FALSE(leader->addFollower(a)) << "not even one of the two";
    // One that follows another leader now makes room.
    static_cast<FollowingBrain*>(a->ai.get())->leader = nullptr;
    EXPECT_TRUE(leader->addFollower(c));
    ASSERT_EQ(leader->followers.size(), 2u);
    EXPECT_EQ(leader->followers[0].get(), b);
    EXPECT_EQ(leader->followers[1].get(), c);
}

TEST_F(PlayerSteps, MovingOnTheGroundCostsTheEncumbranceOfTypeAndWeaponPerUnit) {
    const std::string block = "encumbrance = 20 @Mode \"Primary\" { weapon_type = \"ray\" }";
    auto* rifle = new tvx_WeaponModelType("Rifle", scene, true);
    GodFileReader().readBuffer(rifle, block.data(), int32_t(block.size()));
    type->setWeaponSlot(0, rifle);
    tvx_Player* p = standing("middle", "walker");
    ASSERT_NE(p, nullptr);
    tvx_PlayerController* c = p->liveController();
    c->onGround = 1;
    c->airborne = 0;
    struct Case {
        const char* what;
        bool armed;
        vec3 move;
        double step;
        float left;
    };
    // 0.5 for the soldier, 0.2 x 0.5 for the rifle; the fall of 10 is free.
    for (const Case& k : {Case{"unarmed", false, {30, 40, 0}, 0.1, 75.0f}, Case{"armed", true, {30, 40, -10}, 0.1, 70.0f},
                          Case{"climbing up", true, {0, 0, 50}, 0.1, 70.0f}, Case{"no step", true, {30, 40, 0}, 0, 100.0f}}) {
        SCOPED_TRACE(k.what);
        setStamina(p, 100);
        p->privatePlayer->giveWeapon(0, k.armed);
        p->privatePlayer->selectWeapon(k.armed ? 0 : -1);
        p->drainMoveStamina(k.move, k.step);
        EXPECT_FLOAT_EQ(inv(p).stamina, k.left);
    }
    setStamina(p, 100);
    c->airborne = 1;
    p->drainMoveStamina(vec3{30, 40, 0}, 0.1);
    EXPECT_FLOAT_EQ(inv(p).stamina, 100.0f) << "in the air";
}

TEST_F(PlayerSteps, TheServerRecoversStaminaToAHundredAndNamesItsRange) {
    tvx_Player* p = standing("middle", "tired");
    ASSERT_NE(p, nullptr);
    struct Case {
        float stamina;
        double seconds;
        float after;
        int8_t range;
    };
    // Eight a second, never past 100; never below the type's least (-10).
    for (const Case& k : {Case{40, 1.0, 48, 1}, Case{95, 1.0, 100, 0}, Case{150, 1.0, 150, 0}, Case{-50, 1.0, -10, 1}}) {
        SCOPED_TRACE(k.stamina);
        setStamina(p, k.stamina);
        age(p, k.seconds);
        EXPECT_FLOAT_EQ(inv(p).stamina, k.after);
        EXPECT_EQ(p->state()->staminaState, k.range);
    }
    // Neither while dead nor while paused.
    setStamina(p, 40);
    p->state()->flags |= tvx_Player::kFlaggedDead;
    age(p, 1.0);
    EXPECT_FLOAT_EQ(inv(p).stamina, 40.0f);
    p->state()->flags &= uint8_t(~tvx_Player::kFlaggedDead);
    p->liveController()->setPausedFlag(true);
    age(p, 1.0);
    EXPECT_FLOAT_EQ(inv(p).stamina, 40.0f);
}

TEST_F(PlayerSteps, APlayerOutOfStaminaPassesOutUntilItHasSomeAndStandsAgain) {
    tvx_Player* p = standing("middle", "faint");
    ASSERT_NE(p, nullptr);
    setStamina(p, -8);
    age(p, 0.5);
    EXPECT_TRUE(p->state()->flags & tvx_Player::kPassedOut) << "at -4 it is out";
    setStamina(p, 30);
    tvx_PlayerController* c = p->liveController();
    const int32_t shape = c->boundShape;
    c->boundShape = tvx_PlayerController::kCollapsedBound;
    age(p, 0.1);
    EXPECT_TRUE(p->state()->flags & tvx_Player::kPassedOut) << "still lying collapsed";
    c->boundShape = shape;
    age(p, 0.1);
    EXPECT_FALSE(p->state()->flags & tvx_Player::kPassedOut);
}

TEST_F(PlayerSteps, AUseReachesTheBrainOnlyFromALiveUser) {
    tvx_Player* bot = standing("middle", "guard");
    tvx_Player* user = standing("west", "user");
    ASSERT_TRUE(bot && user);
    EXPECT_FALSE(bot->notifyAIUsed(user->liveController(), 0, vec3{0, 0, 0})) << "no brain";
    FollowingBrain* brain = brainOf(bot);
    EXPECT_TRUE(bot->notifyAIUsed(user->liveController(), 7, vec3{0, 0, 0}));
    EXPECT_FALSE(bot->notifyAIUsed(nullptr, 8, vec3{0, 0, 0}));
    EXPECT_EQ(brain->used, (std::vector<int32_t>{7}));
}
