// A server process with a soldier's player model and a client over UDP: the
// client's replica runs, stands and jumps as the server's updates at 20 Hz
// move it (its shown position trailing the received one by the smoothing),
// holds the server's weapon and wears its armour, plays one fire
// presentation for a fire counter change, performs act 3 (command 28 with
// the byte 0x06) which the server's own model does not, and dies with its
// death act; no weapon slot takes the weapon from its hand at once. With a
// sound device that plays in real time (SDL's dummy driver), the replica's
// sounds and effects: a power-up's loop and shimmer while it runs (a second
// one's loop over it until it ends, then the first's again), one fire
// sound and muzzle flash for two shots between updates, an empty click not
// started again while it plays, the launcher's release sound waiting for
// its charge to play out, an act's voice kept through a pain and
// ended by the death cry; and the replica's followers take the
// hide-attachments flag, a second armour piece leaves the first in place,
// an act's effect named without a joint sits on the root, and a dead
// replica's look angle is not turned.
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

#include "platform/device_forms.h"
#include "platform/process.h"
#include "tests/support/child_tests.h"
#include "tests/support/working_folder.h"
#include "tvx/combat/types/armour_model_type.h"
#include "tvx/effects/effect.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/tests/peer_waits.h"
#include "tvx/models/model_type.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_player_mod.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tests/message_doubles.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/tests/level_pack_builder.h"
#include "vorn2/sound.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kApp = "tvxpmodels";
// The server's script, in seconds after the client is connected.
constexpr double kRunUntil = 1.5, kModOn = 1.8, kFuryOn = 2.1, kFuryOff = 2.4, kModOff = 2.7, kJumpAt = 3.4,
                 kHideAt = 3.9, kArmourAt = 4.2, kFireAt = 4.4, kDryAt = 4.6, kDryAgainAt = 5.05, kLauncherAt = 5.3,
                 kPressAt = 6.3, kReleaseAt = 6.6, kActAt = 7.6, kPainAt = 7.8, kKillAt = 8.2, kEndAt = 9.4;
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

// A sound device that plays in real time without a sound card, so that the
// replica's sounds run on and finish as they would; the folder's sounds.god
// is its table, as the server's is.
struct PlayingSounds {
    PlayingSounds() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        plat::selectDeviceForm(plat::DeviceForm::real);
        qx_SoundSystem_init(true, false);
        system = *qx_SoundSystem_getSystem();
        qx_SoundSystem_start(system, nullptr, false, true, false);
        // As a game window in front: its sounds are heard.
        qx_SoundSystem_activate(system);
    }
    ~PlayingSounds() {
        qx_SoundSystem_uninit();
        plat::selectDeviceForm(plat::DeviceForm::automatic);
        unsetenv("SDL_AUDIODRIVER");
    }
    qx_SoundRef* sound(const char* name) const {
        qx_SoundRef** s = qx_SoundSystem_getSound_pchar(system, name);
        return s ? *s : nullptr;
    }
    static qx_SoundRef* parentOf(tvx_HeldSound& held) {
        qx_SoundInstanceRef* i = held.get();
        qx_SoundRef** p = i ? qx_SoundInstance_getParent(i) : nullptr;
        return p ? *p : nullptr;
    }
    qx_SoundSystemRef* system = nullptr;
};

// Live effects of the type named in the client's world.
template <class Game>
int liveEffects(Game& game, const char* type) {
    int n = 0;
    for (qx_Effect* e : game.template objectsOf<qx_Effect>())
        if (e->type() && e->type()->name() == type) ++n;
    return n;
}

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
    auto* helmet = dynamic_cast<tvx_ArmourModelType*>(scene->findArmourType("Helmet"));
    auto* fury = dynamic_cast<tvx_PlayerMod*>(scene->findPlayerMod("Fury"));
    ASSERT_TRUE(soldier && vest && helmet && fury);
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
    bool jumped = false, fired = false, acted = false, killed = false, ownAct = false, hasted = false,
         unhasted = false, furious = false, calmed = false, dry = false, dryAgain = false, hurt = false, helmeted = false, launcher = false,
         pressed = false, released = false;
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
            player->setScene(scene);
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
        // The power-up runs, then is taken away.
        if (t >= kModOn && !hasted) {
            hasted = true;
            player->modTimers[0] = 15.0f;
            player->state()->activeMods |= 1;
            player->state()->modToggles ^= 1;
        }
        // A second power-up, later in the table, over the first.
        if (t >= kFuryOn && !furious) {
            furious = true;
            player->modTimers[fury->index] = 10.0f;
            player->state()->activeMods |= 1u << fury->index;
            player->state()->modToggles ^= 1u << fury->index;
        }
        if (t >= kFuryOff && !calmed) {
            calmed = true;
            player->state()->activeMods &= ~(1u << fury->index);
            player->state()->modToggles ^= 1u << fury->index;
        }
        if (t >= kModOff && !unhasted) {
            unhasted = true;
            player->state()->activeMods &= ~1u;
            player->state()->modToggles ^= 1;
        }
        if (t >= kJumpAt && !jumped) {
            jumped = true;
            ++v->jumpCount;
        }
        // A second piece of armour, in its own slot.
        if (t >= kArmourAt && !helmeted) {
            helmeted = true;
            player->state()->armour1 = uint8_t(helmet->armourIndex);
        }
        // Two shots between two updates.
        if (t >= kFireAt && !fired) {
            fired = true;
            v->fireCount0 = uint8_t(v->fireCount0 + 2);
        }
        if (t >= kDryAt && !dry) {
            dry = true;
            ++v->dryFireCount0;
        }
        if (t >= kDryAgainAt && !dryAgain) {
            dryAgain = true;
            ++v->dryFireCount0;
        }
        // The launcher's trigger: pressed, and let go while its charge
        // (the down sound) still plays.
        if (t >= kLauncherAt && !launcher) {
            launcher = true;
            v->weaponSlot = 2;
        }
        if (t >= kPressAt && !pressed) {
            pressed = true;
            v->triggerFlags0 = 3;
        }
        if (t >= kReleaseAt && !released) {
            released = true;
            v->triggerFlags0 = 0;
        }
        if (t >= kActAt && !acted) {
            acted = true;
            model->playAct(3);
        }
        if (acted && !killed) ownAct = ownAct || model->isAnimationPlaying("die_forward");
        // A pain act while the act's voice still plays.
        if (t >= kPainAt && !hurt) {
            hurt = true;
            ++v->actCount;
            v->actIndex = 1;
        }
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
    for (const char* entry :
         {"weapons.god", "armour.god", "models", "effects.god", "playermods.god", "sounds.god", "sounds"})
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
    bool linked = false, loopPlayed = false, shimmered = false, modEnded = false, hideSynced = false;
    std::vector<std::string> loops;
    int modEndSamples = 0, fireSounds = 0, flashes = 0, painSamples = 0;
    bool fireSounding = false, flashing = false, dryHalfway = false, dryRestarted = false, dryTwice = false;
    bool deadLookTried = false, deadLookKept = false;
    bool actVoiceKept = true, deathCried = false, helmetWorn = false, vestKept = false, actEffectAtRoot = false;
    u_WeakPtr<qx_Model> firstVest;
    double chargeAt = -1, ventAt = -1;
    std::vector<std::string> noted;
    {
        InFolder in(folder);
        // The animations of the folder's model folders, as a client's start
        // lists them.
        qx_ModelType::closeAnimationList();
        qx_ModelType::openAnimationList();
        PlayingSounds sounds;
        ASSERT_NE(sounds.sound("haste_loop"), nullptr);
        ASSERT_NE(sounds.sound("fury_loop"), nullptr);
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
            qx_SoundSystem_update(sounds.system);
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
            // The player's record links its model.
            linked = linked || !m->player.isDead();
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
            // The power-up's loop and shimmer while it runs; neither once it
            // is taken away.
            if (t > kModOn + 0.2 && t < kModOff) {
                loopPlayed = loopPlayed || (m->modLoopSound.playing() &&
                                            PlayingSounds::parentOf(m->modLoopSound) == sounds.sound("haste_loop"));
                for (const auto& e : m->modEffects[0])
                    shimmered = shimmered || (!e.isDead() && e->type() && e->type()->name() == "haste_shimmer");
            }
            // The loop playing, each change once: the second power-up's
            // replaces the first's, whose loop comes back when it ends.
            if (t > kModOn && t < kJumpAt) {
                std::string loop = "none";
                for (const char* name : {"haste_loop", "fury_loop"})
                    if (m->modLoopSound.playing() && PlayingSounds::parentOf(m->modLoopSound) == sounds.sound(name))
                        loop = name;
                if (loops.empty() || loops.back() != loop) loops.push_back(loop);
            }
            if (t > kModOff + 0.4 && t < kJumpAt) {
                ++modEndSamples;
                bool shown = m->modLoopSound.playing();
                for (const auto& e : m->modEffects[0]) shown = shown || !e.isDead();
                modEnded = (modEndSamples == 1 || modEnded) && !shown;
            }
            // An armour change replaces only its own slot's piece.
            if (qx_TrackingController* t0 = m->armourTracker(0); t0 && t0->getModel() && !firstVest.get())
                firstVest = t0->getModel();
            if (qx_TrackingController* t1 = m->armourTracker(1);
                !helmetWorn && t1 && t1->getModel() && t1->getModel()->modelType() &&
                t1->getModel()->modelType()->name() == "Helmet") {
                helmetWorn = true;
                qx_TrackingController* t0 = m->armourTracker(0);
                vestKept = t0 && firstVest.get() && t0->getModel() == firstVest.get();
            }
            // The act's effect, named without a joint, on the model's root.
            for (qx_Effect* e : client->objectsOf<qx_Effect>())
                actEffectAtRoot = actEffectAtRoot || (e->type() && e->type()->name() == "blood" &&
                                                      e->parent() == m && e->jointId() == 0);
            // A replica's followers take the hide-attachments flag.
            if (t > kHideAt && !hideSynced)
                if (qx_TrackingController* t0 = m->armourTracker(0); t0 && t0->getModel() && t0->getModel()->state()) {
                    qx_Model* piece = t0->getModel();
                    auto hidden = [piece] { return (piece->state()->state & qx_ModelVersion::kHidden) != 0; };
                    m->addFollower(piece);
                    const bool shownFirst = !hidden();
                    m->setHideAttachments(1);
                    const bool hiddenThen = hidden();
                    m->setHideAttachments(0);
                    hideSynced = true;
                    EXPECT_TRUE(shownFirst && hiddenThen && !hidden()) << shownFirst << hiddenThen;
                }
            // Two shots between updates: one fire sound, one muzzle flash.
            const bool sounding = m->fireSound[0].playing();
            if (sounding && !fireSounding) ++fireSounds;
            fireSounding = sounding;
            const bool flash = liveEffects(*client, "pistol_flash") > 0;
            if (flash && !flashing) ++flashes;
            flashing = flash;
            // The empty click is not started again while it plays: once
            // 40 % of it has played, it never reads less.
            if (qx_SoundInstanceRef* click = m->dryFireSound[0].get(); click && v->dryFireCount0 > 0) {
                const bool past = qx_SoundInstance_isFinished(click, 0.4f);
                if (dryHalfway && !past && m->dryFireSound[0].playing()) dryRestarted = true;
                dryHalfway = dryHalfway || (past && m->dryFireSound[0].playing());
                if (v->dryFireCount0 == 2 && !dryTwice) dryTwice = m->dryFireSound[0].playing();
            }
            // The launcher's release sound waits for its charge to play out.
            if (chargeAt < 0 && m->downPhaseSound[0].get()) chargeAt = t;
            if (ventAt < 0 && m->upPhaseSound[0].get()) ventAt = t;
            // The act's voice (level 4) outlasts a pain act; the death cry
            // (level 5) ends it.
            const bool alive = !(m->stateFlags & tvx_PlayerModel::kDead) && v->deathAct < 0;
            if (v->actCount != 0 && alive) {
                ++painSamples;
                actVoiceKept = actVoiceKept && m->voiceLevel == 4;
            }
            if (!alive) deathCried = deathCried || m->voiceLevel == 5;
            if (m->stateFlags & tvx_PlayerModel::kDead) {
                dead = dead || m->isAnimationPlaying("die_backward");
                // A dead replica's look angle is not turned.
                if (!deadLookTried) {
                    deadLookTried = true;
                    const float before = m->getLookAngle();
                    m->setLookAngle(before + 1.0f);
                    deadLookKept = m->getLookAngle() == before;
                }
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
    EXPECT_EQ(fireSounds, 1);
    EXPECT_EQ(flashes, 1);
    EXPECT_TRUE(linked);
    EXPECT_TRUE(loopPlayed);
    EXPECT_TRUE(shimmered);
    EXPECT_GT(modEndSamples, 0);
    EXPECT_TRUE(modEnded);
    const std::vector<std::string> inOrder = {"haste_loop", "fury_loop", "haste_loop", "none"};
    EXPECT_NE(std::search(loops.begin(), loops.end(), inOrder.begin(), inOrder.end()), loops.end())
        << ::testing::PrintToString(loops);
    EXPECT_TRUE(hideSynced);
    EXPECT_TRUE(dryTwice) << "the second click arrives while the first plays";
    EXPECT_TRUE(dryHalfway);
    EXPECT_FALSE(dryRestarted);
    EXPECT_GT(painSamples, 0);
    EXPECT_TRUE(actVoiceKept);
    EXPECT_TRUE(deathCried);
    EXPECT_TRUE(helmetWorn);
    EXPECT_TRUE(vestKept);
    EXPECT_TRUE(actEffectAtRoot);
    EXPECT_TRUE(deadLookKept);
    // Let go 0.3 s into a 1 s charge: the release waits for 95 % of it (less
    // what the device takes ahead of the clock).
    EXPECT_GT(chargeAt, 0.0);
    EXPECT_GT(ventAt - chargeAt, 0.6) << chargeAt << " " << ventAt;
    EXPECT_TRUE(armed);
    EXPECT_TRUE(armoured);
    EXPECT_TRUE(actPlayed);
    EXPECT_NE(std::find(noted.begin(), noted.end(), "act 3"), noted.end()) << ::testing::PrintToString(noted);
    EXPECT_TRUE(dead);
    EXPECT_TRUE(disarmed);
    EXPECT_EQ(readText(folder + "/server.txt"), "own act 0\n");
}
