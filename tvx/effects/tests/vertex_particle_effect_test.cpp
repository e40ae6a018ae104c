// The vertex-spawned model particle system: a particle for every point of
// the model's mesh, whose own point list each step writes in the model's
// frame; collapsed at the origin or keeping the model's shape at first; the
// view cube that holds the farthest particle; the end once every particle
// died; nothing on a server; the type's records; the scattered mesh found
// again after a load, a list for another mesh passed over and a cut one
// refused.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tvx/effects/tests/memory_chunks.h"
#include "tvx/effects/tests/model_particle_world.h"
#include "tvx/effects/vertex_particle_effect.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/tests/record_checks.h"
#include "vorn2/geometry.h"
#include "vorn2/wire_object.h"

namespace {

// Plays scattered-mesh effects in a small test world and compares the points of the mesh with the
// particles that drive them. VSWorld supplies the models, vsType() makes an effect type together
// with its particle rules, and effect() starts one at this pose. A test then ages the effect to
// chosen times and reads the mesh back through pointsOf(), whose results are in the model's frame
// while particle positions are in the world's. The last tests pass types and effects through their
// records and a saved state.
const JointPose kAt(Quaternion{0, 0, 0, 1}, vec3{10, 20, 30}, 0, 0, 0);

// A skinned mesh of three points.
constexpr const char* kThreePoints = R"(mesh
submesh 0 0 0
list physcalls
call
v 1 0 0 w 0
v 0 2 0 w 1
v 0 0 3 w 2
run 0 1 2
physique
pv 0 1 0 0 1
pv 0 0 2 0 1
pv 0 0 0 3 1
tspace 1 0 0 1
end
)";

// A world with three models on the same five joints, differing in their mesh: shard has four
// points, tri has three and bare has no mesh at all. The difference in count is what the load test
// relies on.
struct VSWorld : ModelParticleWorld {
    explicit VSWorld(bool server = false) : ModelParticleWorld(server) {
        shard = modelType("shard", std::string(kFiveJoints) + kFourPoints);
        bare = modelType("bare", kFiveJoints);
        tri = modelType("tri", std::string(kFiveJoints) + kThreePoints);
    }
    // A type made as a peer's creation data makes it: no description
    // keyword names this kind.
    qx_VSModelPSystemType* vsType(const char* name, const char* model, const std::string& rules, bool startAtPoints,
                                  const char* keys = "") {
        // The rules are loaded first, under the type's name with "-rules" added, because the block
        // below refers to them by that name.
        load("@ExpParticleSystem \"" + std::string(name) + "-rules\" { " + rules + " }");
        auto* t = new qx_VSModelPSystemType(name, scene.get(), nullptr, true);
        game->giveObject(u_RefPtr<wire_Object>(t));
        scene->registerEffectType(t);
        // keys goes last, so a test can give life_span a second time after the 10 set here.
        const std::string block = std::string("life_span = 10 model = \"") + model + "\" particle_system = \"" + name +
                                  "-rules\" start_model_pos = " + (startAtPoints ? "1 " : "0 ") + keys;
        GodFileReader().readBuffer(t, block.data(), int32_t(block.size()));
        game->commit();
        // The block only gave the model and the rules as names; this looks them up, so it has to
        // follow both the reading and the commit.
        t->resolveReferences();
        return t;
    }
    // The cast is unchecked: name must be a type made by vsType().
    qx_VSModelPSystem* effect(const char* name) { return static_cast<qx_VSModelPSystem*>(make(name, kAt)); }

    qx_CharacterModelType* shard = nullptr;
    qx_CharacterModelType* bare = nullptr;
    qx_CharacterModelType* tri = nullptr;
};


// Minimum and maximum are equal, which leaves nothing to chance: a particle rises 10 units a
// second, so 5 units in half a second.
const char* kUp = "init_wld_vel_min = \"0,0,10\" init_wld_vel_max = \"0,0,10\"";

// Copies the points out, so a result stays valid after the effect moves on or is destroyed. The
// list has four floats to a point, of which the first three are the position. A missing model,
// mesh or list gives an empty vector.
std::vector<vec3> pointsOf(qx_VSModelPSystem* e) {
    int32_t count = 0;
    float* points = nullptr;
    std::vector<vec3> out;
    if (!e->model() || !v_Mesh_getPointList(e->model()->mesh(), &count, &points)) return out;
    for (int32_t i = 0; i < count; ++i) out.push_back(vec3{points[4 * i], points[4 * i + 1], points[4 * i + 2]});
    return out;
}

void expectPoints(const std::vector<vec3>& got, const std::vector<vec3>& expected) {
    // Ends this helper when the sizes differ, so the loop cannot index past the shorter list; the
    // calling test goes on.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, expected[i].x, 1e-2) << i;
        EXPECT_NEAR(got[i].y, expected[i].y, 1e-2) << i;
        EXPECT_NEAR(got[i].z, expected[i].z, 1e-2) << i;
    }
}

}  // namespace

TEST(VSModelPSystem, EachPointFollowsItsParticleInTheModelsOwnFrame) {
    for (bool atPoints : {false, true}) {
        SCOPED_TRACE(atPoints);
        VSWorld w;
        w.vsType("dust", "shard", "init_wld_vel_min = \"10,0,0\" init_wld_vel_max = \"10,0,0\"", atPoints);
        // A quarter turn about z: the world's +x is the model's -y.
        const float h = std::sqrt(0.5f);
        qx_VSModelPSystem* e =
            static_cast<qx_VSModelPSystem*>(w.make("dust", JointPose(Quaternion{0, 0, h, h}, vec3{10, 20, 30}, 0, 0, 0)));
        ASSERT_TRUE(e->hasStarted());
        ASSERT_NE(e->model(), nullptr);
        void* mesh = e->model()->mesh();
        ASSERT_NE(mesh, nullptr);
        // The mesh no longer places its points itself.
        EXPECT_FALSE(v_Mesh_isEnabled(mesh, 1));
        ASSERT_NE(e->particleSystem(), nullptr);
        EXPECT_EQ(e->particleSystem()->capacity(), 4);
        EXPECT_EQ(e->particleSystem()->creationFlags(), atPoints ? qx_ParticleSystem::kEmissionPoses : 0u);
        // userValue is the index of the mesh point a particle drives, and the effect uses nothing
        // else to pair the two.
        for (int32_t i = 0; i < 4; ++i) {
            const Particle* p = e->particleSystem()->particleAt(i);
            EXPECT_EQ(p->userValue, i);
            EXPECT_EQ(p->position, (vec3{10, 20, 30}));
        }
        // The particles sit at the effect's own position, which is the origin in the model's
        // frame, in both start modes.
        expectPoints(pointsOf(e), std::vector<vec3>(4, vec3{0, 0, 0}));
        // At 10 units a second along the world's x, half a second moves each particle 5 units,
        // which the turned model sees as (0, -5, 0).
        e->ageTo(w.at(0.5));
        expectPoints(pointsOf(e), std::vector<vec3>(4, vec3{0, -5, 0}));
        // Another instance of the mesh keeps its own points.
        u_RefPtr<qx_Model> other = w.scene->newModelAt(w.shard, kAt);
        int32_t count = 0;
        float* points = nullptr;
        ASSERT_TRUE(v_Mesh_getPointList(other->mesh(), &count, &points));
        ASSERT_EQ(count, 4);
        // This is the y of the first point, -5 in the scattered mesh by now. It stays 0 here
        // because the effect writes to a point list isolated from other instances.
        EXPECT_EQ(points[1], 0.0f);
        other->destroy();
    }
}

TEST(VSModelPSystem, TheViewBoundsAreACubeThatHoldsTheFarthestParticle) {
    VSWorld w;
    w.vsType("dust", "shard", "init_wld_vel_min = \"-20,-20,-20\" init_wld_vel_max = \"20,20,20\"", true);
    qx_VSModelPSystem* e = w.effect("dust");
    for (double t : {0.25, 1.0}) {
        e->ageTo(w.at(t));
        // Gathers the largest squared distance and takes one root at the end, just as the effect
        // does, so the cube can be compared exactly and not within a tolerance. Two times are
        // tried because the reach is measured anew in each step.
        float farthest = 0;
        const vec3 o = e->particleSystem()->origin().position;
        for (int32_t i = 0; i < 4; ++i) {
            const vec3& p = e->particleSystem()->particleAt(i)->position;
            farthest = std::max(farthest, (p.x - o.x) * (p.x - o.x) + (p.y - o.y) * (p.y - o.y) + (p.z - o.z) * (p.z - o.z));
        }
        const float r = std::sqrt(farthest);
        const float* bounds = e->model()->getViewBounds();
        ASSERT_NE(bounds, nullptr);
        EXPECT_EQ(std::vector<float>(bounds, bounds + 6), (std::vector<float>{-r, -r, -r, r, r, r}));
    }
}

// No mesh means a particle system of capacity 0, which is still created. Since 0 dead equals a
// capacity of 0, only stop() is needed for the next step to end the effect.
TEST(VSModelPSystem, WithoutPointsThereIsNothingToScatterAndAStoppedEffectEnds) {
    VSWorld w;
    w.vsType("dust", "bare", kUp, false, "life_span = -1");
    qx_VSModelPSystem* e = w.effect("dust");
    ASSERT_NE(e->model(), nullptr);
    EXPECT_EQ(e->model()->mesh(), nullptr);
    ASSERT_NE(e->particleSystem(), nullptr);
    EXPECT_EQ(e->particleSystem()->capacity(), 0);
    e->ageTo(w.at(0.25));
    // With no particle the reach stays 0, and a cube of no size reads back as no bounds.
    const float* none = e->model()->getViewBounds();
    EXPECT_EQ(none, nullptr);
    e->stop();
    e->ageTo(w.at(0.5));
    EXPECT_TRUE(wire_Object_isDestroyed_const(e->object()));
}

TEST(VSModelPSystem, AParticleBeyondTheMeshsPointsIsLeftAlone) {
    VSWorld w;
    w.vsType("dust", "shard", std::string(kUp) + " duration = \"0.25\"", true, "life_span = -1");
    qx_VSModelPSystem* e = w.effect("dust");
    // Spent, let go of and counted: the slots are free again.
    for (double t : {0.25, 0.5, 0.6, 0.7}) e->ageTo(w.at(t));
    ASSERT_EQ(e->particleSystem()->deadCount(), 4);
    const std::vector<vec3> before = pointsOf(e);
    // The points have indices 0 to 3, so 4 is the first one past the list and -1 lies before it.
    // pointCallback must return on both, or it would write outside the list.
    ASSERT_NE(e->particleSystem()->emit(nullptr, 4), nullptr);
    ASSERT_NE(e->particleSystem()->emit(nullptr, -1), nullptr);
    e->ageTo(w.at(0.85));
    expectPoints(pointsOf(e), before);
}

TEST(VSModelPSystem, AStoppedEffectEndsOnceEveryParticleDied) {
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart);
        VSWorld w;
        w.vsType("dust", "shard", std::string("duration = \"0.5\"") + (restart ? " restart = 1" : ""), false,
                 "life_span = -1");
        qx_VSModelPSystem* e = w.effect("dust");
        e->stop();
        // Steps to 2 seconds, well past the duration of 0.5, since a particle is counted as dead
        // only some steps after it is spent.
        for (int i = 1; i <= 8; ++i) e->ageTo(w.at(0.25 * i));
        EXPECT_TRUE(wire_Object_isDestroyed_const(e->object()));
    }
}

// The effect object exists on a server, but start() gives up before it makes particles, and ageing
// it must cope with having neither model nor system.
TEST(VSModelPSystem, OnAServerThereIsNothingOfIt) {
    VSWorld w(true);
    w.vsType("dust", "shard", kUp, true);
    qx_VSModelPSystem* e = w.effect("dust");
    e->ageTo(w.at(0.5));
    EXPECT_EQ(e->model(), nullptr);
    EXPECT_EQ(e->particleSystem(), nullptr);
}

TEST(VSModelPSystem, TheRecordsComeBackAndEveryCutIsRefused) {
    VSWorld w;
    qx_VSModelPSystemType* type = w.vsType("dust", "shard", kUp, true);
    qx_VSModelPSystem* e = w.effect("dust");
    e->ageTo(w.at(0.5));
    const auto typeBack = [&](wire_Object* back) {
        auto* t = dynamic_cast<qx_VSModelPSystemType*>(back);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->particleSystemType(), type->particleSystemType());
        EXPECT_TRUE(t->hasFlag(qx_EffectType::kStartModelPos));
        EXPECT_EQ(t->resolveModelType(), w.shard);
    };
    // The type is tried both as creation data and as saved data, the effect only as saved data.
    for (bool fromSave : {false, true}) expectRecordComesBack(type, kClassVSModelPSystemType, fromSave, typeBack);
    expectRecordComesBack(e, kClassVSModelPSystem, true, [&](wire_Object* back) {
        auto* copy = dynamic_cast<qx_VSModelPSystem*>(back);
        ASSERT_NE(copy, nullptr);
        // Checked first because two reaches of 0 would also be equal and prove nothing.
        EXPECT_GT(copy->particleReach(), 0.0f);
        EXPECT_EQ(copy->particleReach(), e->particleReach());
        EXPECT_EQ(copy->model(), e->model());
    });
}

TEST(VSModelPSystem, AScatteredMeshIsFoundAgainAfterALoad) {
    VSWorld w;
    qx_VSModelPSystemType* type = w.vsType("dust", "shard", kUp, true, "life_span = -1");
    qx_VSModelPSystem* before = w.effect("dust");
    before->ageTo(w.at(0.5));
    const std::vector<vec3> scattered = pointsOf(before);
    auto* rules = static_cast<qx_ExpParticleSystemType*>(type->particleSystemType());
    MemoryChunks saved;
    // The systems are saved ahead of the effect's state, and loading has to follow the same order.
    // stateAt marks the border between the two parts.
    rules->saveSystems(saved);
    const size_t stateAt = saved.bytes.size();
    before->saveState(saved);
    const int32_t serial = before->particleSystem()->serial();
    before->destroy();
    // The test world holds references too; they are let go and the removal is committed, so that
    // what is found later comes from the saved bytes.
    w.held.clear();
    w.game->commit();

    // Into an effect whose model has the same mesh; into one whose model has
    // none or one of another count (the points are passed over); a list cut
    // short.
    struct Case {
        const char* type;
        size_t cut;
        bool loads;
    };
    w.vsType("plain", "bare", kUp, true, "life_span = -1");
    w.vsType("three", "tri", kUp, true, "life_span = -1");
    // Cutting 5 bytes off the end damages only the point list, the last thing saved. The systems
    // in front of it still load, and restoreState() is what has to fail.
    const Case cases[] = {{"dust", 0, true}, {"plain", 0, true}, {"three", 0, true}, {"dust", 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.cut);
        MemoryChunks in(saved.bytes.data(), saved.bytes.size() - c.cut);
        ASSERT_TRUE(rules->loadSystems(in));
        ASSERT_EQ(in.at, stateAt);
        qx_VSModelPSystem* after = w.effect(c.type);
        EXPECT_EQ(after->restoreState(in), c.loads);
        if (!c.loads) continue;
        // A list that does not fit the mesh must still be read to its end, or whatever is saved
        // after it would be read from the wrong place.
        EXPECT_EQ(in.remaining(), 0);
        if (std::string(c.type) == "dust") {
            ASSERT_NE(after->particleSystem(), nullptr);
            EXPECT_EQ(after->particleSystem()->serial(), serial);
            expectPoints(pointsOf(after), scattered);
        } else if (std::string(c.type) == "plain") {
            EXPECT_EQ(after->model()->mesh(), nullptr);
        } else {
            // The three points are still at the origin, whereas the saved ones had risen by 5:
            // nothing of the longer list was copied.
            expectPoints(pointsOf(after), std::vector<vec3>(3, vec3{0, 0, 0}));
        }
        after->destroy();
    }
}
