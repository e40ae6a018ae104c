// Model particle effects through a whole saved game: a client's world with
// its scene, model types, effects, models and particle systems written to
// the saved game's file and read back into a fresh game, where each effect
// takes its particle system back by serial, thrown models their models and
// particles, and every model effect its model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/files.h"
#include "tvx/effects/explosion.h"
#include "tvx/effects/joint_particle_effect.h"
#include "tvx/effects/mm_particle_effect.h"
#include "tvx/effects/tests/model_particle_world.h"
#include "tvx/effects/tests/peer_game.h"
#include "tvx/effects/vertex_particle_effect.h"
#include "tvx/framework/tests/bare_game.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/models/typed_joint.h"
#include "vorn2/geometry.h"
#include "vorn2/wire_object.h"

namespace {

// A client game with the framework's own factory.
class SavingGame : public PeerGame {
public:
    SavingGame() : PeerGame(false) {}

    // The first living object of the class or, when exact, of the class
    // itself and none derived from it.
    template <class T>
    T* first(bool exact = false) const {
        for (T* o : objectsOf<T>())
            if (!exact || typeid(*o) == typeid(T)) return o;
        return nullptr;
    }
};

const char* kTypes =
    "@ExpParticleSystem \"fly\" { init_wld_vel_min = \"-5,-5,10\" init_wld_vel_max = \"5,5,20\" }\n"
    "@MMParticleEffect \"debris\" { life_span = -1 particle_system = \"fly\" add_model = \"shard,2\" }\n"
    "@JSMParticleEffect \"burst\" { life_span = -1 model = \"shard\" particle_system = \"fly\" }\n"
    "@ModelEffect \"plain\" { life_span = -1 model = \"shard\" }\n"
    "@ExplosionEffect \"blast\" { life_span = 5 model = \"shard\" max_size = 10 }";
const char* kDust = "life_span = -1 model = \"shard\" particle_system = \"fly\"";

// A saving game with its level scene, the "shard" model type read from the
// folder the content tool built in the scratch folder, the effect types
// described and the "dust" effect type, each type's references resolved.
struct ShardScene {
    ShardScene(const ScratchFolder& scratch, const char* types) {
        const std::string text = scratch.file("shard.txt"), folder = scratch.file("shard.mf");
        std::ofstream(text) << kFiveJoints << kFourPoints;
        built = runLevelbuild(text, folder) == 0;
        qx_CharacterModelType::unloadCharacterMeshes();
        if (!built || !game->constructed) return;
        scene = u_RefPtr<qx_Scene>::adopt(new qx_Scene(game.get(), "effects", true));
        game->giveObject(u_RefPtr<wire_Object>(scene.get()));
        shard = new qx_CharacterModelType("shard", scene.get(), true);
        game->giveObject(u_RefPtr<wire_Object>(shard));
        const std::string block = "filename = \"" + folder + "\"";
        GodFileReader().readBuffer(shard, block.data(), int32_t(block.size()));
        wire_World_commitAddDel(game->world());
        ModelEffectRoot root(game.get(), scene.get());
        GodFileReader().readBuffer(&root, types, int32_t(std::strlen(types)));
        dust = new qx_VSModelPSystemType("dust", scene.get(), nullptr, true);
        game->giveObject(u_RefPtr<wire_Object>(dust));
        scene->registerEffectType(dust);
        GodFileReader().readBuffer(dust, kDust, int32_t(std::strlen(kDust)));
        wire_World_commitAddDel(game->world());
        for (const auto& [name, type] : scene->effectTypes())
            if (auto* t = dynamic_cast<qx_EffectType*>(type.get())) t->resolveReferences();
    }
    u_RefPtr<SavingGame> game = u_RefPtr<SavingGame>::adopt(new SavingGame);
    bool built = false;
    u_RefPtr<qx_Scene> scene;
    qx_CharacterModelType* shard = nullptr;
    qx_VSModelPSystemType* dust = nullptr;
};

// A fresh game that loaded the file as the game loads: under the load
// operation, which keeps loaded effects from starting again. Null when the
// game was not constructed or the load failed.
u_RefPtr<SavingGame> loadedGame(const char* name) {
    qx_CharacterModelType::unloadCharacterMeshes();
    auto game = u_RefPtr<SavingGame>::adopt(new SavingGame);
    if (!game->constructed) return {};
    game->startLoad(name, 0, 0);
    const bool loaded = game->loadGame(name);
    game->endOperation();
    return loaded ? game : u_RefPtr<SavingGame>();
}

}  // namespace

TEST(ModelParticleSaves, EffectsTakeTheirSystemsAndParticlesBack) {
    ScratchFolder scratch("modelsaves");
    InFolder here(scratch.path());
    vec3 thrownAt{}, burstAt{};
    {
        ShardScene world(scratch, kTypes);
        ASSERT_TRUE(world.built);
        const auto& game = world.game;
        ASSERT_TRUE(game->constructed);
        const auto& scene = world.scene;
        const JointPose at(Quaternion{0, 0, 0, 1}, vec3{10, 20, 30}, 0, 0, 0);
        std::vector<qx_Effect*> effects;
        for (const char* name : {"debris", "burst", "dust", "plain", "blast"}) {
            qx_Effect* e = dynamic_cast<qx_EffectType*>(scene->getEffectType(name))->newEffect(at, nullptr, -1);
            auto held = u_RefPtr<qx_Effect>::adopt(e);
            game->giveObject(u_RefPtr<wire_Object>(e));
            effects.push_back(e);
        }
        wire_World_commitAddDel(game->world());
        for (qx_Effect* e : effects) {
            ASSERT_TRUE(e->hasStarted()) << e->getTypeName();
            e->ageTo(e->lastTime() + u_Time(std::llround(0.5 * gameClock().ticksPerSecond)));
        }
        thrownAt = game->first<qx_MMParticleEffect>()->entries()[0].particle->position;
        burstAt = game->first<qx_JSModelPSystem>()->particleSystem()->particleAt(0)->position;
        ASSERT_TRUE(game->saveGame("scatter.sav"));
        game->finish();
    }
    auto game = loadedGame("scatter.sav");
    ASSERT_TRUE(game);
    auto* thrown = game->first<qx_MMParticleEffect>();
    auto* burst = game->first<qx_JSModelPSystem>();
    auto* dust = game->first<qx_VSModelPSystem>();
    ASSERT_TRUE(thrown && burst && dust);
    // Each effect holds the system saved with it.
    ASSERT_NE(thrown->particleSystem(), nullptr);
    ASSERT_EQ(thrown->entries().size(), 2u);
    ASSERT_NE(thrown->entries()[0].particle, nullptr);
    EXPECT_EQ(thrown->entries()[0].particle->owner, thrown->particleSystem());
    EXPECT_EQ(thrown->entries()[0].particle->position, thrownAt);
    EXPECT_FALSE(thrown->entries()[0].model.isDead());
    ASSERT_NE(burst->particleSystem(), nullptr);
    EXPECT_EQ(burst->particleSystem()->particleAt(0)->position, burstAt);
    ASSERT_NE(dust->particleSystem(), nullptr);
    EXPECT_EQ(dust->particleSystem()->capacity(), 4);
    // Every model effect has its model back, though models are saved after
    // the effects that made them.
    auto* plain = game->first<qx_ModelEffect>(true);
    auto* blast = game->first<qx_Explosion>();
    ASSERT_TRUE(plain && blast);
    for (qx_ModelEffect* e : std::initializer_list<qx_ModelEffect*>{plain, blast, burst, dust})
        EXPECT_NE(e->model(), nullptr) << e->getTypeName();
    game->finish();
    qx_CharacterModelType::unloadCharacterMeshes();
}

namespace {

std::vector<float> pointsOf(qx_Model* model) {
    std::int32_t count = 0;
    float* points = nullptr;
    if (!model || !model->mesh() || !v_Mesh_getPointList(model->mesh(), &count, &points) || !points || count < 0)
        return {};
    return std::vector<float>(points, points + 4 * count);
}

}  // namespace

// Effects whose records name models the world made after them: the dust's
// own model (made when the dust starts) and a model whose joint an effect
// rides (the effect took a key freed before it). Each model comes back
// with its joints and mesh before the effect's saved data are applied: the
// effect rides the same joint again, and the dust's mesh has the points its
// particles had scattered.
TEST(ModelParticleSaves, EffectsFindTheJointsAndMeshesOfModelsMadeAfterThem) {
    ScratchFolder scratch("modelsaves");
    InFolder here(scratch.path());
    std::vector<float> scattered;
    {
        ShardScene world(scratch, "@ExpParticleSystem \"fly\" { init_wld_vel_min = \"-5,-5,10\" "
                                  "init_wld_vel_max = \"5,5,20\" }\n@Effect \"glow\" { life_span = -1 }");
        ASSERT_TRUE(world.built);
        const auto& game = world.game;
        ASSERT_TRUE(game->constructed);
        const auto& scene = world.scene;
        const JointPose at(Quaternion{0, 0, 0, 1}, vec3{10, 20, 30}, 0, 0, 0);

        // A key taken before the carrier's and given back before the glow
        // is made: the glow takes it, so it comes first in the world's table.
        auto spare = u_RefPtr<qx_Model>::adopt(new qx_Model(nullptr, false, nullptr, true));
        u_RefPtr<qx_Model> carrier = scene->newModelAt(world.shard, at);
        ASSERT_TRUE(carrier);
        wire_World_commitAddDel(game->world());
        spare.reset();
        auto* arm = dynamic_cast<qx_Joint*>(carrier->findJoint("arm"));
        ASSERT_NE(arm, nullptr);
        qx_Effect* glow = dynamic_cast<qx_EffectType*>(scene->getEffectType("glow"))->newEffect(at, carrier.get(), arm->id());
        auto heldGlow = u_RefPtr<qx_Effect>::adopt(glow);
        game->giveObject(u_RefPtr<wire_Object>(glow));
        qx_Effect* dust = world.dust->newEffect(at, nullptr, -1);
        auto heldDust = u_RefPtr<qx_Effect>::adopt(dust);
        game->giveObject(u_RefPtr<wire_Object>(dust));
        wire_World_commitAddDel(game->world());
        ASSERT_LT(wire_Object_getKey(glow->object()), wire_Object_getKey(carrier->object()));
        ASSERT_EQ(glow->joint(), arm);
        ASSERT_TRUE(dust->hasStarted());
        dust->ageTo(dust->lastTime() + u_Time(std::llround(0.5 * gameClock().ticksPerSecond)));
        scattered = pointsOf(static_cast<qx_VSModelPSystem*>(dust)->model());
        ASSERT_EQ(scattered.size(), 16u);
        ASSERT_TRUE(game->saveGame("ridden.sav"));
        game->finish();
    }
    auto game = loadedGame("ridden.sav");
    ASSERT_TRUE(game);
    qx_Effect* glow = nullptr;
    for (qx_Effect* e : game->objectsOf<qx_Effect>())
        if (typeid(*e) == typeid(qx_Effect)) glow = e;
    auto* dust = game->first<qx_VSModelPSystem>();
    ASSERT_TRUE(glow && dust);
    ASSERT_NE(glow->parent(), nullptr);
    ASSERT_NE(glow->joint(), nullptr);
    EXPECT_EQ(glow->joint(), glow->parent()->findJoint("arm"));
    EXPECT_EQ(pointsOf(dust->model()), scattered);
    game->finish();
    qx_CharacterModelType::unloadCharacterMeshes();
}
