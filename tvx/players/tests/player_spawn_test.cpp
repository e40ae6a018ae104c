// A player's spawn, release and death on the server: the model at a start
// lifted by the type's box and held still until the controller has caught
// up, the corpse it leaves and what the rules and scripts hear.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tvx/combat/items/dead_body_controller.h"
#include "tvx/rules/tests/spawn_level.h"
#include "tvx/scene/model_bound.h"
#include "vorn2/script.h"

using spawn_level::Arena;

namespace {

struct Spawn : Arena {};

}  // namespace

TEST_F(Spawn, AStartAt100WithTheBoxDownTo40PlacesTheModelAt140AndAnEighth) {
    tvx_Player* p = bot();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->spawnAtJoint(joint("middle"), type));
    qx_Model* model = p->liveModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(positionOf(model).z, 140.375f);
    EXPECT_EQ(positionOf(model).x, 0.0f);
    // Hidden, held still and gravity on until the spawn completes.
    EXPECT_TRUE(model->state()->state & qx_ModelVersion::kHidden);
    EXPECT_TRUE(model->state()->state & qx_ModelVersion::kGravity);
    EXPECT_TRUE(p->isPaused());
    // A second spawn while this model lives is refused.
    EXPECT_FALSE(p->spawnAtJoint(joint("east"), type));
    EXPECT_EQ(p->liveModel(), model);
}

TEST_F(Spawn, InputAtTheSpawnPointKeepsThePlayerPausedUntilItStops) {
    tvx_Player* p = bot();
    ASSERT_TRUE(p->spawnAtJoint(joint("west"), type));
    tvx_PlayerControllerVersion* cv = p->liveController()->state();
    cv->fireCount0 = 1;
    EXPECT_FALSE(p->isReadyAtSpawn());
    EXPECT_FALSE(p->completeSpawn());
    EXPECT_TRUE(p->isPaused());
    cv->fireCount0 = 0;
    ASSERT_TRUE(p->completeSpawn());
    EXPECT_FALSE(p->isPaused());
    EXPECT_FALSE(p->liveModel()->state()->state & qx_ModelVersion::kHidden);
    // A model moved from where the queue holds it is not ready either.
    p->liveController()->setPausedFlag(true);
    p->liveModel()->state()->position.z += 0.125f;
    EXPECT_FALSE(p->isReadyAtSpawn());
}

TEST_F(Spawn, ADeathLeavesACorpseAndAPausedPlayerWithoutAModel) {
    tvx_Player* p = standing();
    ASSERT_NE(p, nullptr);
    u_WeakPtr<qx_Model> model(p->liveModel());
    p->die();
    EXPECT_TRUE(p->state()->flags & tvx_Player::kFlaggedDead);
    EXPECT_EQ(p->liveModel(), nullptr);
    EXPECT_TRUE(p->isPaused());
    EXPECT_EQ(p->privatePlayer->state()->health, 0.0f);
    EXPECT_EQ(p->privatePlayer->state()->selectedSlot, -1);
    ASSERT_FALSE(model.isDead());
    auto* body = dynamic_cast<tvx_DeadBodyController*>(model->liveOwningController());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->livePlayer(), p);
    EXPECT_EQ(body->lifetime, double(scene->deadBodyExpireTime));
    EXPECT_EQ(body->healthAtDeath, 100.0f);
}

TEST_F(Spawn, ACorpseRefusedStillLetsThePlayerDie) {
    tvx_Player* p = standing();
    ASSERT_NE(p, nullptr);
    u_WeakPtr<qx_Model> model(p->liveModel());
    // Something stands where the corpse would lie: its bound is refused.
    const vec3 at = positionOf(model.get());
    const float box[6] = {at.x - 20, at.y - 20, at.z - 50, at.x + 20, at.y + 20, at.z + 50};
    auto* blocker = new qx_ModelIsotheticBound(box, 0, 1, 0, 1);
    scene->collisionSystem()->add(blocker);
    blocker->update();
    p->die();
    EXPECT_TRUE(p->state()->flags & tvx_Player::kFlaggedDead);
    EXPECT_EQ(p->liveModel(), nullptr);
    EXPECT_TRUE(model.isDead());
    scene->collisionSystem()->remove(blocker);
    delete blocker;
}

TEST_F(Spawn, HealthRunningOutKillsAPlayerAsItAgesButNotWhilePaused) {
    tvx_Player* p = standing();
    ASSERT_NE(p, nullptr);
    p->privatePlayer->state()->setHealth(0.25f, nullptr);
    p->liveController()->setPausedFlag(true);
    p->ageTo(p->lastUpdate + 100);
    EXPECT_FALSE(p->state()->flags & tvx_Player::kFlaggedDead);
    p->liveController()->setPausedFlag(false);
    p->ageTo(p->lastUpdate + 100);
    EXPECT_TRUE(p->state()->flags & tvx_Player::kFlaggedDead);
    EXPECT_EQ(p->liveModel(), nullptr);
}

namespace {

std::vector<std::string>& heard() {
    static std::vector<std::string> h;
    return h;
}

bool hear(int count, v_ScriptValue* args, v_ScriptThread**) {
    heard().push_back(count > 0 && args[0].type == v_ScriptValue::String ? args[0].payload.text : "?");
    return true;
}

// The game thread of a level script that notes each death it is told of,
// and whether the death came with an attacker.
const char* kWatcher =
    "void Game::watchDeaths() {\n"
    "    HANDLE me;\n"
    "    float id;\n"
    "    me = get_this_thread();\n"
    "    game->setGameThread();\n"
    "    while (1) {\n"
    "        sleep;\n"
    "        id = me->getNextMessage();\n"
    "        if (id == 2) {\n"
    "            hear(\"killed\");\n"
    "            if (me->getMessageParam2()) hear(\"by someone\");\n"
    "        }\n"
    "    }\n"
    "}\n";

}  // namespace

TEST_F(Spawn, ADeathWithoutAnAttackerPostsMessageTwoWithAnEmptySecondValue) {
    heard().clear();
    v_ScriptObject_registerGlobalFunction("hear", hear);
    ASSERT_TRUE(game->compileScript(kWatcher, int(std::strlen(kWatcher)), "watcher"));
    game->runGameFunction("watchDeaths");
    ASSERT_NE(game->gameThread(), nullptr);
    tvx_Player* p = standing();
    ASSERT_NE(p, nullptr);
    p->die();
    v_ScriptKernel_update();
    v_ScriptKernel_update();
    EXPECT_EQ(heard(), std::vector<std::string>{"killed"});
    tvx_Player* q = standing("east", "other");
    ASSERT_NE(q, nullptr);
    q->lastAttacker = p;
    heard().clear();
    q->die();
    v_ScriptKernel_update();
    v_ScriptKernel_update();
    EXPECT_EQ(heard(), (std::vector<std::string>{"killed", "by someone"}));
    game->setGameThread(nullptr);
    v_ScriptObject_registerGlobalFunction("hear", nullptr);
}
