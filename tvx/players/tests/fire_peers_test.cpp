// A server and a client in two processes over the local transport, in the
// walled hall: the server arms the player it makes for the client's
// controller, held still until its first shot is counted; the client
// counts shots of a ray weapon (one while held, one aimed from an eye 50
// units above its body) and of a projectile weapon in its controller's
// state; the server fires them from where it has the player,
// the player standing in front takes the rays' damage, and the client sees
// its ammunition fall.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/runtime/shared/god_reader.h"
#include "tests/support/game_peers.h"
#include "tests/support/scratch_folder.h"
#include "tvx/combat/tests/combat_level.h"
#include "tvx/combat/tvx_projectile_type.h"
#include "tvx/combat/types/weapon_model_type.h"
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

constexpr const char* kApp = "tvxfire";
constexpr int32_t kRifleAmmo = 20, kRocketAmmo = 5;

// The server's rockets fly in its world alone: the client has no copies of
// the types, and a model of a type it cannot make ends its link.
class FireGame : public OwnPlayersGame {
public:
    using OwnPlayersGame::OwnPlayersGame;
    void objectAdded(u_RefPtr<wire_Object> object) override {
        if (auto* m = dynamic_cast<qx_Model*>(object.get()); m && dynamic_cast<tvx_ProjectileModelType*>(m->type()))
            wire_Object_setNonSynchronized(m->object());
        OwnPlayersGame::objectAdded(object);
    }
};

u_RefPtr<FireGame> makeGame(bool server) { return networked(new FireGame(server, server), kApp); }

// The server's armoury in its level: a rifle of 10 damage a ray, a launcher
// of rockets that hurt 25 on impact, and the soldier who carries both.
struct Armoury {
    explicit Armoury(tvx_Scene* scene) : scene(scene) {
        rocket = make<tvx_ProjectileModelType>("rocket",
                                               "gravity = 0 projectile_impact_damage = 25 expire_time = 5"
                                               " bbox_min_x = -2 bbox_max_x = 2 bbox_min_y = -2 bbox_max_y = 2"
                                               " bbox_min_z = -2 bbox_max_z = 2");
        make<tvx_WeaponModelType>("Rifle", "@Mode \"Primary\" { weapon_type = \"ray\" fire_period = 0.1"
                                           " weapon_ray_damage = 10 weapon_ammo_index = 0 }");
        make<tvx_WeaponModelType>("Launcher", "@Mode \"Primary\" { weapon_type = \"projectile\" fire_period = 0.1"
                                              " weapon_projectile = \"rocket\" weapon_projectile_velocity = 600"
                                              " weapon_ammo_index = 1 }");
        soldier = make<tvx_PlayerModelType>("Soldier", "weapon_slot = \"0,Rifle\" weapon_slot = \"1,Launcher\""
                                                       " max_ammo_count = \"0,100\" max_ammo_count = \"1,100\"");
        const int32_t box[6] = {16, -16, 16, -16, 36, -36};
        for (int i = 0; i < 6; ++i) soldier->record().box[i] = box[i];
    }
    template <class T>
    T* make(const char* name, const std::string& block) {
        auto* type = new T(name, scene, true);
        GodFileReader().readBuffer(type, block.data(), int32_t(block.size()));
        kept.push_back(u_RefPtr<wire_Object>(type));
        return type;
    }
    // A player of the controller standing at `at` with both weapons.
    u_RefPtr<tvx_Player> arm(MessageGame& game, tvx_PlayerController* c, const vec3& at) {
        auto p = u_RefPtr<tvx_Player>::adopt(new tvx_Player(c, true));
        c->setPlayer(p.get());
        c->setPrivatePlayer(p->privatePlayer.get());
        const TransformRecord where{Quaternion{0, 0, 0, 1}, at};
        auto model = u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(soldier, &where, true));
        model->state()->position = at;
        model->state()->resetMotion();
        scene->addModel(model.get());
        if (!c->setModel(model.get())) return {};
        p->setScene(scene);
        p->state()->model = u_WeakPtr<qx_Model>(model.get());
        tvx_PrivatePlayer* pp = p->privatePlayer.get();
        const tvx_PackRange h{float(soldier->min_health), float(soldier->max_health)};
        const tvx_PackRange s{float(soldier->min_stamina), float(soldier->maxStamina)};
        pp->state()->setHealth(100, &h);
        pp->state()->setStamina(100, &s, 0);
        pp->setAmmo(0, kRifleAmmo, false);
        pp->setAmmo(1, kRocketAmmo, false);
        pp->giveWeapon(0, true);
        pp->giveWeapon(1, true);
        pp->selectWeapon(0);
        game.giveObject(p);
        // Aged by the server's world, never sent: the client has no
        // copies of the types.
        wire_Object_setNonSynchronized(model->object());
        game.giveObject(u_RefPtr<wire_Object>(model.get()));
        models.push_back(model);
        return p;
    }
    tvx_Scene* scene;
    tvx_ProjectileModelType* rocket = nullptr;
    tvx_PlayerModelType* soldier = nullptr;
    std::vector<u_RefPtr<wire_Object>> kept;
    std::vector<u_RefPtr<tvx_PlayerModel>> models;
};

}  // namespace

TEST(FirePeer, Server) {
    if (!pairPort()) GTEST_SKIP() << "runs only as the peer of FirePeers";
    LevelPacks packs("tvxfirelevel");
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
    Armoury armoury(scene);
    // The target, 300 in front (+y) of where the client's player stands (the
    // origin, where its controller's one command puts it), held in the air:
    // the hall has no floor.
    auto targetController = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("B", true));
    u_RefPtr<tvx_Player> target = armoury.arm(*game, targetController.get(), vec3{0, 300, 0});
    ASSERT_TRUE(target);
    targetController->gravity = 0;
    game->giveObject(u_RefPtr<wire_Object>(targetController.get()));
    PeerAddress at(kApp, "local", std::string("*:") + pairPort());
    ASSERT_TRUE(listenAt(*game, at));
    announceReady();
    ServedClients clients(*game, at);
    u_RefPtr<tvx_Player> shooter;
    tvx_PlayerController* held = nullptr;
    std::vector<int> healths;
    bool seen = false;
    const bool ended = framesUntil(gameFrame(*game), [&] {
        clients.accept();
        if (!clients.came()) return false;
        seen = seen || clients.connected();
        if (!shooter)
            for (tvx_PlayerController* c : game->objectsOf<tvx_PlayerController>())
                if (c != targetController.get() && (shooter = armoury.arm(*game, c, vec3{0, 0, 0}))) {
                    // Held still until its first shot is counted: that one is
                    // never fired.
                    c->setPausedFlag(true);
                    held = c;
                }
        if (held && held->requestedFireCount[0] != 0) {
            held->setPausedFlag(false);
            held = nullptr;
            // The client's sign to go on.
            shooter->privatePlayer->setAmmo(0, kRifleAmmo + 1, false);
        }
        const int health = int(std::lround(targetController->getHealth()));
        if (healths.empty() || healths.back() != health) healths.push_back(health);
        return seen && clients.allGone();
    });
    EXPECT_TRUE(ended);
    std::ostringstream told;
    for (int h : healths) told << h << " ";
    std::ofstream(std::string(pairFolder()) + "/server.txt") << told.str() << "\n";
    if (shooter) shooter->destroy();
    target->destroy();
    for (auto& m : armoury.models) m->destroy();
    game->close();
}

TEST(FirePeers, AClientsShotsHurtThePlayerInFrontAndSpendItsAmmunition) {
    ScratchFolder scratch("tvxfirepair");
    PeerProcess server("FirePeer.Server", scratch.path());
    ASSERT_TRUE(server.ready());

    auto game = makeGame(false);
    ASSERT_TRUE(game);
    PeerAddress at(kApp, "local", "localhost:" + server.port());
    PeerLink link(*game, at);
    // The game makes its controller itself once its link is up.
    game->settings().playername = "A";
    u_RefPtr<tvx_PlayerController> controller;
    int step = 0, wait = 0;
    std::vector<int32_t> rifle, rockets;
    auto mine = [&]() -> tvx_PrivatePlayer* {
        for (tvx_PrivatePlayer* p : game->objectsOf<tvx_PrivatePlayer>())
            if (p->controller.get() == controller.get()) return p;
        return nullptr;
    };
    // One shot at a time, each once the last one's ammunition came back.
    framesUntil(gameFrame(*game), [&] {
        if (!link.connected()) return false;
        if (!controller) controller = localController(*game);
        if (!controller) return false;
        tvx_PrivatePlayer* pp = mine();
        if (!pp) return false;
        const int32_t r = pp->getAmmo(0), k = pp->getAmmo(1);
        if (rifle.empty() || rifle.back() != r) rifle.push_back(r);
        if (rockets.empty() || rockets.back() != k) rockets.push_back(k);
        if (++wait < 30) return false;
        wait = 0;
        // The main version of the moment: the world makes new ones.
        tvx_PlayerControllerVersion* v = controller->state();
        switch (step) {
            case 0:  // a rifle shot while the server holds the player still
                if (r != kRifleAmmo) return false;
                v->changeFireCount0(uint8_t(v->fireCount0 + 1));
                break;
            case 1:  // once it lets go, a rifle shot from where the body is
                if (r != kRifleAmmo + 1) return false;
                v->changeFireCount0(uint8_t(v->fireCount0 + 1));
                break;
            case 2:  // a rifle shot claimed from 50 units above the body
                if (r != kRifleAmmo) return false;
                v->queue.eyePosition = vec3{0, 0, 50};
                v->changeFireCount0(uint8_t(v->fireCount0 + 1));
                break;
            case 3:  // the launcher
                if (r != kRifleAmmo - 1) return false;
                v->weaponSlot = 1;
                break;
            case 4:
                if (pp->state()->selectedSlot != 1) return false;
                v->changeFireCount0(uint8_t(v->fireCount0 + 1));
                break;
            default:
                return k == kRocketAmmo - 1 && ++step > 40;
        }
        ++step;
        return false;
    });
    if (controller) controller->destroy();
    link.leave(gameFrame(*game));
    game->close();
    EXPECT_EQ(server.wait(), 0);
    // The shot counted while the player was held never runs (the round the
    // server then gives is the only change); both later rifle shots hit for
    // 10 (the one claimed from above the body leaves from the body, else it
    // would pass over the target's head); the rocket is fired and spent, and
    // hits for 25.
    EXPECT_EQ(rifle, (std::vector<int32_t>{kRifleAmmo, kRifleAmmo + 1, kRifleAmmo, kRifleAmmo - 1}));
    EXPECT_EQ(rockets, (std::vector<int32_t>{kRocketAmmo, kRocketAmmo - 1}));
    EXPECT_EQ(readText(scratch.file("server.txt")), "100 90 80 55 \n");
}
