// Shots in the game's own rules: a human player's shot is heard by every
// brain the rules keep, a computer player's by none.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/rules/server/rules_ai.h"
#include "tvx/rules/tests/spawn_level.h"

namespace {

// A brain that notes the shots it hears.
class ListeningBrain : public wire_Object, public tvx_RulesAI {
public:
    ListeningBrain() { u_Refcount_createUnlock(engine); }
    void update(float) override {}
    void notifyKilled() override {}
    void notifyShotHeard(const vec3& at, float radius) override { heard.push_back({at, radius}); }
    void restart() override {}
    void setStartJoint(ModelJoint*) override {}
    void setBasePatrolWaypoint(ModelJoint*) override {}
    v_ScriptObject* scriptObject() override { return nullptr; }
    int getTypeId() override { return 0; }
    struct Shot {
        vec3 at;
        float radius;
    };
    std::vector<Shot> heard;
};

u_RefPtr<wire_Object> listeningBrain(tvx_PlayerController*, const char*) {
    return u_RefPtr<wire_Object>::adopt(new ListeningBrain);
}

struct ShotsHeard : spawn_level::Arena {
    void SetUp() override {
        setAIMaker(listeningBrain);
        Arena::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        const std::string block = "@Mode \"Primary\" { weapon_type = \"ray\" weapon_ray_damage = 10"
                                  " weapon_ammo_index = 0 weapon_ray_length = 4000 }";
        // The level keeps the type.
        auto* rifle = new tvx_WeaponModelType("Rifle", scene, true);
        GodFileReader().readBuffer(rifle, block.data(), int32_t(block.size()));
        type->setWeaponSlot(0, rifle);
    }
    void TearDown() override {
        Arena::TearDown();
        setAIMaker(nullptr);
    }
    // A player standing at the joint with the rifle in hand, facing +x.
    tvx_Player* rifleman(const char* at, const char* name) {
        tvx_Player* p = standing(at, name);
        if (!p) return nullptr;
        tvx_PrivatePlayer* pp = p->privatePlayer.get();
        pp->setAmmo(0, 20, false);
        pp->giveWeapon(0, true);
        pp->selectWeapon(0);
        tvx_PlayerController* c = p->liveController();
        c->setViewYaw(float(3 * M_PI / 2));
        c->setViewPitch(0);
        c->updateEyeState();
        return p;
    }
    ListeningBrain* guard() {
        rules->createPlayer("guard", "player", "guard");
        return rules->aiControllers().empty() ? nullptr
                                              : dynamic_cast<ListeningBrain*>(rules->aiControllers().back().get());
    }
};

}  // namespace

TEST_F(ShotsHeard, AHumansShotIsHeardByEveryBrainAndABotsByNone) {
    ListeningBrain* first = guard();
    ListeningBrain* second = guard();
    ASSERT_TRUE(first && second);
    tvx_Player* human = rifleman("west", "A");
    ASSERT_NE(human, nullptr);
    tvx_PlayerController* c = human->liveController();
    c->fire(0);
    const vec3 at = human->liveModel()->state()->position;
    for (ListeningBrain* brain : {first, second}) {
        ASSERT_EQ(brain->heard.size(), 1u);
        EXPECT_EQ(brain->heard[0].at, at);
        EXPECT_FLOAT_EQ(brain->heard[0].radius, 1000.0f);
    }
    // With a brain of its own the same player is a computer player.
    human->ai = u_WeakPtr<wire_Object>(first);
    c->fire(0);
    EXPECT_EQ(first->heard.size(), 1u);
    EXPECT_EQ(second->heard.size(), 1u);
    EXPECT_EQ(human->privatePlayer->getAmmo(0), 18) << "both shots were fired";
}
