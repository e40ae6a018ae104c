// A server and a client in two processes over the local transport, in the
// walled hall: the client writes its controller's movement record itself, a
// forger's way. Each forged command (a teleport, a far landing,
// re-synchronisation or confirmation, a 10,000-unit step, a step into the
// wall, a far step under an old stamp) leaves the server's player where it
// was and is answered with a push correction, which only the client's
// confirmation (kind 6) from the corrected place ends; honest steps, one
// with a 1 ms stamp, are followed. A jump the client counts costs its
// stamina on the server, and a fall it never reports as a landing still
// hurts.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tests/support/game_peers.h"
#include "tests/support/scratch_folder.h"
#include "tvx/combat/tests/walled_hall.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/damage/player_combat.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/tests/level_pack_builder.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_world.h"

using namespace game_peers;

namespace {

constexpr const char* kApp = "tvxforge";

u_RefPtr<OwnPlayersGame> makeGame(bool server) { return networked(new OwnPlayersGame(server, server), kApp); }

// The client's side of a correction: the place it is put at, which it
// confirms.
struct CorrectedServices : NotedServices {
    bool teleportLocalPlayer(const vec3& p, const vec3&, uint16_t) override {
        corrections.push_back(p);
        return true;
    }
    std::vector<vec3> corrections;
};

bool insideWall(const vec3& p) {
    for (const auto& b : combat_level::kWallBoxes)
        if (p.x > b[0] && p.x < b[3] && p.y > b[1] && p.y < b[4]) return true;
    return false;
}

}  // namespace

TEST(ForgedMovesPeer, Server) {
    if (!pairPort()) GTEST_SKIP() << "runs only as the peer of ForgedMovesPeers";
    LevelPacks packs("tvxforgelevel");
    ASSERT_TRUE(packs.build("arena", combat_level::kWalledHall));
    auto game = makeGame(true);
    ASSERT_TRUE(game);
    game->options().parseString((std::string("--cp ") + pairParent()).c_str());
    ASSERT_TRUE(game->loadScene(packs.pack("arena").c_str()));
    wire_World_commitAddDel(game->world());
    auto* scene = dynamic_cast<tvx_Scene*>(game->getScene());
    ASSERT_NE(scene, nullptr);
    scene->activate(0, nullptr);
    setCombatPlayers(&playerCombat());
    auto* walker = new tvx_PlayerModelType("Walker", scene, true);
    const u_RefPtr<wire_Object> keptType(walker);
    const std::string text = "run_speed = 400 jump_speed = 300 min_fall_vel = 600 non_damage_fall_vel = 400"
                             " fall_health_damage = 50 fall_stamina_damage = 0"
                             " jump_stamina = 4";
    GodFileReader().readBuffer(walker, text.data(), int32_t(text.size()));
    const int32_t box[6] = {16, -16, 16, -16, 36, -36};
    for (int i = 0; i < 6; ++i) walker->record().box[i] = box[i];
    PeerAddress at(kApp, "local", std::string("*:") + pairPort());
    ASSERT_TRUE(listenAt(*game, at));
    announceReady();
    ServedClients clients(*game, at);
    u_RefPtr<tvx_Player> player;
    u_RefPtr<tvx_PlayerModel> model;
    tvx_PlayerController* c = nullptr;
    bool seen = false, simulating = false, armed = true;
    int corrections = 0, inWall = 0, sinceCorrection = 0;
    float farthest = 0, fastest = 0, stamina = 0, jumpCost = -1;
    uint8_t jumps = 0;
    const tvx_PackRange staminaRange{float(walker->min_stamina), float(walker->maxStamina)};
    const bool ended = framesUntil(gameFrame(*game), [&] {
        clients.accept();
        if (!clients.came()) return false;
        seen = seen || clients.connected();
        if (!c)
            for (tvx_PlayerController* each : game->objectsOf<tvx_PlayerController>()) {
                // The client's player at the origin, with 100 of health.
                player = u_RefPtr<tvx_Player>::adopt(new tvx_Player(each, true));
                each->setPlayer(player.get());
                each->setPrivatePlayer(player->privatePlayer.get());
                const TransformRecord where{Quaternion{0, 0, 0, 1}, vec3{0, 0, 0}};
                model = u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(walker, &where, true));
                model->state()->position = vec3{0, 0, 0};
                model->state()->resetMotion();
                scene->addModel(model.get());
                armed = each->setModel(model.get());
                if (!armed) return true;
                each->gravity = -800;
                player->setScene(scene);
                player->state()->model = u_WeakPtr<qx_Model>(model.get());
                const tvx_PackRange h{float(walker->min_health), float(walker->max_health)};
                player->privatePlayer->state()->setHealth(100, &h);
                player->privatePlayer->state()->setStamina(100, &staminaRange, 0);
                stamina = 100;
                jumps = each->state()->jumpCount;
                game->giveObject(player);
                // Aged by the server's world, never sent: the client has no
                // copy of the type.
                wire_Object_setNonSynchronized(model->object());
                game->giveObject(u_RefPtr<wire_Object>(model.get()));
                c = each;
            }
        if (c && model->state()) {
            const vec3 p = model->state()->position;
            farthest = std::fmax(farthest, std::sqrt(p.x * p.x + p.y * p.y));
            if (insideWall(p)) ++inWall;
            // The velocity of what the server follows; a correction's own
            // course (falling, put back) is the server's.
            if (c->simulateRemoteMoves) sinceCorrection = 0;
            if (++sinceCorrection > 30) fastest = std::fmax(fastest, c->velocity.length());
            if (c->simulateRemoteMoves && !simulating) ++corrections;
            simulating = c->simulateRemoteMoves != 0;
            // What the client's jump cost, in the frame its count arrived.
            const float now = player->privatePlayer->state()->getStamina(&staminaRange);
            if (c->state()->jumpCount != jumps) {
                jumps = c->state()->jumpCount;
                jumpCost = stamina - now;
            }
            stamina = now;
        }
        return seen && clients.allGone();
    });
    EXPECT_TRUE(ended);
    EXPECT_TRUE(armed);
    const vec3 last = model && model->state() ? model->state()->position : vec3{0, 0, 0};
    std::ofstream(std::string(pairFolder()) + "/server.txt") << corrections << " " << farthest << " " << inWall << " " << fastest << " "
                                  << (c ? c->getHealth() : -1.0f) << " " << jumpCost << " " << last.x << " " << last.y << " "
                                  << last.z << "\n";
    if (player) player->destroy();
    if (model) model->destroy();
    game->close();
}

TEST(ForgedMovesPeers, AForgedMoveLeavesThePlayerIsCorrectedAndConfirmedAndAnUnreportedFallHurts) {
    ScratchFolder scratch("tvxforgepair");
    PeerProcess server("ForgedMovesPeer.Server", scratch.path());
    ASSERT_TRUE(server.ready());

    auto game = makeGame(false);
    ASSERT_TRUE(game);
    CorrectedServices services;
    game->setMessageServices(&services);
    game->noteCommands = true;
    PeerAddress at(kApp, "local", "localhost:" + server.port());
    PeerLink link(*game, at);
    game->settings().playername = "A";
    u_RefPtr<tvx_PlayerController> controller;
    auto mine = [&]() -> tvx_PrivatePlayer* {
        for (tvx_PrivatePlayer* p : game->objectsOf<tvx_PrivatePlayer>())
            if (p->controller.get() == controller.get()) return p;
        return nullptr;
    };
    struct Forgery {
        const char* what;
        int32_t kind;
        vec3 offset;  // from where the player is
        bool keepStamp = false;
        // The correction first confirmed from elsewhere, which leaves it
        // pending.
        bool confirmAfar = false;
    };
    const Forgery forgeries[] = {
        {"a teleport to a far point", 2, {3000, 0, 0}},
        {"a landing far away", 3, {0, 3000, 0}},
        {"a re-synchronisation far away", 4, {-3000, 0, 0}},
        {"a confirmation of no correction", 6, {0, -3000, 0}},
        {"a 10,000-unit step", 0, {10000, 0, 0}, false, true},
        {"a step into the wall", 0, {35, 0, 0}},
        {"a far step under the last stamp", 0, {0, 2000, 0}, true},
    };
    const int kForgeries = int(sizeof forgeries / sizeof forgeries[0]);
    // The course: walk to x = 20 before the wall, then per forgery a few
    // honest steps, a short rest, the forgery, the wait for its correction
    // and the confirmation; then a step of 3 under a stamp 1 ms after the
    // last, a fall of 300 never reported as a landing, and standing.
    vec3 here{0, 0, 0};
    int forgery = 0, waited = 0, honest = 0, phase = 0, afar = 0;
    std::vector<std::string> failures;
    size_t answered = 0;
    auto step = [&](tvx_PlayerControllerVersion* v, const vec3& to, bool ground) {
        here = to;
        v->movementState = int8_t(ground ? (v->movementState | tvx_PlayerControllerVersion::kOnGround)
                                         : (v->movementState & ~tvx_PlayerControllerVersion::kOnGround));
        v->queue.record(here, 0);
    };
    framesUntil(gameFrame(*game), [&] {
        if (!link.connected()) return false;
        if (!controller) controller = localController(*game);
        if (!controller || !mine()) return false;
        tvx_PlayerControllerVersion* v = controller->state();
        switch (phase) {
            case 0:  // to x = 20 at 100 units a second
                step(v, vec3{std::fmin(here.x + 1, 20.0f), 0, 0}, true);
                if (here.x == 20) phase = 1;
                return false;
            case 1:  // honest steps along y and back, a rest, the forgery
                if (honest < 20) step(v, vec3{here.x, here.y + (honest < 10 ? 0.5f : -0.5f), 0}, true);
                if (++honest < 40) return false;
                if (forgery == kForgeries) {
                    phase = 3;
                    return false;
                }
                {
                    const Forgery& f = forgeries[forgery];
                    const uint16_t stamp = v->queue.stamp;
                    v->queue.record(here.add(f.offset), f.kind);
                    if (f.keepStamp) v->queue.stamp = stamp;
                }
                waited = 0;
                phase = 2;
                return false;
            case 2:  // the correction, confirmed from where it puts the player
                if (services.corrections.size() == answered) {
                    if (++waited < 300) return false;
                    failures.push_back(std::string("no correction of ") + forgeries[forgery].what);
                } else if (forgeries[forgery].confirmAfar && afar++ < 20) {
                    if (afar == 1) v->queue.record(services.corrections.back().add(vec3{0, 3000, 0}), 6);
                    return false;
                } else {
                    const vec3 p = services.corrections.back();
                    if (p.sub(here).length() > 4)
                        failures.push_back(std::string("corrected far off after ") + forgeries[forgery].what);
                    here = p;
                    v->queue.record(here, 6);
                }
                answered = services.corrections.size();
                honest = 0;
                ++forgery;
                phase = 1;
                return false;
            case 3: {  // a jump counted; 3 units under a stamp 1 ms after the last
                v->jumpCount = uint8_t(v->jumpCount + 1);
                const uint16_t stamp = v->queue.stamp;
                step(v, here.add(vec3{0, 3, 0}), true);
                v->queue.stamp = uint16_t(stamp + 1);
                honest = 0;
                phase = 4;
                return false;
            }
            case 4:  // off the ground, down by 3 a frame (300 a second) to 300 below
                if (honest++ < 10) return false;
                step(v, vec3{here.x, here.y, std::fmax(here.z - 3, -300.0f)}, false);
                if (here.z == -300) {
                    honest = 0;
                    phase = 5;
                }
                return false;
            case 5:  // the feet on the ground again, no landing sent
                step(v, here, honest > 5);
                return ++honest > 60;
        }
        return true;
    });
    const size_t corrections = services.corrections.size();
    const vec3 last = here;
    if (controller) controller->destroy();
    link.leave(gameFrame(*game));
    game->close();
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(phase, 5);
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(corrections, size_t(kForgeries));
    // The server's side: its corrections, how far from the start and how
    // often in the wall its player was, its fastest velocity while it
    // followed the client, the health, where the player ended.
    std::istringstream told(readText(scratch.file("server.txt")));
    int serverCorrections = -1, inWall = -1;
    float farthest = -1, fastest = -1, health = -1, jumpCost = -1;
    vec3 end{0, 0, 0};
    ASSERT_TRUE(told >> serverCorrections >> farthest >> inWall >> fastest >> health >> jumpCost >> end.x >> end.y >>
                end.z);
    EXPECT_EQ(serverCorrections, kForgeries);
    // Never at a forged place, never in the wall.
    EXPECT_LT(farthest, 30.0f);
    EXPECT_EQ(inWall, 0);
    // The 1 ms stamp does not time the velocity (3 units in 1 ms: 3000).
    EXPECT_LT(fastest, 1000.0f);
    // A fall of 300 at 800 lands at √480000 ≈ 693, 93 above 600: 46 of
    // health.
    EXPECT_NEAR(health, 100 - 0.5f * (std::sqrt(480000.0f) - 600), 0.5f);
    // The server's copy charges the jump the client counted.
    EXPECT_NEAR(jumpCost, 4.0f, 0.5f);
    EXPECT_LT(end.sub(last).length(), 0.5f) << end.x << " " << end.y << " " << end.z;
}
