// Effects that throw models or break one apart, between a server and a
// client over the local transport: the types arrive whole with their model
// types and particle rules; a spawn on the server reaches the client as a
// creation, from which the client makes a local effect with its models and
// particles, while the server makes neither effect nor model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/working_folder.h"
#include "tvx/effects/effect_fade.h"
#include "tvx/effects/joint_particle_effect.h"
#include "tvx/effects/mm_particle_effect.h"
#include "tvx/effects/particle_controllers.h"
#include "tvx/effects/vertex_particle_effect.h"
#include "tvx/effects/tests/model_particle_world.h"
#include "tvx/effects/tests/peer_game.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/framework/tests/peer_world.h"
#include "vorn2/geometry.h"
#include "vorn2/wire_world.h"

namespace {

constexpr const char* kApp = "tvxmodelfx";

const char* kTypes =
    "@ExpParticleSystem \"fly\" { init_wld_vel_min = \"0,0,10\" init_wld_vel_max = \"0,0,10\" }\n"
    "@MMParticleEffect \"debris\" { life_span = 10 particle_system = \"fly\" add_model = \"shard,3\" "
    "add_model = \"chunk\" fade_out = \"sqr\" cull_hidden_time = 4 }\n"
    "@JSMParticleEffect \"burst\" { life_span = 10 model = \"shard\" particle_system = \"fly\" "
    "psystem_advance = 0.5 }";
// The vertex kind has no description keyword: its type is made by hand.
const char* kDust = "life_span = 10 model = \"shard\" particle_system = \"fly\" start_model_pos = 1";

}  // namespace

// The server of the pair: the scene, the model types of the folders and the
// effect types; while a client is connected it spawns the effects, batched;
// it ends when the client leaves.
TEST(ModelParticlePeer, Server) {
    const char* shard = std::getenv("VORN_MODEL_PARTICLE_SHARD");
    const char* chunk = std::getenv("VORN_MODEL_PARTICLE_CHUNK");
    if (!peerPort() || !shard || !chunk) GTEST_SKIP() << "runs only as the peer of ModelParticleReplication";
    auto game = u_RefPtr<PeerGame>::adopt(new PeerGame(true));
    ASSERT_TRUE(game->constructed);
    networkLocally(*game, kApp);
    {
        auto scene = u_RefPtr<qx_Scene>::adopt(new qx_Scene(game.get(), "effects", true));
        game->giveObject(u_RefPtr<wire_Object>(scene.get()));
        for (const auto& [name, path] : {std::pair{"shard", shard}, std::pair{"chunk", chunk}}) {
            auto* type = new qx_CharacterModelType(name, scene.get(), true);
            game->giveObject(u_RefPtr<wire_Object>(type));
            const std::string block = std::string("filename = \"") + path + "\"";
            GodFileReader().readBuffer(type, block.data(), int32_t(block.size()));
        }
        wire_World_commitAddDel(game->world());
        ModelEffectRoot root(game.get(), scene.get());
        GodFileReader().readBuffer(&root, kTypes, int32_t(std::strlen(kTypes)));
        auto* dust = new qx_VSModelPSystemType("dust", scene.get(), nullptr, true);
        game->giveObject(u_RefPtr<wire_Object>(dust));
        scene->registerEffectType(dust);
        GodFileReader().readBuffer(dust, kDust, int32_t(std::strlen(kDust)));
        wire_World_commitAddDel(game->world());
        for (const auto& [name, type] : scene->effectTypes())
            if (auto* t = dynamic_cast<qx_EffectType*>(type.get())) t->resolveReferences();
        std::vector<qx_EffectType*> kinds;
        for (const char* name : {"debris", "burst", "dust"}) {
            kinds.push_back(dynamic_cast<qx_EffectType*>(scene->getEffectType(name)));
            ASSERT_NE(kinds.back(), nullptr) << name;
        }
        wire_AddressRecord at;
        ASSERT_TRUE(listenForOne(*game, kApp, at));
        u_RefPtr<wire_Observer> observer;
        int connectedFrames = 0;
        EXPECT_TRUE(serveOneClient(*game, at, observer, [&] {
            if (++connectedFrames % 10 == 5) {
                const JointPose pose(Quaternion{0, 0, 0, 1}, vec3{8, 16, 24}, 0, 0, 0);
                for (qx_EffectType* kind : kinds) {
                    EXPECT_EQ(kind->spawnAt(pose, true, nullptr, false), nullptr);
                    kind->flushSpawnRequests();
                }
            }
            // Neither the effect nor its models exist here.
            EXPECT_TRUE(game->objectsOf<qx_Effect>().empty());
            EXPECT_TRUE(game->objectsOf<qx_Model>().empty());
        }));
        observer.reset();
    }
    game->finish();
}

TEST(ModelParticleReplication, TypesArriveWithTheirModelsAndEachClientThrowsItsOwn) {
    ScratchFolder scratch("modelpeer");
    // The game folder, inside which the files a peer names are opened;
    // the server test starts in it too.
    InFolder in(scratch.path());
    auto build = [&](const std::string& name, const std::string& description) {
        const std::string text = scratch.file(name + ".txt"), path = scratch.file(name);
        std::ofstream(text) << description;
        EXPECT_EQ(runLevelbuild(text, path), 0);
        return path;
    };
    const std::string shard = build("shard", std::string(kFiveJoints) + kFourPoints), chunk = build("chunk", kFiveJoints);
    PeerServer server("ModelParticlePeer.Server",
                      {{"VORN_MODEL_PARTICLE_SHARD", shard}, {"VORN_MODEL_PARTICLE_CHUNK", chunk}});
    ASSERT_TRUE(server.started());
    qx_CharacterModelType::unloadCharacterMeshes();
    {
        auto game = u_RefPtr<PeerGame>::adopt(new PeerGame(false));
        ASSERT_TRUE(game->constructed);
        networkLocally(*game, kApp);
        u_RefPtr<wire_Observer> observer;
        qx_MMParticleEffect* thrown = nullptr;
        qx_JSModelPSystem* burst = nullptr;
        qx_VSModelPSystem* dust = nullptr;
        const bool arrived = joinUntil(*game, kApp, server.port(), observer, [&] {
            auto thrownOnes = game->objectsOf<qx_MMParticleEffect>();
            auto bursts = game->objectsOf<qx_JSModelPSystem>();
            auto dusts = game->objectsOf<qx_VSModelPSystem>();
            thrown = thrownOnes.empty() ? nullptr : thrownOnes.front();
            burst = bursts.empty() ? nullptr : bursts.front();
            dust = dusts.empty() ? nullptr : dusts.front();
            return thrown && burst && dust;
        });
        ASSERT_TRUE(arrived);
        // The type as the server read it, with the client's model types.
        auto* type = dynamic_cast<qx_MMParticleEffectType*>(thrown->type());
        ASSERT_NE(type, nullptr);
        EXPECT_TRUE(wire_Object_isRemote(type->object()));
        ASSERT_NE(type->particleSystemType(), nullptr);
        EXPECT_TRUE(wire_Object_isRemote(type->particleSystemType()->object()));
        ASSERT_EQ(type->modelTypes().size(), 2u);
        EXPECT_EQ(type->modelTypes()[0]->name(), "shard");
        EXPECT_EQ(type->modelTypes()[1]->name(), "chunk");
        EXPECT_TRUE(wire_Object_isRemote(type->modelTypes()[0]->object()));
        EXPECT_EQ(type->modelCounts(), (std::vector<int32_t>{3, 1}));
        EXPECT_EQ(type->fadeFunction(), kFadeSquare);
        EXPECT_EQ(type->cullHiddenTime(), 4000);
        // The effect is the client's own, and so are its models.
        EXPECT_FALSE(wire_Object_isRemote(thrown->object()));
        EXPECT_TRUE(wire_Object_isNonSynchronized(thrown->object()));
        ASSERT_EQ(thrown->entries().size(), 4u);
        ASSERT_NE(thrown->particleSystem(), nullptr);
        EXPECT_EQ(thrown->particleSystem()->capacity(), 4);
        for (size_t i = 0; i < 4; ++i) {
            const auto& entry = thrown->entries()[i];
            ASSERT_FALSE(entry.model.isDead());
            EXPECT_EQ(entry.model->modelType(), type->modelTypes()[i < 3 ? 0 : 1].get());
            EXPECT_FALSE(wire_Object_isRemote(entry.model->object()));
            EXPECT_TRUE(wire_Object_isNonSynchronized(entry.model->object()));
            EXPECT_EQ(entry.model->mesh() != nullptr, i < 3);
            EXPECT_EQ(entry.model->getFrame().position.x, 8.0f);
        }
        // The joints of the client's model ride their particles, which have
        // flown for the type's advance already.
        auto* burstType = dynamic_cast<qx_JSModelPSystemType*>(burst->type());
        ASSERT_NE(burstType, nullptr);
        EXPECT_FLOAT_EQ(burstType->systemAdvance(), 0.5f);
        ASSERT_NE(burst->model(), nullptr);
        EXPECT_EQ(burst->model()->modelType(), type->modelTypes()[0].get());
        EXPECT_FALSE(wire_Object_isRemote(burst->model()->object()));
        ASSERT_NE(burst->particleSystem(), nullptr);
        EXPECT_EQ(burst->particleSystem()->capacity(), 4);
        ASSERT_NE(burst->particleController(), nullptr);
        EXPECT_TRUE(wire_Object_isNonSynchronized(burst->particleController()->object()));
        EXPECT_GE(burst->particleSystem()->particleAt(0)->position.z, 24.0f + 5.0f - 1e-3f);
        // The mesh's points ride theirs.
        auto* dustType = dynamic_cast<qx_VSModelPSystemType*>(dust->type());
        ASSERT_NE(dustType, nullptr);
        EXPECT_TRUE(dustType->hasFlag(qx_EffectType::kStartModelPos));
        EXPECT_EQ(dustType->particleSystemType(), type->particleSystemType());
        ASSERT_NE(dust->model(), nullptr);
        ASSERT_NE(dust->particleSystem(), nullptr);
        EXPECT_EQ(dust->particleSystem()->capacity(), 4);
        EXPECT_FALSE(v_Mesh_isEnabled(dust->model()->mesh(), 1));
        leave(*game, observer.get());
        observer.reset();
        game->finish();
    }
    qx_CharacterModelType::unloadCharacterMeshes();
    EXPECT_EQ(server.wait(), 0);
}
