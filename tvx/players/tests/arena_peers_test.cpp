// A server process that runs the rules on a level and a client of its own
// game joining it over the local transport, driven as a player's keys would
// drive it: it goes through the player states to playing, spawns on a
// ledge, walks, jumps, walks off the ledge and falls (and is hurt), picks up
// the weapon lying in its way, with the server's copy of its position
// within 2 units of its own all its first life; the server never spawns it while
// its ready byte is 255. It then dies by its own hand, plays again with its
// loadout only, and at its rules command 0 is killed and watches. Two
// clients on one server each pick up the weapon lying before them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_peers.h"
#include "tests/support/working_folder.h"
#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/rules/game_services.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/server/tvx_rules.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/scene/tests/level_pack_builder.h"

namespace fs = std::filesystem;
using namespace game_peers;

namespace {

constexpr const char* kApp = "tvxarena";

// A floor, a ledge 400 high with the one start point above its far end, a
// wall across the way ahead and the launcher lying between ledge and wall.
constexpr const char* kArena =
    "submesh 0 0 0\n"
    "room hall submesh 0 box -4000 -4000 -4000 4000 4000 4000\n"
    "bsp 0\n"
    "  plane 0 0 1 -5000\n"
    "  node 0 plane 0 front hull 0 back hull 1\n"
    "end\n"
    "collision 0 fixed\n"
    "bound floor\n"
    "  box -4000 -4000 -100 4000 4000 0\n"
    "bound ledge\n"
    "  box -300 -1200 0 300 -400 400\n"
    "bound wall\n"
    "  box -4000 0 0 4000 100 1000\n"
    "group floor ledge wall\n"
    "group floor ledge wall\n"
    "end\n"
    "joints\n"
    "joint root\n"
    "joint hall kind 20 flags 0 data 0 0 0\n"
    "joint start kind 13 at 0 -1100 420 data s:player 0 -1\n"
    "joint launcher kind 15 at 0 -150 16 data s:launcher_pickup 1 -1\n"
    "end\n";

// A floor with two start points, a launcher lying ahead of each.
constexpr const char* kPickup =
    "submesh 0 0 0\n"
    "room hall submesh 0 box -4000 -4000 -4000 4000 4000 4000\n"
    "bsp 0\n"
    "  plane 0 0 1 -5000\n"
    "  node 0 plane 0 front hull 0 back hull 1\n"
    "end\n"
    "collision 0 fixed\n"
    "bound floor\n"
    "  box -4000 -4000 -100 4000 4000 0\n"
    "group floor\n"
    "group floor\n"
    "end\n"
    "joints\n"
    "joint root\n"
    "joint hall kind 20 flags 0 data 0 0 0\n"
    "joint west kind 13 at -400 -600 20 data s:player 0 -1\n"
    "joint east kind 13 at 400 -600 20 data s:player 0 -1\n"
    "joint westlauncher kind 15 at -400 -300 16 data s:launcher_pickup 1 -1\n"
    "joint eastlauncher kind 15 at 400 -300 16 data s:launcher_pickup 1 -1\n"
    "end\n";

// The game folder's weapons, items and models, and its soldier as the type
// players ask for.
void writeGameFolder(const std::string& folder) {
    const std::string game = std::string(VORN_GAME_DIR) + "/tvx";
    for (const char* entry : {"weapons.god", "items.god", "armour.god", "models"})
        fs::copy(game + "/" + entry, folder + "/" + entry, fs::copy_options::recursive);
    std::string type = readText(game + "/models/players/soldier.god");
    const std::string soldier = "@Player \"Soldier\"";
    type.replace(type.find(soldier), soldier.size(), "@Player \"player\"");
    std::ofstream(folder + "/models/players/player.god") << type;
    fs::copy(game + "/models/players/Soldier", folder + "/models/players/player", fs::copy_options::recursive);
}

double distance(const vec3& a, const vec3& b) {
    const vec3 d = a.sub(b);
    return std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
}

}  // namespace

// The server: the game as the module makes it, playing the level, serving
// its client until it goes. It notes the position it holds for the client's
// player at each new report (by the report's stamp), its states, and how
// often it put the player right; it holds the client's ready byte at 255
// for a while to see the player wait.
TEST(ArenaPeer, Server) {
    if (!pairPort()) GTEST_SKIP() << "runs only as the peer of ArenaPeers";
    InFolder in(pairFolder());
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    tvx_Game* game = tvx_Game::get();
    game->executeCommand("maxconnect 1");
    game->executeCommand("map arena");
    wire_World_initNetworkTransports(game->world(), kApp, "local");
    PeerAddress at(kApp, "local", std::string("*:") + pairPort());
    ASSERT_TRUE(listenAt(*game, at));
    announceReady();
    ServedClients clients(*game, at);
    std::ostringstream seen;
    int corrections = 0, confirmations = 0;
    bool simulating = false;
    uint16_t lastStamp = 0;
    // The client's ready byte held at 255 on the server for 2 s once its
    // player waits in state 2: it must stay there.
    double held = -1;
    bool keptWaiting = true;
    std::vector<int32_t> states;
    int32_t fragsAfterSuicide = 0;
    framesUntil(rules_run, [&] {
        clients.accept();
        auto* client = dynamic_cast<tvx_Client*>(clients.client());
        tvx_PlayerController* c = client ? dynamic_cast<tvx_PlayerController*>(client->controller()) : nullptr;
        qx_Model* model = c ? c->getModel() : nullptr;
        tvx_Player* player = client ? client->player() : nullptr;
        if (player && player->state()) {
            const int32_t state = player->state()->rulesState;
            if (states.empty() || states.back() != state) {
                states.push_back(state);
                // Waiting again, after its first death.
                if (states.size() == 5) fragsAfterSuicide = player->state()->frags;
            }
            if (c && c->state() && held < 2.0 && (held >= 0 || state == tvx_Player::kDead)) {
                held = std::max(held, 0.0) + wire_World_elapsedApp(game->world());
                keptWaiting = keptWaiting && state == tvx_Player::kDead;
                c->state()->ready = held < 2.0 ? int8_t(-1) : int8_t(0);
            }
        }
        // Over its first life.
        if (c && c->state() && model && model->state() && states.size() <= 4) {
            const uint16_t stamp = c->state()->queue.stamp;
            if (stamp != lastStamp) {
                const vec3& p = model->state()->position;
                seen << "at " << stamp << " " << p.x << " " << p.y << " " << p.z << "\n";
                lastStamp = stamp;
            }
            if (bool now = c->simulateRemoteMoves != 0; now != simulating) {
                (now ? corrections : confirmations) += 1;
                simulating = now;
            }
        }
        return clients.allGone();
    });
    seen << "states";
    for (int32_t state : states) seen << " " << state;
    seen << " held at 255 " << (held >= 2.0 && keptWaiting) << "\n";
    seen << "frags " << fragsAfterSuicide << "\n";
    seen << "corrections " << corrections << " confirmations " << confirmations << "\n";
    std::ofstream(std::string(pairFolder()) + "/server.txt") << seen.str();
    rules_uninit();
}

namespace {

// The animations of the working folder's model folders, as a client's
// start lists them.
void listAnimations() {
    qx_ModelType::closeAnimationList();
    qx_ModelType::openAnimationList();
}

// The client: a game of its own without a display, with the game's own
// answers to its messages.
struct ArenaClient {
    explicit ArenaClient(const std::string& port, const char* name = "Walker")
        : game(networked(new MessageGame(false), kApp)) {
        if (!game) return;
        services = std::make_unique<tvx_GameServices>(*game);
        game->setMessageServices(services.get());
        game->settings().playername = name;
        game->connect(("tvxarena://@local::localhost:" + port).c_str());
    }
    ~ArenaClient() {
        if (!game) return;
        game->endGame();
        framesUntil(gameFrame(*game), [&] { return !wire_World_hasObservers(game->world()); });
        game->close();
    }
    tvx_PlayerController* controller() { return localController(*game); }
    qx_Model* model() {
        tvx_PlayerController* c = controller();
        return c ? c->getModel() : nullptr;
    }
    vec3 position() {
        qx_Model* m = model();
        return m && m->state() ? m->state()->position : vec3{0, 0, 0};
    }
    float speed() {
        vec3 v{0, 0, 0};
        if (tvx_PlayerController* c = controller()) c->getVelocity(v);
        return v.length();
    }
    bool onGround() {
        tvx_PlayerController* c = controller();
        return c && c->state() && (c->state()->movementState & tvx_PlayerControllerVersion::kOnGround);
    }
    tvx_ActionState& key(tvx_Action which) { return game->action(which); }

    u_RefPtr<MessageGame> game;
    std::unique_ptr<tvx_GameServices> services;
};

}  // namespace

namespace {

// What the client saw along the way.
struct Walk {
    std::map<uint16_t, vec3> reported;  // its own positions by stamp
    std::vector<int32_t> views;
    float healthBefore = 0, healthAfterFall = 0, standing = 0, rise = 0;
    bool pickedUp = false, done = false;
    // After it played again: what it holds.
    bool died = false, pistol = false, launcher = true;
    int32_t ammo = 0;
    float healthAgain = 0;
    int phase = 0;
};

Walk walk(const std::string& port) {
    Walk w;
    listAnimations();
    ArenaClient client(port);
    if (!client.game) return w;
    double t = 0, phaseStart = 0;
    float stillFor = 0;
    const bool done = framesUntil(gameFrame(*client.game), [&] {
        const float dt = wire_World_elapsedApp(client.game->world());
        t += dt;
        if (tvx_Rules* rules = client.game->getRules(); rules && (w.views.empty() || w.views.back() != rules->clientView()))
            w.views.push_back(rules->clientView());
        tvx_PlayerController* c = client.controller();
        tvx_PrivatePlayer* pp = c ? c->livePrivatePlayer() : nullptr;
        tvx_Player* player = c ? c->livePlayer() : nullptr;
        if (!c || !c->state() || !pp || !player || !player->state()) return false;
        MoveCommandQueue& q = c->state()->queue;
        const bool alive = client.model() && !(player->state()->flags & tvx_Player::kFlaggedDead);
        if (alive && w.phase <= 3) w.reported[q.stamp] = q.newest().vector;
        w.pickedUp = w.pickedUp || pp->ownsWeapon(2);
        stillFor = alive && client.onGround() && client.speed() < 1.0f ? stillFor + dt : 0.0f;
        auto next = [&] {
            ++w.phase;
            phaseStart = t;
        };
        const float health = c->getHealth();
        const int32_t view = client.game->getRules()->clientView();
        switch (w.phase) {
            case 0:  // standing on the ledge after the spawn's short drop
                if (stillFor > 0.5f) {
                    w.healthBefore = health;
                    next();
                }
                return false;
            case 1:  // two seconds' walk
                client.key(kActionFwd).value = t - phaseStart < 2.0 ? 1 : 0;
                if (t - phaseStart >= 2.0 && stillFor > 0.5f) {
                    w.standing = client.position().z;
                    next();
                }
                return false;
            case 2:  // a jump in place
                w.rise = std::max(w.rise, client.position().z - w.standing);
                client.key(kActionJump).value = t - phaseStart < 0.2 ? 1 : 0;
                if (t - phaseStart > 0.5 && stillFor > 0.5f) next();
                return false;
            case 3:  // off the ledge, over the launcher, until the wall stops it
                client.key(kActionFwd).value = 1;
                if (client.position().z < 100 && stillFor > 0.3f) {
                    client.key(kActionFwd).value = 0;
                    w.healthAfterFall = health;
                    next();
                }
                return false;
            case 4:  // by its own hand: the suicide count its controller sends
                c->state()->suicideCount = 1;
                next();
                return false;
            case 5:  // dead, fire held to play again, let go once spawned
                w.died = w.died || !alive;
                client.key(kActionFire1).value = w.died && view != tvx_Player::kSpawnedWaitingForRound &&
                                                 view != tvx_Player::kPlaying;
                if (w.died && view == tvx_Player::kPlaying && alive && stillFor > 0.3f) {
                    w.pistol = pp->ownsWeapon(1);
                    w.launcher = pp->ownsWeapon(2);
                    w.ammo = pp->getAmmo(0);
                    w.healthAgain = health;
                    next();
                }
                return false;
            case 6:  // rules command 0
                client.game->broadcastBufferCommand(tvx_Rules::kCommandBase + tvx_Rules::kSuicideRequest, nullptr, 0);
                next();
                return false;
            case 7:  // killed, it watches
                return view == tvx_Player::kWatching || view == tvx_Player::kWatchingToo;
            default:
                return true;
        }
    });
    w.done = done;
    return w;
}

}  // namespace

TEST(ArenaPeers, AClientPlaysWalksJumpsFallsAndPicksUpWhereTheServerHasIt) {
    LevelPacks packs{"tvxarena"};
    ASSERT_TRUE(packs.build("arena", kArena));
    const std::string folder = packs.scratch.path();
    writeGameFolder(folder);
    PeerProcess server("ArenaPeer.Server", folder);
    ASSERT_TRUE(server.ready());
    Walk w;
    {
        InFolder in(folder);
        w = walk(server.port());
    }
    EXPECT_EQ(server.wait(), 0);
    EXPECT_TRUE(w.done) << "phase " << w.phase << " views " << ::testing::PrintToString(w.views);
    // The server's place for each report the client made, by its stamp.
    std::istringstream seen(readText(packs.scratch.file("server.txt")));
    std::string word;
    int matched = 0;
    double farthest = 0;
    int corrections = -1, frags = 0;
    std::string states;
    while (seen >> word) {
        if (word == "states") {
            std::getline(seen, states);
            continue;
        }
        if (word == "frags") {
            seen >> frags;
            continue;
        }
        if (word == "corrections") {
            seen >> corrections;
            break;
        }
        unsigned stamp;
        vec3 p;
        seen >> stamp >> p.x >> p.y >> p.z;
        auto at = w.reported.find(uint16_t(stamp));
        if (at == w.reported.end()) continue;
        ++matched;
        farthest = std::max(farthest, distance(at->second, p));
    }
    EXPECT_GT(matched, 100);
    EXPECT_LE(farthest, 2.0);
    // Nothing it did needed putting right.
    EXPECT_EQ(corrections, 0);
    EXPECT_GT(w.rise, 20.0f);
    EXPECT_EQ(w.healthBefore, 100.0f);
    EXPECT_LT(w.healthAfterFall, 100.0f);
    EXPECT_TRUE(w.pickedUp);
    // Played again with its loadout only: the launcher it picked up went
    // with its death.
    EXPECT_TRUE(w.pistol);
    EXPECT_FALSE(w.launcher);
    EXPECT_EQ(w.ammo, 60);
    EXPECT_EQ(w.healthAgain, 100.0f);
    // Its suicide in the round cost a frag.
    EXPECT_EQ(frags, -1);
    // Connecting, dead, (waiting to respawn,) spawned, playing; then dead
    // and back, and watching: a state the server passes within one of its
    // frames need not reach the client.
    std::vector<int32_t> views;
    for (int32_t v : w.views) {
        if (v == tvx_Player::kWaitingToRespawn || v == tvx_Player::kDead) continue;
        if (v == tvx_Player::kWatchingToo) v = tvx_Player::kWatching;
        if (views.empty() || views.back() != v) views.push_back(v);
    }
    EXPECT_EQ(views, (std::vector<int32_t>{12, 8, 1, 8, 1, tvx_Player::kWatching})) << ::testing::PrintToString(w.views);
    // The server's own course of the player, never spawned while the
    // client's ready byte was 255.
    EXPECT_EQ(states.substr(0, 16), " 2 3 8 1 3 8 1 6") << states;
    EXPECT_NE(states.find("held at 255 1"), std::string::npos) << states;
}

// The server of two clients, on the level with two start points.
TEST(PickupPeer, Server) {
    if (!pairPort()) GTEST_SKIP() << "runs only as the peer of PickupPeers";
    InFolder in(pairFolder());
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    tvx_Game* game = tvx_Game::get();
    game->executeCommand("maxconnect 2");
    game->executeCommand("map pickup");
    wire_World_initNetworkTransports(game->world(), kApp, "local");
    PeerAddress at(kApp, "local", std::string("*:") + pairPort());
    ASSERT_TRUE(listenAt(*game, at, 2));
    announceReady();
    ServedClients clients(*game, at, 2);
    framesUntil(rules_run, [&] {
        clients.accept();
        return clients.came() == 2 && clients.allGone();
    });
    rules_uninit();
}

namespace {

// A client that, once it stands at its start, walks ahead until it owns the
// launcher (at most 4 s).
bool fetchLauncher(const std::string& port, const char* name) {
    listAnimations();
    ArenaClient client(port, name);
    if (!client.game) return false;
    double walked = -1;
    bool owns = false;
    framesUntil(gameFrame(*client.game), [&] {
        tvx_PlayerController* c = client.controller();
        tvx_PrivatePlayer* pp = c ? c->livePrivatePlayer() : nullptr;
        tvx_Rules* rules = client.game->getRules();
        if (!pp || !rules || rules->clientView() != tvx_Player::kPlaying || !client.model()) return false;
        owns = pp->ownsWeapon(2);
        if (walked < 0 && (!client.onGround() || client.speed() > 1.0f)) return false;
        walked = std::max(walked, 0.0) + wire_World_elapsedApp(client.game->world());
        client.key(kActionFwd).value = 1;
        return owns || walked > 4.0;
    });
    return owns;
}

}  // namespace

TEST(PickupPeer, SecondClient) {
    if (!pairPort()) GTEST_SKIP() << "runs only as a peer of PickupPeers";
    InFolder in(pairFolder());
    const bool owns = fetchLauncher(pairPort(), "Second");
    std::ofstream(std::string(pairFolder()) + "/second.txt") << owns << "\n";
}

TEST(PickupPeers, TwoClientsEachPickUpTheWeaponLyingBeforeThem) {
    LevelPacks packs{"tvxpickup"};
    ASSERT_TRUE(packs.build("pickup", kPickup));
    const std::string folder = packs.scratch.path();
    writeGameFolder(folder);
    PeerProcess server("PickupPeer.Server", folder);
    ASSERT_TRUE(server.ready());
    PeerProcess second("PickupPeer.SecondClient", folder, {{"VORN_PAIR_PORT", server.port()}});
    bool owns = false;
    {
        InFolder in(folder);
        owns = fetchLauncher(server.port(), "First");
    }
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(server.wait(), 0);
    EXPECT_TRUE(owns);
    EXPECT_EQ(readText(packs.scratch.file("second.txt")), "1\n") << "the other client picked its launcher up";
}
