// Particle controllers: joints that follow their particles in their
// parent's frame, return to their own pose once the particle died, the
// controller that ends with its model, and the control's saved part.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tvx/effects/particle_controllers.h"
#include "tvx/effects/tests/memory_chunks.h"
#include "tvx/effects/tests/particle_world.h"
#include "tvx/models/joint_pose_ops.h"
#include "tvx/models/tests/joint_doubles.h"

namespace {

struct Rig {
    Rig() {
        Tools::init();
        model = w.model();
        std::vector<uint8_t> file = jointFile({JointSpec(-1).withChildren(1), JointSpec(-1)});
        size_t at = 0;
        readJointTree(JointBuild{}, file, at, nullptr, joints);
        for (qx_Joint* j : joints) owned.emplace_back(j);
        joints[0]->setPosition(vec3{10, 0, 0});
        controller = u_RefPtr<qx_ParticleEffectController>::adopt(new qx_ParticleEffectController(model, true));
        type = types.type("t", {{"init_wld_vel_min", "0,0,0"}, {"duration", "1"}, {"rot_h", "2"}});
        system = type->createSystem(2, qx_ParticleSystem::kOrientations);
        system->setOrigin(JointPose(Quaternion{0, 0, 0, 1}, vec3{3, 4, 5}, 0, 0, 0));
    }
    ~Rig() {
        if (controller) controller->destroy();
        controller.reset();
        owned.clear();
    }
    qx_Joint* child() { return joints[1]; }
    ScaledJointPose pose() {
        ScaledJointPose out;
        child()->controls().begin()->second.front()->apply(child(), nullptr, u_Time{}, out);
        return out;
    }

    JointWorld w;
    ParticleTypes types;
    qx_Model* model = nullptr;
    std::vector<qx_Joint*> joints;
    std::vector<std::unique_ptr<qx_Joint>> owned;
    u_RefPtr<qx_ParticleEffectController> controller;
    qx_ExpParticleSystemType* type = nullptr;
    ParticleSystemRef system;
};

}  // namespace

TEST(ParticleJointControl, AJointFollowsItsParticleUntilItDiesThenTakesItsOwnPose) {
    Rig r;
    ASSERT_TRUE(r.w.ok);
    Particle* p = r.system->emit(nullptr, 0);
    r.system->advance(0.0f, nullptr, nullptr);
    r.controller->attachParticle(r.child(), p, false);
    ASSERT_EQ(r.child()->controls().size(), 1u);
    auto* control = static_cast<qx_ParticleJointController*>(r.child()->controls().begin()->second.front());
    EXPECT_EQ(control->priority(), qx_ParticleJointController::kPriority);
    EXPECT_EQ(control->precedence(), qx_ParticleJointController::kPrecedence);
    EXPECT_EQ(p->holdCount, 1u);
    r.system->advance(0.5f, nullptr, nullptr);  // it spins about X
    ScaledJointPose a = r.pose();
    // In the parent's frame: the root stands at (10, 0, 0).
    EXPECT_NEAR(a.position.x, -7, 1e-5);
    EXPECT_NEAR(a.position.y, 4, 1e-5);
    EXPECT_NEAR(a.position.z, 5, 1e-5);
    const Quaternion& q = p->orientation();
    EXPECT_NEAR(std::fabs(a.q.dot(q)), 1.0, 1e-5);
    EXPECT_GT(std::fabs(q.x), 0.1f);
    EXPECT_EQ(a.weight, 1.0f);
    EXPECT_FALSE(r.child()->jointFlags() & ModelJoint::kHidden);
    // The life runs out; the next step lets the particle die.
    r.system->advance(0.5f, nullptr, nullptr);
    r.system->advance(0.0f, nullptr, nullptr);
    EXPECT_FALSE(p->alive);
    EXPECT_EQ(r.system->emit(nullptr, 1)->userValue, 1);  // the other slot
    EXPECT_EQ(r.system->emit(nullptr, 2), nullptr);       // held, though dead
    ScaledJointPose b = r.pose();
    EXPECT_EQ(control->particle(), nullptr);
    EXPECT_EQ(b.position, r.child()->local().forward.position);
    EXPECT_TRUE(r.child()->jointFlags() & ModelJoint::kHidden);
    EXPECT_NE(r.system->emit(nullptr, 3), nullptr);  // let go: free again
}

TEST(ParticleEffectController, ItEndsWithItsModelAndAttachesNothingWithoutOne) {
    Rig r;
    ASSERT_TRUE(r.w.ok);
    Particle* p = r.system->emit(nullptr, 0);
    r.controller->ageTo(u_Time{});
    EXPECT_FALSE(wire_Object_isDestroyed_const(r.controller->object()));
    for (auto& m : r.w.models) m->destroy();
    r.w.models.clear();
    r.controller->attachParticle(r.child(), p, false);
    EXPECT_TRUE(r.child()->controls().empty());
    EXPECT_EQ(p->holdCount, 0u);
    r.controller->ageTo(u_Time{});
    EXPECT_TRUE(wire_Object_isDestroyed_const(r.controller->object()));
}

TEST(ParticleJointControl, TheSavedPartFindsItsParticleAndReadsPastOneWhoseTypeIsGone) {
    Rig r;
    ASSERT_TRUE(r.w.ok);
    r.system->emit(nullptr, 0);
    Particle* p = r.system->emit(nullptr, 1);
    r.system->advance(0.0f, nullptr, nullptr);
    qx_ParticleJointController control(r.controller.get(), r.child(), p, true);
    MemoryChunks saved;
    saved.objects = {r.type};
    r.type->saveSystems(saved);
    control.saveParticle(saved);
    const std::vector<uint8_t> bytes = saved.bytes;
    struct Case {
        const char* what;
        bool typeLoaded;
    };
    for (const Case& c : {Case{"with its type", true}, Case{"its type gone", false}}) {
        SCOPED_TRACE(c.what);
        qx_ExpParticleSystemType* u = r.types.type("t", {{"duration", "1"}, {"rot_h", "2"}});
        MemoryChunks in(bytes.data(), bytes.size());
        if (c.typeLoaded) in.objects = {u};
        ASSERT_TRUE(u->loadSystems(in));
        qx_ParticleJointController back(r.controller.get(), r.child(), nullptr, false);
        ASSERT_TRUE(back.loadParticle(in));
        EXPECT_TRUE(back.faceCamera());
        EXPECT_EQ(in.remaining(), 0);
        if (c.typeLoaded) {
            ASSERT_NE(back.particle(), nullptr);
            EXPECT_EQ(back.particle()->userValue, 1);
            EXPECT_EQ(back.particle()->holdCount, 1u);
            EXPECT_EQ(back.particle()->owner, u->unclaimedSystems().begin()->second.get());
        } else {
            EXPECT_EQ(back.particle(), nullptr);
        }
    }
    // Cut anywhere in the control's part, the read fails.
    for (size_t cut : {size_t(1), size_t(2)}) {
        qx_ExpParticleSystemType* u = r.types.type("t", {{"duration", "1"}, {"rot_h", "2"}});
        MemoryChunks in(bytes.data(), bytes.size() - cut);
        in.objects = {u};
        ASSERT_TRUE(u->loadSystems(in));
        qx_ParticleJointController back(r.controller.get(), r.child(), nullptr, false);
        EXPECT_FALSE(back.loadParticle(in)) << cut;
    }
}

TEST(ParticleJointControl, FacingTheCameraTurnsTheJointsYAlongTheLineOfSight) {
    // The camera at (0, 0, 0) looking along its own axes; its up is −Y.
    const Transform camera = Transform::kIdentity;
    const float h = std::sqrt(0.5f);
    const mat3 quarterZ{{0, -1, 0, 1, 0, 0, 0, 0, 1}};  // a parent turned −90° about Z, as its inverse
    struct Case {
        const char* what;
        vec3 at;
        const mat3* toParent;
        bool faces;
        vec3 y, x;  // where the result turns the joint's Y and X axes
    };
    const Case cases[] = {
        {"ahead", vec3{0, 0, 10}, nullptr, true, vec3{0, 0, 1}, vec3{1, 0, 0}},
        {"aside", vec3{5, 0, 5}, nullptr, true, vec3{h, 0, h}, vec3{h, 0, -h}},
        // Along the camera's own Y: its X builds the frame.
        {"along up", vec3{0, 10, 0}, nullptr, true, vec3{0, 1, 0}, vec3{1, 0, 0}},
        {"in a turned parent", vec3{0, 0, 10}, &quarterZ, true, vec3{0, 0, 1}, vec3{0, 1, 0}},
        {"at the camera", vec3{0.01f, 0, 0}, nullptr, false, vec3{}, vec3{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Quaternion q{0.5f, 0.5f, 0.5f, 0.5f};
        ASSERT_EQ(faceCameraOrientation(camera, c.at, c.toParent, q), c.faces);
        if (!c.faces) {
            EXPECT_EQ(q.w, 0.5f);
            continue;
        }
        mat3 m;
        q.toMatrix(m);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(m.column(1).component(k), c.y.component(k), 1e-5) << k;
            EXPECT_NEAR(m.column(0).component(k), c.x.component(k), 1e-5) << k;
        }
    }
}
