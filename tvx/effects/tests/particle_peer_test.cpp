// A particle-system type and an endless launcher between a server and a
// client over the local transport, each in a level scene of the framework:
// the type registers with the client's scene as it arrives (taking a
// reference to itself while it is made), the launcher keeps launching from
// it frame after frame, and the type stays alive as long as the client's
// world holds it, also once the scene has let it go.
#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/effects/effect_launcher.h"
#include "tvx/effects/particle_system.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/effects/tests/peer_game.h"
#include "tvx/framework/tests/peer_world.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/wire_world.h"

namespace {

constexpr const char* kApp = "tvxparticles";
// Frames the client goes on with the launcher, once it has launched.
constexpr int kAgedFrames = 150;

const char* kTypes =
    "@ExpParticleSystem \"sparks\" { duration = \"0.3\" }\n"
    "@EffectLauncher \"fountain\" { life_span = -1 particle_system = \"sparks\" num_particles = 2 "
    "new_particle_time = 0.05 effect = \"pop\" }\n"
    "@Effect \"pop\" { life_span = 0.1 }\n";

qx_EffectLauncher* remoteLauncher(PeerGame& game) {
    for (qx_EffectLauncher* l : game.objectsOf<qx_EffectLauncher>())
        if (wire_Object_isRemote(l->object())) return l;
    return nullptr;
}

}  // namespace

// The server of the pair: the scene, the types read from their description
// into it and one endless launcher spawned at the start; it ends when the
// client leaves.
TEST(ParticlePeer, Server) {
    if (!peerPort()) GTEST_SKIP() << "runs only as the peer of ParticleReplication";
    auto game = u_RefPtr<PeerGame>::adopt(new PeerGame(true));
    ASSERT_TRUE(game->constructed);
    networkLocally(*game, kApp);
    u_RefPtr<qx_Scene> scene = game->createScene("peer");
    ASSERT_TRUE(scene);
    game->giveObject(u_RefPtr<wire_Object>(scene.get()));
    game->commit();
    ASSERT_EQ(game->getScene(), scene.get());
    GodFileReader reader;
    reader.readBuffer(game.get(), kTypes, int32_t(std::char_traits<char>::length(kTypes)));
    game->commit();
    game->resolveTypeLinks();
    auto* fountain = dynamic_cast<qx_EffectLauncherType*>(scene->getEffectType("fountain"));
    ASSERT_NE(fountain, nullptr);
    ASSERT_NE(fountain->particleSystemType(), nullptr);
    // At the start, before any client: the client meets it with the types.
    const JointPose pose(Quaternion{0, 0, 0, 1}, vec3{0, 0, 100}, 0, 0, 0);
    EXPECT_NE(fountain->spawnAt(pose, true, nullptr, false), nullptr);
    game->commit();
    wire_AddressRecord at;
    ASSERT_TRUE(listenForOne(*game, kApp, at));
    u_RefPtr<wire_Observer> observer;
    EXPECT_TRUE(serveOneClient(*game, at, observer, [] {}));
    observer.reset();
    scene.reset();
    game->finish();
}

TEST(ParticleReplication, AReceivedTypeFeedsItsLauncherAndIsFinalizedOnlyOnceTheWorldDropsIt) {
    PeerServer server("ParticlePeer.Server");
    ASSERT_TRUE(server.started());
    {
        auto game = u_RefPtr<PeerGame>::adopt(new PeerGame(false));
        ASSERT_TRUE(game->constructed);
        networkLocally(*game, kApp);
        u_RefPtr<wire_Observer> observer;
        const bool launching = joinUntil(*game, kApp, server.port(), observer, [&] {
            qx_EffectLauncher* l = remoteLauncher(*game);
            return l && l->particleSystem();
        });
        ASSERT_TRUE(launching);
        qx_Scene* scene = game->getScene();
        ASSERT_NE(scene, nullptr);
        auto* sparks = dynamic_cast<qx_ExpParticleSystemType*>(scene->getParticleSystemType("sparks"));
        ASSERT_NE(sparks, nullptr);
        EXPECT_TRUE(wire_Object_isRemote(sparks->object()));
        // The launcher goes on launching from the received type.
        for (int i = 0; i < kAgedFrames; ++i) pacedFrame(*game);
        qx_EffectLauncher* l = remoteLauncher(*game);
        ASSERT_NE(l, nullptr);
        ASSERT_NE(l->particleSystem(), nullptr);
        EXPECT_EQ(l->particleSystem()->getType(), sparks);
        EXPECT_FALSE(sparks->isDead());
        // The client's level ends while the server's objects are still its
        // world's: the scene destroys its types and lets go of them, and the
        // type is finalized only once the world has dropped it too.
        u_WeakPtr<qx_ExpParticleSystemType> watch(sparks);
        scene->destroy();
        ASSERT_TRUE(game->holds(sparks));
        EXPECT_STREQ(u_Refcount_stateName(sparks->engine), "live");
        for (int i = 0; i < 20 && game->holds(sparks); ++i) pacedFrame(*game);
        EXPECT_FALSE(game->holds(sparks));
        EXPECT_STREQ(u_Refcount_stateName(sparks->engine), "undead");
        watch.reset();
        leave(*game, observer.get());
        observer.reset();
        game->finish();
    }
    EXPECT_EQ(server.wait(), 0);
}
