// The joint-spawned model particle system: a particle for every joint below
// the model's root, each joint kept at its particle by the controller's
// joint controls; the first step's advance; starting at the effect or at
// the joints; view bounds that grow with the spread; the end once every
// particle died; nothing on a server; the type's and the effect's records
// and the system found again by serial after a load.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tvx/effects/joint_particle_effect.h"
#include "tvx/effects/particle_controllers.h"
#include "tvx/effects/tests/memory_chunks.h"
#include "tvx/effects/tests/model_particle_world.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/tests/record_checks.h"
#include "tvx/models/typed_joint.h"
#include "vorn2/wire_object.h"

namespace {

const JointPose kAt(Quaternion{0, 0, 0, 1}, vec3{10, 20, 30}, 0, 0, 0);

std::string burst(const std::string& rules, const std::string& keys) {
    return "@ExpParticleSystem \"fly\" { " + rules + " }\n@JSMParticleEffect \"burst\" { life_span = 10 " +
           "model = \"body\" particle_system = \"fly\" " + keys + " }";
}

const char* kUp = "init_wld_vel_min = \"0,0,10\" init_wld_vel_max = \"0,0,10\"";

struct JSWorld : ModelParticleWorld {
    explicit JSWorld(bool server = false, const char* folder = kFiveJoints) : ModelParticleWorld(server) {
        body = modelType("body", std::string(folder) + kFourPoints);
    }
    qx_JSModelPSystem* effect() { return static_cast<qx_JSModelPSystem*>(make("burst", kAt)); }
    qx_JSModelPSystemType* jsType() { return dynamic_cast<qx_JSModelPSystemType*>(type("burst")); }
    qx_CharacterModelType* body = nullptr;
};

// The joints below the root, in the tree's order.
std::vector<qx_Joint*> jointsBelowRoot(qx_Model* model) {
    std::vector<qx_Joint*> all;
    qx_Model::collectTypedJoints(model->rootJoint(), all);
    return std::vector<qx_Joint*>(all.begin() + 1, all.end());
}

}  // namespace

TEST(JSModelPSystem, EveryJointBelowTheRootRidesAParticle) {
    JSWorld w;
    w.load(burst(kUp, ""));
    qx_JSModelPSystem* e = w.effect();
    ASSERT_TRUE(e->hasStarted());
    qx_Model* model = e->model();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(e->particleSystem(), nullptr);
    EXPECT_EQ(e->particleSystem()->capacity(), 4);
    EXPECT_EQ(e->particleSystem()->creationFlags(), qx_ParticleSystem::kOrientations);
    qx_ParticleEffectController* controller = e->particleController();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(wire_Object_isNonSynchronized(controller->object()));
    bool added = false;
    for (const auto& c : model->controllers()) added |= c.get() == controller;
    EXPECT_TRUE(added);
    const std::vector<qx_Joint*> joints = jointsBelowRoot(model);
    ASSERT_EQ(joints.size(), 4u);
    for (size_t i = 0; i < joints.size(); ++i) {
        ASSERT_EQ(joints[i]->controls().size(), 1u) << i;
        auto* control =
            dynamic_cast<qx_ParticleJointController*>(joints[i]->controls().begin()->second.front());
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->particle(), e->particleSystem()->particleAt(int32_t(i)));
        EXPECT_FALSE(control->faceCamera());
    }
    for (const auto& [priority, controls] : dynamic_cast<qx_Joint*>(model->rootJoint())->controls())
        for (qx_JointControl* c : controls) EXPECT_EQ(dynamic_cast<qx_ParticleJointController*>(c), nullptr);
    // The model's bounds as it started.
    const float* bounds = model->getViewBounds();
    ASSERT_NE(bounds, nullptr);
    EXPECT_EQ(std::vector<float>(e->modelBounds(), e->modelBounds() + 6), std::vector<float>(bounds, bounds + 6));
}

TEST(JSModelPSystem, AModelWithoutJointsOrRulesGetsNoParticles) {
    {
        JSWorld w(false, "modelfolder\n");
        w.load(burst(kUp, ""));
        qx_JSModelPSystem* e = w.effect();
        ASSERT_NE(e->model(), nullptr);
        EXPECT_EQ(e->model()->rootJoint(), nullptr);
        ASSERT_NE(e->particleSystem(), nullptr);
        EXPECT_EQ(e->particleSystem()->capacity(), 0);
        EXPECT_EQ(e->particleController(), nullptr);
    }
    {
        JSWorld w;
        w.load("@JSMParticleEffect \"burst\" { life_span = 10 model = \"body\" particle_system = \"none\" }");
        qx_JSModelPSystem* e = w.effect();
        ASSERT_NE(e->model(), nullptr);
        EXPECT_EQ(e->particleSystem(), nullptr);
        EXPECT_EQ(e->particleController(), nullptr);
        e->ageTo(w.at(0.5));  // a plain model effect
        EXPECT_FALSE(wire_Object_isDestroyed_const(e->object()));
    }
}

TEST(JSModelPSystem, ParticlesStartAtTheEffectOrAtTheirJointsAndMayHaveMovedAlready) {
    struct Case {
        const char* keys;
        float advanced;  // seconds the particles have flown
        bool atJoints;
    };
    const Case cases[] = {
        {"", 0, false},
        {"psystem_advance = 0.5", 0.5f, false},
        {"start_model_pos = 1", 0, true},
        {"start_model_pos = 1 psystem_advance = 0.25", 0.25f, true},
    };
    // Root-relative places of body, arm, hand and tail.
    const vec3 atJoints[] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {-1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        JSWorld w;
        w.load(burst(kUp, c.keys));
        qx_JSModelPSystem* e = w.effect();
        ASSERT_NE(e->particleSystem(), nullptr);
        EXPECT_EQ(e->particleSystem()->creationFlags() & qx_ParticleSystem::kEmissionPoses,
                  c.atJoints ? qx_ParticleSystem::kEmissionPoses : 0u);
        for (int32_t i = 0; i < 4; ++i) {
            const vec3& p = e->particleSystem()->particleAt(i)->position;
            const vec3 offset = c.atJoints ? atJoints[i] : vec3{0, 0, 0};
            EXPECT_NEAR(p.x, 10 + offset.x, 1e-4) << i;
            EXPECT_NEAR(p.y, 20 + offset.y, 1e-4) << i;
            EXPECT_NEAR(p.z, 30 + offset.z + 10 * c.advanced, 1e-2) << i;
        }
    }
}

TEST(JSModelPSystem, TheViewBoundsGrowWithTheSpread) {
    JSWorld w;
    w.load(burst("init_wld_vel_min = \"-20,-20,0\" init_wld_vel_max = \"20,20,40\"", ""));
    qx_JSModelPSystem* e = w.effect();
    const std::vector<float> start(e->modelBounds(), e->modelBounds() + 6);
    for (double t : {0.25, 0.5, 1.0}) {
        e->ageTo(w.at(t));
        float farthest = 0;
        const vec3 o = e->particleSystem()->origin().position;
        for (int32_t i = 0; i < 4; ++i) {
            const vec3& p = e->particleSystem()->particleAt(i)->position;
            farthest = std::max(farthest, (p.x - o.x) * (p.x - o.x) + (p.y - o.y) * (p.y - o.y) + (p.z - o.z) * (p.z - o.z));
        }
        EXPECT_FLOAT_EQ(e->particleReach(), farthest);
        const float r = std::sqrt(farthest);
        EXPECT_GT(r, 0.0f);
        const float* bounds = e->model()->getViewBounds();
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(bounds[k], start[size_t(k)] - r);
            EXPECT_FLOAT_EQ(bounds[k + 3], start[size_t(k) + 3] + r);
        }
    }
}

TEST(JSModelPSystem, AStoppedEffectEndsOnceEveryParticleDied) {
    struct Case {
        const char* rules;
        bool ends;
    };
    const Case cases[] = {{"duration = \"0.5\"", true}, {"duration = \"0.5\" restart = 1", true}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        JSWorld w;
        w.load(burst(c.rules, "life_span = -1"));
        qx_JSModelPSystem* e = w.effect();
        qx_Model* model = e->model();
        e->ageTo(w.at(0.1));
        e->stop();
        EXPECT_FALSE(wire_Object_isDestroyed_const(e->object()));
        for (int i = 1; i <= 8; ++i) e->ageTo(w.at(0.1 + 0.25 * i));
        EXPECT_EQ(wire_Object_isDestroyed_const(e->object()), c.ends);
        EXPECT_EQ(wire_Object_isDestroyed_const(model->object()), c.ends);
    }
}

TEST(JSModelPSystem, OnAServerThereIsNothingOfIt) {
    JSWorld w(true);
    w.load(burst(kUp, ""));
    qx_JSModelPSystem* e = w.effect();
    e->ageTo(w.at(0.5));
    EXPECT_EQ(e->model(), nullptr);
    EXPECT_EQ(e->particleSystem(), nullptr);
    EXPECT_EQ(w.scene->modelCount(), 0u);
}

TEST(JSModelPSystem, TheTypesAndTheEffectsRecordsComeBackAndEveryCutIsRefused) {
    JSWorld w;
    w.load(burst(kUp, "psystem_advance = 0.75 start_model_pos = 1 orient_to_camera = 1"));
    qx_JSModelPSystemType* type = w.jsType();
    ASSERT_NE(type, nullptr);
    EXPECT_FLOAT_EQ(type->systemAdvance(), 0.75f);
    qx_JSModelPSystem* e = w.effect();
    e->ageTo(w.at(0.5));
    const auto typeBack = [&](wire_Object* back) {
        auto* t = dynamic_cast<qx_JSModelPSystemType*>(back);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->particleSystemType(), type->particleSystemType());
        EXPECT_FLOAT_EQ(t->systemAdvance(), 0.75f);
        EXPECT_EQ(t->flags(), type->flags());
        EXPECT_EQ(t->resolveModelType(), w.body);
    };
    for (bool fromSave : {false, true}) expectRecordComesBack(type, kClassJSModelPSystemType, fromSave, typeBack);
    expectRecordComesBack(e, kClassJSModelPSystem, true, [&](wire_Object* back) {
        auto* copy = dynamic_cast<qx_JSModelPSystem*>(back);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->particleReach(), e->particleReach());
        EXPECT_EQ(std::vector<float>(copy->modelBounds(), copy->modelBounds() + 6),
                  std::vector<float>(e->modelBounds(), e->modelBounds() + 6));
        EXPECT_EQ(copy->particleController(), e->particleController());
        EXPECT_EQ(copy->model(), e->model());
    });
}

TEST(JSModelPSystem, TheSystemIsFoundAgainByItsSerial) {
    JSWorld w;
    w.load(burst(kUp, "life_span = -1"));
    qx_JSModelPSystem* before = w.effect();
    before->ageTo(w.at(0.5));
    auto* rules = static_cast<qx_ExpParticleSystemType*>(w.jsType()->particleSystemType());
    MemoryChunks saved;
    rules->saveSystems(saved);
    before->saveSystem(saved);
    const int32_t serial = before->particleSystem()->serial();
    before->destroy();
    w.held.clear();
    w.game->commit();
    saved.rewind();
    ASSERT_TRUE(rules->loadSystems(saved));
    auto* after = static_cast<qx_JSModelPSystem*>(w.jsType()->newEffect(kAt, nullptr, -1));
    w.held.push_back(u_RefPtr<qx_Effect>::adopt(after));
    after->restoreSystem(saved);
    ASSERT_NE(after->particleSystem(), nullptr);
    EXPECT_EQ(after->particleSystem()->serial(), serial);
    EXPECT_NEAR(after->particleSystem()->particleAt(0)->position.z, 35.0f, 1e-2);
    EXPECT_EQ(saved.remaining(), 0);
}
