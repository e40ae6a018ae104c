// Puppet controllers: one input value through each joint's curve to an
// angle about the model's x axis.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tvx/framework/api_clock.h"
#include "tvx/models/puppet_controller.h"
#include "tvx/models/tests/controller_fixture.h"
#include "tvx/models/tests/joint_doubles.h"
#include "tvx/models/typed_joint.h"

namespace {

// A model whose joint tree is a body with a neck below it.
struct Puppet {
    explicit Puppet(ControllerWorld& w) : model(w.model(vec3{0, 0, 0}, false)) {
        JointSpec body(-1), neck(-1);
        body.children = 1;
        neck.base[11] = 1.5f;
        const std::vector<uint8_t> bytes = jointFile({body, neck});
        JointBuild build;
        build.model = model;
        size_t at = 0;
        qx_Joint* root = readJointTree(build, bytes, at, nullptr, joints);
        joints[0]->setName("body");
        joints[1]->setName("neck");
        model->setRootJoint(root);
    }
    qx_Model* model;
    std::vector<qx_Joint*> joints;
};

qx_PuppetJointController* controlOf(qx_Joint* joint) {
    if (joint->controls().empty()) return nullptr;
    return dynamic_cast<qx_PuppetJointController*>(joint->controls().begin()->second.front());
}

}  // namespace

TEST(PuppetController, TheCurveMapsTheInputWithoutExtrapolating) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    Puppet p(w);
    auto* c = w.keep(new qx_PuppetController(p.model));
    struct Case {
        const char* what;
        PuppetCurve curve;
        float input, angle;
    };
    const std::vector<Case> cases = {
        {"halfway", {{0, 0}, {100, 50}}, 0.5f, 0.25f},
        {"below the first key", {{0, 10}, {100, 50}}, -1.0f, 0.1f},
        {"above the last key", {{0, 10}, {100, 50}}, 2.0f, 0.5f},
        {"at the last key", {{0, 10}, {100, 50}}, 1.0f, 0.5f},
        {"points out of order", {{100, 50}, {0, 10}}, 0.5f, 0.3f},
        // Equal keys keep their order by value; at that key the second is A.
        {"at two equal keys", {{0, 20}, {100, 30}, {0, 10}}, 0.0f, 0.2f},
        {"negative values", {{-100, -40}, {100, 40}}, -0.25f, -0.1f},
    };
    for (const Case& k : cases) {
        qx_PuppetJointController control(c, p.joints[1], k.curve);
        c->input = k.input;
        EXPECT_NEAR(control.evaluate(), k.angle, 1e-6) << k.what;
    }
}

TEST(PuppetController, AJointTurnsAboutTheModelsXAxisAndAnEmptyCurveLeavesIt) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    Puppet p(w);
    auto* c = w.keep(new qx_PuppetController(p.model));
    c->addPuppetJoint("neck", {{0, 0}, {100, 100}});
    c->addPuppetJoint("nothing", {{0, 0}});
    c->addPuppetJoint("body", {});
    qx_PuppetJointController* neck = controlOf(p.joints[1]);
    ASSERT_NE(neck, nullptr);
    EXPECT_EQ(neck->priority(), 3);
    EXPECT_TRUE(p.joints[1]->jointFlags() & ModelJoint::kDriven);
    c->input = 0.5f;
    ScaledJointPose out;
    neck->apply(p.joints[1], p.model->state(), gameClock().sample(), out);
    EXPECT_EQ(out.weight, 1.0f);
    EXPECT_NEAR(out.q.x, std::sin(0.25), 1e-5);
    EXPECT_NEAR(out.q.w, std::cos(0.25), 1e-5);
    EXPECT_NEAR(out.q.y, 0, 1e-6);
    EXPECT_EQ(out.position.z, 1.5f);
    // No curve: no pose, whatever the input.
    qx_PuppetJointController* body = controlOf(p.joints[0]);
    ASSERT_NE(body, nullptr);
    body->apply(p.joints[0], p.model->state(), gameClock().sample(), out);
    EXPECT_EQ(out.weight, 0.0f);
}

TEST(PuppetController, ItEndsWithItsModel) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    qx_Model* m = w.model();
    auto* c = w.keep(new qx_PuppetController(m));
    c->ageTo(gameClock().sample());
    EXPECT_FALSE(c->isDead() || wire_Object_isDestroyed_const(c->object()));
    m->destroy();
    c->ageTo(gameClock().sample());
    EXPECT_TRUE(c->isDead() || wire_Object_isDestroyed_const(c->object()));
}

// A control a controller adds once the model has posed a frame is posed
// from the next frame on, as one added before the first.
TEST(PuppetController, AJointAddedAfterTheModelsFirstFrameIsPosedFromTheNext) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    Puppet p(w);
    auto* c = w.keep(new qx_PuppetController(p.model));
    const u_Time now = p.model->state()->ageTime;
    p.model->ageTo(now + 1000);
    c->addPuppetJoint("neck", {{0, 0}, {100, 100}});
    c->input = 0.5f;
    p.model->ageTo(now + 2000);
    const mat3& r = p.joints[1]->local().forward.rotation;
    EXPECT_NEAR(r.at(1, 1), std::cos(0.5), 1e-5);
    EXPECT_NEAR(r.at(2, 1), std::sin(0.5), 1e-5);
}
