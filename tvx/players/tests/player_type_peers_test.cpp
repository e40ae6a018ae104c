// A server process that loaded its player types and a client over UDP: the
// client builds each type from its creation data, then reads the type's own
// file again for its acts (which "inherit" takes where it stands, so that an
// act's index names the same act on both sides), its look-track joints and
// twitch animations, and skips what only a server builds; the armour types
// take the server's places in the client's table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/game_peers.h"
#include "tests/support/working_folder.h"
#include "tvx/combat/types/armour_model_type.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tests/message_doubles.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/tests/level_pack_builder.h"

using namespace game_peers;

namespace {

constexpr const char* kApp = "tvxptypes";

// The acts of a type by their combined index.
std::string actNames(tvx_PlayerModelType* t) {
    std::string out;
    for (int32_t i = 0; tvx_PlayerAct* a = t->getAct(i); ++i) out += a->name + " ";
    return out;
}

}  // namespace

TEST(PlayerTypePeer, Server) {
    if (!pairPort()) GTEST_SKIP() << "runs only as the peer of PlayerTypePeers";
    InFolder in(pairFolder());
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    tvx_Game* game = tvx_Game::get();
    ASSERT_TRUE(game->loadGameData("keep"));
    auto* scene = dynamic_cast<tvx_Scene*>(game->getScene());
    ASSERT_NE(scene, nullptr);
    {
        std::ofstream out(std::string(pairFolder()) + "/server.txt");
        for (const char* name : {"Base", "Heir"})
            if (auto* t = dynamic_cast<tvx_PlayerModelType*>(scene->findModelType(name)))
                out << name << ": " << actNames(t) << "| " << t->damageMaps.size() << "\n";
        for (int32_t i = 0; i < scene->armourTableSize(); ++i)
            if (auto* a = dynamic_cast<tvx_ArmourModelType*>(scene->getArmourType(i))) out << i << " " << a->name() << "\n";
    }
    wire_World_initNetworkTransports(game->world(), kApp, "udp");
    PeerAddress at(kApp, "udp", std::string("*:") + pairPort());
    ASSERT_TRUE(listenAt(*game, at));
    announceReady();
    ServedClients clients(*game, at);
    bool seen = false;
    framesUntil(rules_run, [&] {
        clients.accept();
        seen = seen || clients.connected();
        return seen && clients.allGone();
    });
    EXPECT_TRUE(seen);
    rules_uninit();
}

TEST(PlayerTypePeers, AClientReadsItsTypesFileForTheActsAndTakesTheRestFromItsServer) {
    LevelPacks packs{"tvxptypes"};
    ASSERT_TRUE(packs.build("keep", "scene name Keep\n"));
    const std::string folder = packs.scratch.path();
    auto write = [&](const std::string& name, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(folder + "/" + name).parent_path());
        std::ofstream(folder + "/" + name) << text;
    };
    write("weapons.god", "@Weapon \"Pistol\" { zoom_mag = 2 }\n");
    write("armour.god", "@Armour \"Vest\" { location = \"body\" }\n@Armour \"Helmet\" { location = \"head\" }\n");
    write("models/players/base.god",
          "@Player \"Base\" {\n walk_speed = 120\n @PlayerAct \"a1\" { }\n @PainAct \"p1\" { }\n"
          " @DeathAct \"d1\" { }\n}\n");
    // The act before "inherit" goes on both sides; the damage map and the
    // loadout are the server's alone.
    write("models/players/heir.god",
          "@Player \"Heir\" {\n @PlayerAct \"before\" { }\n inherit(\"Base\")\n run_speed = 333\n"
          " twitch_anims = \"t1,t2\"\n @PlayerAct \"a2\" { }\n @DeathAct \"d2\" { }\n"
          " @LookTrackJoint \"look\" { joint = \"Root\" angles = \"(10,20)\" }\n"
          " @DamageMap \"m\" { }\n @Spawn \"default\" { default_weapon = \"Pistol\" }\n"
          " @Weapon \"Pistol\" { zoom_mag = 3 }\n weapon_slot = \"1,Pistol\"\n allowable_armour = \"Helmet\"\n}\n");
    PeerProcess server("PlayerTypePeer.Server", folder);
    ASSERT_TRUE(server.ready());
    std::ostringstream client;
    bool arrived = false;
    {
        InFolder in(folder);
        auto game = networked(new MessageGame(false), kApp, "udp");
        ASSERT_TRUE(game);
        PeerAddress at(kApp, "udp", "127.0.0.1:" + server.port());
        PeerLink link(*game, at);
        auto find = [&](const char* name) -> tvx_PlayerModelType* {
            for (tvx_PlayerModelType* t : game->objectsOf<tvx_PlayerModelType>())
                if (t->name() == name) return t;
            return nullptr;
        };
        framesUntil(gameFrame(*game), [&] {
            link.connected();
            tvx_PlayerModelType *base = find("Base"), *heir = find("Heir");
            // Complete once each has read its file.
            if (base && heir && !base->playerActs.empty() && !heir->playerActs.empty() &&
                game->objectsOf<tvx_ArmourModelType>().size() == 2) {
                arrived = true;
                EXPECT_TRUE(wire_Object_isRemote(heir->object()));
                EXPECT_EQ(heir->inherited(), base);
                EXPECT_EQ(heir->run_speed, 333);
                EXPECT_EQ(heir->walk_speed, 120);
                EXPECT_EQ(heir->twitch_anims, (std::vector<std::string>{"t1", "t2"}));
                EXPECT_EQ(heir->lookTrackJoints.size(), 1u);
                if (!heir->lookTrackJoints.empty()) {
                    EXPECT_EQ(heir->lookTrackJoints[0].angles.size(), 1u);
                }
                EXPECT_TRUE(heir->spawnInfos.empty());
                tvx_WeaponModelType* own = heir->getWeaponType(1);
                EXPECT_NE(own, nullptr);
                if (own) {
                    EXPECT_EQ(own->name(), "Heir_Pistol");
                    EXPECT_EQ(own->zoom_mag, 300);
                }
                EXPECT_EQ(heir->allowedArmour.size(), 1u);
                for (const char* name : {"Base", "Heir"})
                    client << name << ": " << actNames(find(name)) << "| " << find(name)->damageMaps.size() << "\n";
                auto* scene = dynamic_cast<tvx_Scene*>(heir->owner());
                for (int32_t i = 0; scene && i < scene->armourTableSize(); ++i)
                    if (auto* a = dynamic_cast<tvx_ArmourModelType*>(scene->getArmourType(i)))
                        client << i << " " << a->name() << "\n";
                return true;
            }
            return false;
        });
        link.leave(gameFrame(*game));
        game->close();
    }
    EXPECT_EQ(server.wait(), 0);
    ASSERT_TRUE(arrived);
    std::ifstream in(folder + "/server.txt");
    std::stringstream served;
    served << in.rdbuf();
    // The same acts in the same order, the damage map on the server alone,
    // the armour at the same places.
    EXPECT_EQ(served.str(), "Base: a1 p1 d1 | 0\nHeir: a1 a2 p1 d1 d2 | 1\n0 Vest\n1 Helmet\n");
    std::string expected = served.str();
    expected.replace(expected.find("| 1"), 3, "| 0");
    EXPECT_EQ(client.str(), expected);
}
