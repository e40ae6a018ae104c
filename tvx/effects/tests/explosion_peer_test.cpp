// Model effects and explosions between a server and a client over the local
// transport: the types arrive with their fields and their model type; a
// direct spawn on the server arrives as a replicated effect, for which the
// client makes its own local model and grows it, while the server makes
// none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/runtime/shared/god_reader.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/effects/explosion.h"
#include "tvx/effects/tests/blob_model_world.h"
#include "tvx/effects/tests/peer_game.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/framework/tests/peer_world.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

using namespace modeltest;

namespace {

constexpr const char* kApp = "tvxexplosion";

const char* kTypes =
    "@ExplosionEffect \"boom\" { model = \"blob\" life_span = -1 max_size = 300 growth_factor = 2.5 "
    "explosion_scale = 1.5 min_scale = 0.25 pulse_lumpiness = 1 }\n"
    "@ModelEffect \"body\" { model = \"blob\" life_span = -1 fade_out = \"sqr\" flicker_time = 0.5 }";

const JointPose kAt(Quaternion{0, 0, 0, 1}, vec3{4, 5, 6}, 0, 0, 0);

template <class T>
T* first(const PeerGame& game) {
    std::vector<T*> found = game.objectsOf<T>();
    return found.empty() ? nullptr : found.front();
}

}  // namespace

// The server of the pair: a level scene with the type "blob" and the effect
// types; once a client is connected it spawns an explosion and a model
// effect, both endless and so sent as replicated effects. It ends when the
// client leaves.
TEST(ExplosionPeer, Server) {
    const char* folder = std::getenv("VORN_EXPLOSION_FOLDER");
    if (!peerPort() || !folder) GTEST_SKIP() << "runs only as the peer of ExplosionReplication";
    Tools::init();
    auto game = u_RefPtr<PeerGame>::adopt(new PeerGame(true));
    ASSERT_TRUE(game->constructed);
    networkLocally(*game, kApp);
    wire_AddressRecord at;
    ASSERT_TRUE(listenForOne(*game, kApp, at));
    auto scene = u_RefPtr<qx_Scene>::adopt(new qx_Scene(game.get(), "level", true));
    game->giveObject(u_RefPtr<wire_Object>(scene.get()));
    game->commit();
    auto blob = u_RefPtr<qx_CharacterModelType>(new qx_CharacterModelType("blob", scene.get(), true));
    const std::string block = std::string("filename = \"") + folder + "\"";
    GodFileReader().readBuffer(blob.get(), block.data(), int32_t(block.size()));
    game->giveObject(u_RefPtr<wire_Object>(blob.get()));
    GodFileReader().readBuffer(game.get(), kTypes, int32_t(std::strlen(kTypes)));
    game->commit();
    game->resolveTypeLinks();
    u_RefPtr<wire_Observer> observer;
    int connectedFrames = 0;
    u_WeakPtr<qx_Effect> boom, body;
    EXPECT_TRUE(serveOneClient(*game, at, observer, [&] {
        if (++connectedFrames == 5) {
            auto* x = dynamic_cast<qx_EffectType*>(scene->getEffectType("boom"));
            auto* m = dynamic_cast<qx_EffectType*>(scene->getEffectType("body"));
            EXPECT_TRUE(x && m);
            if (x && m) {
                boom = u_WeakPtr<qx_Effect>(x->spawnAt(kAt, true, nullptr, false));
                body = u_WeakPtr<qx_Effect>(m->spawnAt(kAt, true, nullptr, false));
            }
            EXPECT_NE(dynamic_cast<qx_Explosion*>(boom.get()), nullptr);
            EXPECT_NE(dynamic_cast<qx_ModelEffect*>(body.get()), nullptr);
        }
        // The server keeps only the lives: no model, no shape.
        for (auto* e : {boom.get(), body.get()}) {
            if (auto* me = dynamic_cast<qx_ModelEffect*>(e)) {
                EXPECT_EQ(me->model(), nullptr);
            }
        }
    }));
    EXPECT_FALSE(boom.isDead());
    blob.reset();
    scene.reset();
    game->finish();
}

TEST(ExplosionReplication, TypesAndEffectsArriveAndTheClientGrowsItsOwnModel) {
    ScratchFolder scratch("explosion_peer");
    // The game folder, inside which the files a peer names are opened;
    // the server test starts in it too.
    InFolder in(scratch.path());
    const std::string text = scratch.file("blob.txt"), path = scratch.file("blob");
    std::ofstream(text) << blobFolder();
    ASSERT_EQ(runLevelbuild(text, path), 0);
    PeerServer server("ExplosionPeer.Server", {{"VORN_EXPLOSION_FOLDER", path}});
    ASSERT_TRUE(server.started());
    {
        Tools::init();
        auto game = u_RefPtr<PeerGame>::adopt(new PeerGame(false));
        ASSERT_TRUE(game->constructed);
        networkLocally(*game, kApp);
        u_RefPtr<wire_Observer> observer;
        qx_Explosion* boom = nullptr;
        qx_ModelEffect* body = nullptr;
        // Until the explosion has grown to its target: 1.5 / 2.5 s of its
        // frames.
        const bool grown = joinUntil(*game, kApp, server.port(), observer, [&] {
            boom = first<qx_Explosion>(*game);
            body = nullptr;
            for (qx_ModelEffect* e : game->objectsOf<qx_ModelEffect>())
                if (!dynamic_cast<qx_Explosion*>(e)) body = e;
            if (!boom || !body || boom->scales().size() != 4) return false;
            for (float s : boom->scales())
                if (std::fabs(s - 1.5f) > 1e-5f) return false;
            return true;
        });
        ASSERT_TRUE(grown) << (boom ? "explosion" : "no explosion") << " " << (body ? "model effect" : "no model effect")
                           << " " << (boom && boom->model() ? "model" : "no model") << " "
                           << (boom ? boom->scales().size() : 0) << " scales, " << game->objectsOf<qx_EffectType>().size()
                           << " types, " << game->objectsOf<qx_Scene>().size() << " scenes, "
                           << game->objectsOf<qx_CharacterModelType>().size() << " model types";
        auto* boomType = dynamic_cast<qx_ExplosionType*>(boom->type());
        ASSERT_NE(boomType, nullptr);
        EXPECT_TRUE(wire_Object_isRemote(boomType->object()));
        EXPECT_EQ(boomType->maxSize(), 300);
        EXPECT_EQ(boomType->growthFactor(), 2500);
        EXPECT_EQ(boomType->explosionScale(), 1500);
        EXPECT_EQ(boomType->minScale(), 250);
        EXPECT_EQ(boomType->pulseLumpiness(), 1000);
        auto* blob = first<qx_CharacterModelType>(*game);
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(boomType->resolveModelType(), blob);
        // The effects are the server's; their models are this machine's own.
        EXPECT_TRUE(wire_Object_isRemote(boom->object()));
        ASSERT_NE(boom->model(), nullptr);
        EXPECT_FALSE(wire_Object_isRemote(boom->model()->object()));
        EXPECT_FALSE(boom->model()->isSynchronized());
        EXPECT_EQ(boom->model()->getFrame().position.z, 6.0f);
        const std::vector<float> points = pointsOf(boom->model()->mesh());
        ASSERT_EQ(points.size(), 16u);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(points[size_t(4 * i + 2)], kShape[i][2] * 1.5f, 1e-4) << i;
        auto* bodyType = dynamic_cast<qx_ModelEffectType*>(body->type());
        ASSERT_NE(bodyType, nullptr);
        EXPECT_EQ(bodyType->fadeFunction(), kFadeSquare);
        EXPECT_EQ(bodyType->flickerTime(), 500);
        ASSERT_NE(body->model(), nullptr);
        EXPECT_EQ(body->flickerTimer() > 0, true);
        leave(*game, observer.get());
        game->finish();
    }
    qx_CharacterModelType::unloadCharacterMeshes();
    EXPECT_EQ(server.wait(), 0);
}
