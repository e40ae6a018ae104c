// Puppet controllers: one input value through each joint's curve to an
// angle about the model's x axis.
#include <gtest/gtest.h>

#include <algorithm>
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

// With turned joints the model's x axis is taken through the root's world
// turn and back through the parent's, and the turn about it comes before
// the joint's own base turn: a body turned a quarter about y, an arm below
// it a quarter about z and a hand below that a quarter about x. The axis in
// the arm's frame is -y; a quarter about it after the hand's base turn
// takes the hand's x to z and its y to -x.
TEST(PuppetController, OnTurnedJointsTheAxisIsTheModelsXInTheParentsFrame) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    qx_Model* model = w.model(vec3{0, 0, 0}, false);
    JointSpec body(-1), arm(-1), hand(-1);
    const float aboutY[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0}, aboutZ[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1},
                aboutX[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    std::copy(aboutY, aboutY + 9, body.base);
    std::copy(aboutZ, aboutZ + 9, arm.base);
    std::copy(aboutX, aboutX + 9, hand.base);
    body.children = arm.children = 1;
    hand.base[11] = 1.5f;
    const std::vector<uint8_t> bytes = jointFile({body, arm, hand});
    JointBuild build;
    build.model = model;
    size_t at = 0;
    std::vector<qx_Joint*> joints;
    qx_Joint* root = readJointTree(build, bytes, at, nullptr, joints);
    ASSERT_EQ(joints.size(), 3u);
    joints[2]->setName("hand");
    model->setRootJoint(root);
    auto* c = w.keep(new qx_PuppetController(model));
    c->addPuppetJoint("hand", {{0, 0}, {1000, 1000}});  // the input is the angle
    qx_PuppetJointController* control = controlOf(joints[2]);
    ASSERT_NE(control, nullptr);
    c->input = float(M_PI / 2);
    ScaledJointPose out;
    control->apply(joints[2], model->state(), gameClock().sample(), out);
    EXPECT_EQ(out.weight, 1.0f);
    EXPECT_EQ(out.position.z, 1.5f);
    mat3 m;
    out.q.toMatrix(m);
    const vec3 x = m.column(0), y = m.column(1);
    EXPECT_NEAR(x.x, 0, 1e-5);
    EXPECT_NEAR(x.y, 0, 1e-5);
    EXPECT_NEAR(x.z, 1, 1e-5);
    EXPECT_NEAR(y.x, -1, 1e-5);
    EXPECT_NEAR(y.y, 0, 1e-5);
    EXPECT_NEAR(y.z, 0, 1e-5);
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
