// A server process with a soldier's player model and a client over UDP: the
// client's replica runs, stands and jumps as the server's updates at 20 Hz
// move it (its shown position trailing the received one by the smoothing),
// holds the server's weapon and wears its armour, plays one fire
// presentation for a fire counter change, performs act 3 (command 28 with
// the byte 0x06) which the server's own model does not, and dies with its
// death act; no weapon slot takes the weapon from its hand at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/child_tests.h"
#include "tests/support/working_folder.h"
#include "tvx/combat/types/armour_model_type.h"
#include "tvx/framework/tests/peer_waits.h"
#include "tvx/models/model_type.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tests/message_doubles.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/tests/level_pack_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kApp = "tvxpmodels";
// The server's script, in seconds after the client is connected.
constexpr double kRunUntil = 1.5, kJumpAt = 3.0, kFireAt = 4.0, kActAt = 4.5, kKillAt = 5.5, kEndAt = 7.0;
constexpr float kRunSpeed = 320.0f;
constexpr double kJumpSpeed = 300.0, kGravity = 800.0, kJumpTime = 0.75;
constexpr const char* kTraced[] = {"fwd_fast", "idle", "jump"};

wire_AddressRecord address(const std::string& where) {
    static std::string kept;
    kept = where;
    return wire_AddressRecord{kApp, "x", "udp", kept.c_str(), nullptr, nullptr, nullptr};
}

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The client's services as the game's are to be: an act command reaches
// the model it names.
struct ActServices : NotedServices {
    bool playAct(wire_Object* model, int32_t act) override {
        NotedServices::playAct(model, act);
        if (auto* m = dynamic_cast<tvx_PlayerModel*>(model)) m->playAct(act);
        return true;
    }
    bool stopAct(wire_Object* model) override {
        NotedServices::stopAct(model);
        if (auto* m = dynamic_cast<tvx_PlayerModel*>(model)) m->stopAct();
        return true;
    }
};

}  // namespace

TEST(PlayerModelPeer, Server) {
    const char* port = std::getenv("VORN_PMODELS_PORT");
    const char* folder = std::getenv("VORN_PMODELS_FOLDER");
    if (!port || !folder) GTEST_SKIP() << "runs only as the peer of PlayerModelPeers";
    InFolder in(folder);
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    tvx_Game* game = tvx_Game::get();
    ASSERT_TRUE(game->loadGameData("keep"));
    auto* scene = dynamic_cast<tvx_Scene*>(game->getScene());
    ASSERT_NE(scene, nullptr);
    auto* soldier = dynamic_cast<tvx_PlayerModelType*>(scene->findModelType("Soldier"));
    auto* vest = dynamic_cast<tvx_ArmourModelType*>(scene->findArmourType("Vest"));
    ASSERT_TRUE(soldier && vest);
    wire_World_initNetworkTransports(game->world(), kApp, "udp");
    wire_World_setMaxConnections(game->world(), 1);
    const wire_AddressRecord at = address(std::string("*:") + port);
    ASSERT_TRUE(wire_World_listen(game->world(), &at));
    std::ofstream(std::string(folder) + "/ready.txt") << "listening\n";
    u_WeakPtr<wire_Observer> client;
    u_RefPtr<tvx_PlayerModel> model;
    u_RefPtr<tvx_Player> player;
    std::chrono::steady_clock::time_point start;
    double lastUpdate = -1;
    bool jumped = false, fired = false, acted = false, killed = false, ownAct = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
    while (std::chrono::steady_clock::now() < until) {
        rules_run();
        if (!client.get()) {
            if (u_RefPtr<wire_Observer> o = game->accept(at)) {
                game->addObserver(o.get());
                client = u_WeakPtr<wire_Observer>(o.get());
            }
            continue;
        }
        if (model && (client.isDead() || !(client->getStatus() & 0x0C000000))) break;
        if (client.isDead() || client->getStatus() != 0x04000000) continue;
        if (!model) {
            const TransformRecord origin{Quaternion{0, 0, 0, 1}, vec3{0, 0, 0}};
            model = u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(soldier, &origin, true));
            player = u_RefPtr<tvx_Player>::adopt(new tvx_Player(nullptr, true));
            // A living player: one whose health runs out dies as it ages.
            player->privatePlayer->state()->setHealth(100.0f, nullptr);
            player->state()->model = model.get();
            player->state()->armour0 = uint8_t(vest->armourIndex);
            model->player = player.get();
            model->state()->moveFlags = tvx_PlayerModelVersion::kOnGround;
            model->state()->weaponSlot = 1;
            game->giveObject(u_RefPtr<wire_Object>(model.get()));
            game->giveObject(u_RefPtr<wire_Object>(player.get()));
            start = std::chrono::steady_clock::now();
            continue;
        }
        const double t = since(start);
        tvx_PlayerModelVersion* v = model->state();
        // Position updates at 20 Hz: running forward (+y), standing, then a
        // jump straight up.
        if (t - lastUpdate >= 0.05 && t < kFireAt) {
            lastUpdate = t;
            const float y = kRunSpeed * float(std::min(t, kRunUntil));
            const double up = t - kJumpAt;
            const bool air = up >= 0 && up < kJumpTime;
            const float z = air ? float(kJumpSpeed * up - 0.5 * kGravity * up * up) : 0.0f;
            const bool still = !air && t >= kRunUntil;
            v->moveFlags = int8_t(air ? 0 : tvx_PlayerModelVersion::kOnGround | (still ? tvx_PlayerModelVersion::kStill : 0));
            // As the player's controller moves its model.
            v->velocity = vec3{0, t < kRunUntil ? kRunSpeed : 0.0f, air ? float(kJumpSpeed - kGravity * up) : 0.0f};
            v->position = vec3{0, y, z};
            v->resetMotion();
        }
        if (t >= kJumpAt && !jumped) {
            jumped = true;
            ++v->jumpCount;
        }
        if (t >= kFireAt && !fired) {
            fired = true;
            ++v->fireCount0;
        }
        if (t >= kActAt && !acted) {
            acted = true;
            model->playAct(3);
        }
        if (acted && !killed) ownAct = ownAct || model->isAnimationPlaying("die_forward");
        if (t >= kKillAt && !killed) {
            killed = true;
            v->deathAct = 1;
            v->weaponSlot = tvx_PlayerModelVersion::kNoWeapon;
        }
        if (t >= kEndAt + 30) break;
    }
    std::ofstream(std::string(folder) + "/server.txt") << "own act " << ownAct << "\n";
    if (player) player->destroy();
    if (model) model->destroy();
    rules_uninit();
}

TEST(PlayerModelPeers, AReplicaRunsJumpsFiresActsAndDiesAsItsServerSays) {
    LevelPacks packs{"tvxpmodels"};
    ASSERT_TRUE(packs.build("keep", "scene name Keep\n"));
    const std::string folder = packs.scratch.path();
    const std::string game = std::string(VORN_GAME_DIR) + "/tvx";
    for (const char* entry : {"weapons.god", "armour.god", "models"})
        fs::copy(game + "/" + entry, folder + "/" + entry, fs::copy_options::recursive);
    const std::string port = std::to_string(30000 + (plat::processId() * 13 + 587) % 9000);
    setenv("VORN_PMODELS_PORT", port.c_str(), 1);
    setenv("VORN_PMODELS_FOLDER", folder.c_str(), 1);
    plat::Process server;
    const std::string command =
        childTestCommand(std::string(VORN_BIN_DIR) + "/tvx_game_tests", "--gtest_filter=PlayerModelPeer.Server");
    const bool started = plat::startProcess(command.c_str(), server) == 0;
    unsetenv("VORN_PMODELS_PORT");
    unsetenv("VORN_PMODELS_FOLDER");
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitForLine(folder + "/ready.txt", "listening"));

    std::vector<std::string> trace;
    auto note = [&](const std::string& what) {
        if (trace.empty() || trace.back() != what) trace.push_back(what);
    };
    float mostLag = 0, restLag = 1e9f;
    int fires = 0;
    bool firing = false, armed = false, armoured = false, actPlayed = false, dead = false, disarmed = false;
    std::vector<std::string> noted;
    {
        InFolder in(folder);
        // The animations of the folder's model folders, as a client's start
        // lists them.
        qx_ModelType::closeAnimationList();
        qx_ModelType::openAnimationList();
        auto client = u_RefPtr<MessageGame>::adopt(new MessageGame(false));
        ActServices services;
        client->setMessageServices(&services);
        ASSERT_TRUE(client->construct());
        wire_World_initNetworkTransports(client->world(), kApp, "udp");
        wire_World_setTimer(client->world(), 0.01, true);
        u_RefPtr<wire_Observer> link = client->connect(address("127.0.0.1:" + port));
        ASSERT_TRUE(link);
        wire_Observer_useClientConnectionSequence(link->observer());
        client->addObserver(link.get());
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
        std::chrono::steady_clock::time_point seenAt;
        bool seen = false;
        while (std::chrono::steady_clock::now() < until) {
            client->update();
            wire_World_sleep(client->world());
            std::vector<tvx_PlayerModel*> models = client->objectsOf<tvx_PlayerModel>();
            if (models.empty()) {
                if (seen) break;
                continue;
            }
            tvx_PlayerModel* m = models.front();
            if (!seen) {
                seen = true;
                seenAt = std::chrono::steady_clock::now();
                EXPECT_TRUE(wire_Object_isRemote(m->object()));
            }
            // The player's link to its model, which the player record's
            // replica is to make.
            if (m->player.isDead())
                for (tvx_Player* p : client->objectsOf<tvx_Player>())
                    if (p->state() && p->state()->model.get() == m) m->player = p;
            tvx_PlayerModelVersion* v = m->state();
            for (const char* name : kTraced)
                if (m->isAnimationPlaying(name)) note(name);
            const float lag = std::fabs(m->smoothedPosition.y - v->position.y);
            const double t = since(seenAt);
            if (t > 0.5 && t < kRunUntil) mostLag = std::max(mostLag, lag);
            if (t > kRunUntil + 1.0 && t < kJumpAt) restLag = std::min(restLag, lag);
            const bool fire = m->isAnimationPlaying("ub_fire0_pistol");
            if (fire && !firing) ++fires;
            firing = fire;
            armed = armed || (!m->weaponModel.isDead() && m->weaponModel->modelType() &&
                              m->weaponModel->modelType()->name() == "Pistol");
            if (qx_TrackingController* t0 = m->armourTracker(0))
                armoured = armoured || (t0->getModel() && t0->getModel()->modelType() &&
                                        t0->getModel()->modelType()->name() == "Vest");
            if (!(m->stateFlags & tvx_PlayerModel::kDead)) actPlayed = actPlayed || m->isAnimationPlaying("die_forward");
            if (m->stateFlags & tvx_PlayerModel::kDead) {
                dead = dead || m->isAnimationPlaying("die_backward");
                disarmed = m->weaponModel.isDead();
            }
            if (t > kEndAt) break;
        }
        noted = services.noted;
        wire_Observer_disconnect(link->observer());
        const auto gone = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
        while (wire_World_hasObservers(client->world()) && std::chrono::steady_clock::now() < gone) {
            client->update();
            wire_World_sleep(client->world());
        }
        link.reset();
        client->close();
    }
    EXPECT_EQ(plat::waitProcess(server), 0);
    // The run, the stand and the standing jump, in order.
    std::vector<std::string> order;
    for (const std::string& s : trace)
        if (order.size() < 3 && s == kTraced[order.size()]) order.push_back(s);
    EXPECT_EQ(order, (std::vector<std::string>{"fwd_fast", "idle", "jump"})) << ::testing::PrintToString(trace);
    // At 320 a second the shown position trails by about 320 × 0.072.
    EXPECT_GT(mostLag, 5.0f);
    EXPECT_LT(mostLag, 60.0f);
    EXPECT_LT(restLag, 1.0f);
    EXPECT_EQ(fires, 1);
    EXPECT_TRUE(armed);
    EXPECT_TRUE(armoured);
    EXPECT_TRUE(actPlayed);
    EXPECT_NE(std::find(noted.begin(), noted.end(), "act 3"), noted.end()) << ::testing::PrintToString(noted);
    EXPECT_TRUE(dead);
    EXPECT_TRUE(disarmed);
    EXPECT_EQ(readText(folder + "/server.txt"), "own act 0\n");
}
