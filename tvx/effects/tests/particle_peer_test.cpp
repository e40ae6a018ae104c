// A particle-system type and an endless launcher between a server and a
// client over the local transport, each in a level scene of the framework:
// the type registers with the client's scene as it arrives (taking a
// reference to itself while it is made), the launcher keeps launching from
// it frame after frame, and the type stays alive as long as the client's
// world holds it, also once the scene has let it go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "platform/process.h"
#include "tests/support/child_tests.h"
#include "tvx/effects/effect_launcher.h"
#include "tvx/effects/particle_system.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/framework/qx_game.h"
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

// A game with the framework's factory and level scenes, without transports
// of the launcher's, display or sound.
class PeerGame : public qx_Game {
public:
    explicit PeerGame(bool server) {
        server_ = server;
        client_ = !server;
        constructed = wire_World_construct(world());
    }
    bool preConstruct() override { return wire_World::preConstruct(); }
    bool postConstruct() override { return wire_World::postConstruct(); }
    void preDestroy() override { wire_World::preDestroy(); }
    void postDestroy() override { wire_World::postDestroy(); }
    bool createDisplay(int, int, int) override { return true; }
    bool update() override { return wire_World::update(); }

    void commit() {
        wire_World_commitAddDel(world());
        wire_World_delDeadObjects(world());
    }
    template <class T>
    std::vector<T*> objectsOf() const {
        std::vector<T*> out;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (auto* o = dynamic_cast<T*>(getObject(i)); o && !o->isDead()) out.push_back(o);
        return out;
    }
    // Whether the world's table has the object, dead or alive.
    bool holds(wire_Object* object) const {
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (getObject(i) == object) return true;
        return false;
    }
    // Ends every object, the scene last, so the world can go.
    void finish() {
        std::vector<u_RefPtr<wire_Object>> all;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (wire_Object* o = getObject(i); o && !dynamic_cast<qx_Scene*>(o)) all.emplace_back(o);
        for (auto& o : all)
            if (!o->isDead()) o->destroy();
        all.clear();
        if (qx_Scene* scene = getScene()) scene->destroy();
        commit();
        wire_World_destroy(world());
    }

    bool constructed = false;
};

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
    const char* where = std::getenv("VORN_PARTICLE_PEER");
    if (!where) GTEST_SKIP() << "runs only as the peer of ParticleReplication";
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
    wire_World_setMaxConnections(game->world(), 1);
    wire_AddressRecord at = localAddress(kApp, std::string("*:") + where);
    ASSERT_TRUE(wire_World_listen(game->world(), &at));
    u_RefPtr<wire_Observer> observer;
    bool seen = false;
    runFrames(*game, 30.0, [&] {
        if (!observer) {
            observer = game->accept(at);
            if (observer) game->addObserver(observer.get());
        }
        if (observer && observer->getStatus() == kConnected) seen = true;
        return seen && observer && observer->getStatus() != kConnected;
    });
    EXPECT_TRUE(seen);
    observer.reset();
    scene.reset();
    game->finish();
}

TEST(ParticleReplication, AReceivedTypeFeedsItsLauncherAndIsFinalizedOnlyOnceTheWorldDropsIt) {
    std::string where = std::to_string(40000 + (plat::processId() + 7919) % 20000);
    setenv("VORN_PARTICLE_PEER", where.c_str(), 1);
    plat::Process server;
    std::string cmd = childTestCommand(std::string(VORN_BIN_DIR) + "/tvx_tests", "--gtest_filter=ParticlePeer.Server");
    ASSERT_EQ(plat::startProcess(cmd.c_str(), server), 0);
    unsetenv("VORN_PARTICLE_PEER");
    {
        auto game = u_RefPtr<PeerGame>::adopt(new PeerGame(false));
        ASSERT_TRUE(game->constructed);
        networkLocally(*game, kApp);
        wire_AddressRecord at = localAddress(kApp, "localhost:" + where);
        u_RefPtr<wire_Observer> observer;
        const bool launching = runFrames(*game, 20.0, [&] {
            if (!observer || (observer->getStatus() & 0x28000000)) {
                if (observer) game->delObserver(observer.get());
                observer = game->connect(at);
                if (!observer) return false;
                wire_Observer_useClientConnectionSequence(observer->observer());
                game->addObserver(observer.get());
            }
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
        wire_Observer_disconnect(observer->observer());
        runFrames(*game, 5.0, [&] { return !wire_World_hasObservers(game->world()); });
        observer.reset();
        game->finish();
    }
    EXPECT_EQ(plat::waitProcess(server), 0);
}
