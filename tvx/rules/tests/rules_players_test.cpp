// The rules' players: the step through the player states, start points,
// frags in and outside a round, what health packs give, and the bots with
// their brains (a double of the AI controller stands in for it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tvx/combat/items/item_controller.h"
#include "tvx/rules/server/rules_ai.h"
#include "tvx/rules/tests/spawn_level.h"

using spawn_level::Arena;

namespace {

// A brain that notes what the rules tell it.
class BrainDouble : public wire_Object, public tvx_RulesAI {
public:
    BrainDouble() { u_Refcount_createUnlock(engine); }
    void update(float dt) override { notes.push_back("update " + std::to_string(int(dt * 1000))); }
    void notifyKilled() override { notes.emplace_back("killed"); }
    void notifyShotHeard(const vec3&, float radius) override { notes.push_back("shot " + std::to_string(int(radius))); }
    void restart() override { notes.emplace_back("restart"); }
    void setStartJoint(ModelJoint*) override { notes.emplace_back("start"); }
    void setBasePatrolWaypoint(ModelJoint*) override { notes.emplace_back("waypoint"); }
    v_ScriptObject* scriptObject() override { return nullptr; }
    int getTypeId() override { return 0; }
    std::vector<std::string> notes;
};

std::vector<u_RefPtr<wire_Object>>& madeBrains() {
    static std::vector<u_RefPtr<wire_Object>> made;
    return made;
}

u_RefPtr<wire_Object> makeBrain(tvx_PlayerController*, const char*) {
    auto brain = u_RefPtr<wire_Object>::adopt(new BrainDouble);
    madeBrains().push_back(brain);
    return brain;
}

BrainDouble* brainOf(tvx_Player* p) { return dynamic_cast<BrainDouble*>(p->ai.get()); }

struct RulesPlayers : Arena {
    void writeFiles() override {
        write("items.god",
              "@Item \"medkit\" { health_count = 25 health_max = 100 respawn_time = 0 }\n"
              "@Item \"crate\" { blocking = 1 }\n");
    }
    void SetUp() override {
        setAIMaker(makeBrain);
        Arena::SetUp();
    }
    void TearDown() override {
        Arena::TearDown();
        setAIMaker(nullptr);
        madeBrains().clear();
    }
    // An item of the type lying at the point.
    tvx_ItemController* item(const char* typeName, const vec3& at) {
        u_RefPtr<qx_ModelType> t = scene->getModelType(typeName, false);
        JointPose frame;
        frame.q = Quaternion{0, 0, 0, 1};
        frame.position = at;
        u_RefPtr<qx_Model> m = t ? scene->newModelAt(t.get(), frame) : u_RefPtr<qx_Model>();
        tvx_ItemController* made = m ? game->createItemController() : nullptr;
        if (made) made->setModel(m.get());
        return made;
    }
    std::vector<tvx_Player*> bots() {
        std::vector<tvx_Player*> out;
        for (auto& p : game->players())
            if (auto* player = dynamic_cast<tvx_Player*>(p.get()); player && !p.isDead()) out.push_back(player);
        return out;
    }
};

}  // namespace

TEST(StartPointChoice, TheFirstAndLastPointsComeUpHalfAsOftenAsTheOthers) {
    struct Case {
        size_t count;
        float r;
        size_t index;
    } const cases[] = {
        {1, 0.0f, 0},    {1, 0.99f, 0},  {2, 0.0f, 0},   {2, 0.49f, 0}, {2, 0.5f, 1},
        {2, 0.99f, 1},   {3, 0.24f, 0},  {3, 0.25f, 1},  {3, 0.74f, 1}, {3, 0.75f, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tvx_Rules::startPointIndex(c.r, c.count), c.index) << c.count << " points, r " << c.r;
}

TEST(StartPointTeams, BitsTwentyTwoTwentyThreeAndTwentySixNameTeamsOneToThree) {
    struct Case {
        uint32_t flags;
        int32_t team;
    } const cases[] = {{0, 0}, {0x400000, 1}, {0x800000, 2}, {0x4000000, 3}, {0xC00000, 1}, {0x4800000, 2}, {0x1, 0}};
    for (const Case& c : cases) {
        ModelJoint joint;
        joint.setJointFlags(c.flags);
        EXPECT_EQ(tvx_Rules::teamFromJoint(&joint), c.team) << std::hex << c.flags;
    }
}

TEST_F(RulesPlayers, ABotWaitsSpawnsAtAFreeStartAndPlaysOnceReleased) {
    rules->createPlayer("patrol", "player", "Rex");
    std::vector<tvx_Player*> made = bots();
    ASSERT_EQ(made.size(), 1u);
    tvx_Player* p = made[0];
    EXPECT_EQ(p->state()->name, "Rex");
    EXPECT_EQ(p->state()->rulesState, tvx_Player::kWaitingToRespawn);
    EXPECT_FALSE(p->respawnOnDeath);
    ASSERT_NE(brainOf(p), nullptr);
    rules->update(0.01f);
    EXPECT_EQ(p->state()->rulesState, tvx_Player::kSpawnedWaitingForRound);
    ASSERT_NE(p->liveModel(), nullptr);
    EXPECT_EQ(p->privatePlayer->state()->health, 100.0f);
    EXPECT_EQ(brainOf(p)->notes, std::vector<std::string>{"restart"});
    rules->update(0.01f);
    EXPECT_EQ(p->state()->rulesState, tvx_Player::kPlaying);
    rules->update(0.02f);
    EXPECT_EQ(brainOf(p)->notes.back(), "update 20");
    rules->notifyShotFired(vec3{0, 0, 0}, 1000.0f);
    EXPECT_EQ(brainOf(p)->notes.back(), "shot 1000");
}

TEST_F(RulesPlayers, WithoutAFreeStartTheSpawnWaitsAndTriesAgain) {
    rules->createPlayer("patrol", "player", "Rex");
    tvx_Player* p = bots().at(0);
    std::vector<qx_ModelBound*> blockers;
    for (const char* name : {"west", "middle", "east"}) {
        vec3 at;
        joint(name)->getWorldPosition(at);
        const float box[6] = {at.x - 10, at.y - 10, at.z - 10, at.x + 10, at.y + 10, at.z + 10};
        blockers.push_back(new qx_ModelIsotheticBound(box, 0, 2, 2, 0));
        scene->collisionSystem()->add(blockers.back());
        blockers.back()->update();
    }
    rules->update(0.01f);
    EXPECT_EQ(p->state()->rulesState, tvx_Player::kWaitingToRespawn);
    EXPECT_EQ(p->liveModel(), nullptr);
    scene->collisionSystem()->remove(blockers[1]);
    delete blockers[1];
    rules->update(0.01f);
    EXPECT_EQ(p->state()->rulesState, tvx_Player::kSpawnedWaitingForRound);
    EXPECT_EQ(positionOf(p->liveModel()).x, 0.0f);
    for (qx_ModelBound* b : {blockers[0], blockers[2]}) {
        scene->collisionSystem()->remove(b);
        delete b;
    }
}

TEST_F(RulesPlayers, ASuicideInARoundCostsAFragAndAKillOutsideOneCountsNone) {
    tvx_Player* a = standing("west", "a");
    tvx_Player* b = standing("east", "b");
    ASSERT_TRUE(a && b);
    rules->onPlayerKilled(a, b);
    EXPECT_EQ(b->state()->frags, 1);
    rules->onPlayerKilled(a, a);
    EXPECT_EQ(a->state()->frags, -1);
    rules->onPlayerKilled(a, nullptr);
    EXPECT_EQ(a->state()->frags, -1);
    // A brain hears of its player's death by a killer.
    rules->createPlayer("patrol", "player", "Rex");
    tvx_Player* bot = bots().back();
    rules->onPlayerKilled(bot, a);
    EXPECT_EQ(brainOf(bot)->notes.back(), "killed");
    rules->setState(tvx_Rules::SERVER_ROUND_OVER);
    rules->onPlayerKilled(a, b);
    rules->onPlayerKilled(b, b);
    EXPECT_EQ(b->state()->frags, 1);
}

TEST_F(RulesPlayers, ADeadBotWithoutRespawnGoesAndOneWithItWaitsAgain) {
    rules->createPlayer("patrol", "player", "Rex");
    tvx_Player* p = bots().at(0);
    rules->update(0.01f);
    rules->update(0.01f);
    ASSERT_EQ(p->state()->rulesState, tvx_Player::kPlaying);
    p->respawnOnDeath = 1;
    p->die();
    // The dead flag asks for the respawn; the next step spawns.
    rules->update(0.01f);
    EXPECT_EQ(p->state()->rulesState, tvx_Player::kWaitingToRespawn);
    rules->update(0.01f);
    EXPECT_EQ(p->state()->rulesState, tvx_Player::kSpawnedWaitingForRound);
    EXPECT_FALSE(p->state()->flags & tvx_Player::kFlaggedDead);
    EXPECT_EQ(brainOf(p)->notes.back(), "restart");
    rules->update(0.01f);
    ASSERT_EQ(p->state()->rulesState, tvx_Player::kPlaying);
    u_WeakPtr<tvx_Player> gone(p);
    p->respawnOnDeath = 0;
    p->die();
    rules->update(0.01f);
    EXPECT_TRUE(gone.isDead());
}

TEST_F(RulesPlayers, AHealthPackGivesUpToItsLimitAndIsNotTakenAtTheLimit) {
    tvx_Player* p = standing();
    ASSERT_NE(p, nullptr);
    tvx_ItemController* pack = item("medkit", vec3{500, 500, 10});
    ASSERT_NE(pack, nullptr);
    tvx_PrivatePlayerVersion* pv = p->privatePlayer->state();
    pv->setHealth(100.0f, nullptr);
    rules->onItemTouched(p, pack);
    EXPECT_TRUE(pack->available);
    EXPECT_EQ(pv->health, 100.0f);
    pv->setHealth(90.0f, nullptr);
    const uint8_t before = pack->getModel()->state()->state;
    rules->onItemTouched(p, pack);
    EXPECT_EQ(pv->health, 100.0f);
    EXPECT_FALSE(pack->available);
    EXPECT_TRUE(pack->getModel()->state()->state & qx_ModelVersion::kHidden);
    EXPECT_NE(before & qx_ModelVersion::kPickedUp, pack->getModel()->state()->state & qx_ModelVersion::kPickedUp);
}

TEST_F(RulesPlayers, ABotTakesNothing) {
    rules->createPlayer("patrol", "player", "Rex");
    tvx_Player* p = bots().at(0);
    rules->update(0.01f);
    tvx_ItemController* pack = item("medkit", vec3{500, 500, 10});
    ASSERT_NE(pack, nullptr);
    p->privatePlayer->state()->setHealth(50.0f, nullptr);
    rules->onItemTouched(p, pack);
    EXPECT_EQ(p->privatePlayer->state()->health, 50.0f);
    EXPECT_TRUE(pack->available);
}

TEST_F(RulesPlayers, RemovingBotsByANameTheyShareRemovesBoth) {
    rules->createPlayer("patrol", "player", "Twin");
    rules->createPlayer("patrol", "player", "Twin");
    rules->createPlayer("patrol", "player", "twin");
    ASSERT_EQ(rules->aiControllers().size(), 3u);
    rules->removeAIByName("Twin");
    ASSERT_EQ(bots().size(), 1u);
    EXPECT_EQ(bots()[0]->state()->name, "twin");
    EXPECT_EQ(rules->aiControllers().size(), 1u);
    rules->removeAllAI();
    EXPECT_TRUE(bots().empty());
}

TEST_F(RulesPlayers, AnUnknownPlayerTypeMakesNoBot) {
    rules->createPlayer("patrol", "nosuch", "Rex");
    EXPECT_TRUE(bots().empty());
    EXPECT_TRUE(rules->aiControllers().empty());
}

TEST_F(RulesPlayers, AMonsterTakesItsStartsTeamAndItsBrainTheStart) {
    tvx_Player* m = rules->spawnMonsterAt(joint("middle"), "", "hunt", "Grendel");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->state()->team, 2);
    EXPECT_EQ(m->state()->name, "Grendel");
    EXPECT_EQ(m->state()->rulesState, tvx_Player::kSpawnedWaitingForRound);
    EXPECT_EQ(brainOf(m)->notes.front(), "start");
    EXPECT_EQ(rules->spawnMonsterAt(nullptr, "", "hunt", "x"), nullptr);
    EXPECT_EQ(game->spawnMonsterAtJoint("nowhere", "player", "", ""), nullptr);
}

TEST_F(RulesPlayers, OnlyAPlayerNotPlayingIsHeardByPlayersNotPlayingAlone) {
    tvx_Player* a = standing("west", "a");
    tvx_Player* b = standing("east", "b");
    ASSERT_TRUE(a && b);
    a->setState(tvx_Player::kPlaying);
    b->setState(tvx_Player::kPlaying);
    EXPECT_TRUE(tvx_Rules::canSpeakTo(a, b));
    b->setState(tvx_Player::kWatching);
    EXPECT_TRUE(tvx_Rules::canSpeakTo(a, b));
    EXPECT_FALSE(tvx_Rules::canSpeakTo(b, a));
    EXPECT_FALSE(tvx_Rules::canSpeakTo(a, nullptr));
    a->state()->name = "alpha";
    b->state()->name = "Beta";
    EXPECT_TRUE(tvx_Rules::comparePlayerNames(b, a));
    EXPECT_FALSE(tvx_Rules::comparePlayerNames(a, b));
}
