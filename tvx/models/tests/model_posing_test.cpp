// One frame of a model: controls blended onto their joints by priority, the
// owning controller moving the model at its own priority, the root joint
// following the model, visibility gating the poses, and the driven joints
// sorted for the frame's work.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <utility>

#include "engine/scene/shared/light.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/tests/role_game.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/tests/joint_doubles.h"
#include "tvx/models/tests/plain_pose_write.h"
#include "vorn2/geometry.h"

namespace {

// A controller that moves its model one unit up and notes when.
class Mover : public qx_ModelController {
public:
    Mover(int32_t priority, std::vector<std::string>* log)
        : qx_ModelController(true), priority_(priority), log_(log) {}
    int getState() override { return priority_; }
    void updateMotion() override {
        log_->push_back("motion");
        if (model)
            if (qx_ModelVersion* main = model->state()) main->position.z += 1.0f;
    }
    void processMoves() override { log_->push_back("moves"); }
    void ageTo(const u_Time& time) override {
        log_->push_back("aged");
        qx_ModelController::ageTo(time);
    }
    qx_Model* model = nullptr;

private:
    int32_t priority_;
    std::vector<std::string>* log_;
};

// A model whose root has one child, the joint the controls pose.
struct PosedModel {
    explicit PosedModel(JointWorld& w) : world(w), model(w.model()) {
        JointBuild build{model, nullptr, nullptr};
        bytes = jointFile({JointSpec(-1).withChildren(1), JointSpec(-1)});
        size_t at = 0;
        root = readJointTree(build, bytes, at, nullptr, all);
        child = all[1];
        model->setRootJoint(root);
    }
    ~PosedModel() { model->setRootJoint(nullptr); }
    FixedControl* control(qx_Joint* joint, int32_t priority, const JointPose& pose, const char* label,
                          int32_t precedence = 5) {
        auto* c = new FixedControl(world.probe(label), joint, priority, precedence, pose, &log, label);
        joint->addJointControl(c);
        model->setControlsChanged();
        return c;
    }
    Mover* mover(int32_t priority) {
        auto owner = u_RefPtr<Mover>::adopt(new Mover(priority, &log));
        owner->model = model;
        model->setOwningController(owner.get());
        return owner.get();
    }
    JointWorld& world;
    qx_Model* model;
    std::vector<uint8_t> bytes;
    std::vector<qx_Joint*> all;
    qx_Joint* root;
    qx_Joint* child;
    std::vector<std::string> log;
};

// A control that gives a fixed pose with its scale.
class ScaledControl : public qx_JointControl {
public:
    ScaledControl(wire_Object* controller, qx_Joint* joint, int32_t priority, const ScaledJointPose& pose)
        : qx_JointControl(controller, joint), pose_(pose) {
        setPriority(priority);
    }
    void apply(qx_Joint*, qx_ModelVersion*, const u_Time&, ScaledJointPose& out) override { out = pose_; }
    const ScaledJointPose& pose() const { return pose_; }

private:
    ScaledJointPose pose_;
};

const Quaternion kIdentity{0, 0, 0, 1};

Quaternion aboutZ(double angle) { return Quaternion{0, 0, float(std::sin(angle / 2)), float(std::cos(angle / 2))}; }

int32_t gVisible = 1;
// The forward 3x4 the scene is asked about, as the engine reads it.
std::vector<float> gAsked;
int32_t visibleAsSet(qx_Model*, const float* transform) {
    gAsked.assign(transform, transform + 12);
    return gVisible;
}

}  // namespace

TEST(ModelPosing, ControlsOfOneRunBlendNormalisedAndFeatherWeightsDoNotCount) {
    JointWorld w;
    PosedModel p(w);
    p.control(p.child, 1, poseAt(kIdentity, vec3{0, 0, 0}, 1.0f), "a");
    p.control(p.child, 1, poseAt(aboutZ(M_PI / 2), vec3{4, 0, 0}, 1.0f), "b");
    p.control(p.child, 1, poseAt(aboutZ(3.0), vec3{400, 0, 0}, 0.00005f), "feather");
    p.model->applyJointControls(0);
    const Transform& local = p.child->local().forward;
    EXPECT_NEAR(local.position.x, 2.0f, 1e-5);
    mat3 expected;
    expected.setRotationZ(M_PI / 4);
    EXPECT_TRUE(local.rotation.nearlyEquals(expected, 1e-5f));
    EXPECT_NEAR(local.rotation.column(0).length(), 1.0f, 1e-6);
    EXPECT_EQ(p.log, (std::vector<std::string>{"a", "b", "feather"}));

    // A lower precedence is a run of its own, applied alone after the first.
    p.model->setRootJoint(nullptr);
}

// A control that, applied, removes another from its joint.
class RemovingControl : public FixedControl {
public:
    using FixedControl::FixedControl;
    void apply(qx_Joint* joint, qx_ModelVersion* version, const u_Time& time, ScaledJointPose& out) override {
        FixedControl::apply(joint, version, time, out);
        if (doomed) joint->removeJointControl(std::exchange(doomed, nullptr));
    }
    qx_JointControl* doomed = nullptr;
};

// The walk reads the run list as it was last built until a control changes
// it: a control removed by an earlier one in the same walk is not applied.
TEST(ModelPosing, AControlRemovedDuringTheWalkIsNotApplied) {
    JointWorld w;
    PosedModel p(w);
    auto* remover = new RemovingControl(w.probe("remover"), p.child, 1, 5, poseAt(kIdentity, vec3{1, 0, 0}, 1.0f),
                                        &p.log, "remover");
    p.child->addJointControl(remover);
    remover->doomed = p.control(p.child, 2, poseAt(kIdentity, vec3{2, 0, 0}, 1.0f), "gone");
    p.control(p.child, 3, poseAt(kIdentity, vec3{3, 0, 0}, 1.0f), "kept");
    p.model->applyJointControls(0);
    EXPECT_EQ(p.log, (std::vector<std::string>{"remover", "~gone", "kept"}));
    EXPECT_EQ(p.child->local().forward.position.x, 3.0f);
    p.log.clear();
    p.model->applyJointControls(0);
    EXPECT_EQ(p.log, (std::vector<std::string>{"remover", "kept"}));
}

TEST(ModelPosing, TheOwningControllerMovesTheModelAtItsPriorityAmongTheControls) {
    struct Case {
        int32_t priority;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {0, {"motion", "low", "high"}},
        {1, {"motion", "low", "high"}},
        {3, {"low", "motion", "high"}},  // between the two: still moves, once
        {5, {"low", "motion", "high"}},
        {9, {"low", "high", "motion"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        JointWorld w;
        PosedModel p(w);
        p.control(p.child, 1, poseAt(kIdentity, vec3{1, 0, 0}, 1.0f), "low");
        p.control(p.child, 5, poseAt(kIdentity, vec3{2, 0, 0}, 1.0f), "high");
        p.mover(c.priority);
        p.model->applyJointControls(0);
        EXPECT_EQ(p.log, c.order);
        // The root follows the model the mover moved.
        EXPECT_EQ(p.root->local().forward.position.z, p.model->state()->position.z);
        EXPECT_EQ(p.model->state()->position.z, 1.0f);
    }
    // No controls at all: the model still moves and its root follows.
    JointWorld w;
    PosedModel p(w);
    p.mover(0);
    p.model->state()->orientation.set(aboutZ(M_PI / 2));
    p.model->applyJointControls(0);
    EXPECT_EQ(p.log, (std::vector<std::string>{"motion"}));
    EXPECT_EQ(p.root->local().forward.position.z, 1.0f);
    EXPECT_NEAR(p.root->local().forward.rotation.at(1, 0), 1.0f, 1e-3);
}

TEST(ModelPosing, AModelThatCannotBeSeenPlacesOnlyItsRoot) {
    JointWorld w;
    u_RefPtr<qx_Game> game = u_RefPtr<qx_Game>::adopt(new RoleGame(false));
    qx_Model::setSceneHooks({nullptr, visibleAsSet});
    for (int32_t visible : {0, 1, -1}) {
        SCOPED_TRACE(visible);
        gVisible = visible;
        PosedModel p(w);
        ASSERT_TRUE(p.model->visibilityTestsOn());
        p.control(p.child, 1, poseAt(kIdentity, vec3{7, 0, 0}, 1.0f), "pose");
        p.mover(0);
        p.model->state()->position = vec3{1, 2, 3};
        p.model->applyJointControls(0);
        EXPECT_EQ(p.root->local().forward.position.y, 2.0f);  // placed
        EXPECT_EQ(p.child->local().forward.position.x, visible ? 7.0f : 0.0f);
        EXPECT_EQ(p.model->visibility(), visible == 1 ? 1 : visible == 0 ? 0 : 255);
        // The root's whole transform: its rotation rows, then its place.
        ASSERT_EQ(gAsked.size(), 12u);
        const Transform& root = p.root->world().forward;
        EXPECT_EQ(std::vector<float>(gAsked.begin(), gAsked.begin() + 9), std::vector<float>(root.rotation.m, root.rotation.m + 9));
        EXPECT_EQ(std::vector<float>(gAsked.begin() + 9, gAsked.end()),
                  (std::vector<float>{root.position.x, root.position.y, root.position.z}));
    }
    qx_Model::setSceneHooks({});
}

TEST(ModelPosing, DrivenJointsAreSortedForTheClientAndAllKeptAlikeOnAServer) {
    JointWorld w;
    Light light;
    for (bool client : {true, false}) {
        SCOPED_TRACE(client);
        u_RefPtr<qx_Game> game = u_RefPtr<qx_Game>::adopt(new RoleGame(!client));
        qx_Model* model = w.model();
        JointBuild build{model, nullptr, [&](int32_t) { return &light; }};
        std::vector<uint8_t> bytes =
            jointFile({JointSpec(-1).withChildren(3), JointSpec(0, {0}), JointSpec(1, {0}), JointSpec(3)});
        std::vector<qx_Joint*> all;
        size_t at = 0;
        model->setRootJoint(readJointTree(build, bytes, at, nullptr, all));
        GeometryRef* g = new_Geometry();
        static_cast<qx_MeshJoint*>(all[1])->setGeometry(g);
        all[3]->setDriven(true);
        EXPECT_TRUE(model->jointsChanged());
        model->rebuildDrivenJoints();
        EXPECT_FALSE(model->jointsChanged());
        if (client) {
            EXPECT_EQ(model->meshJoints(), (std::vector<ModelJoint*>{all[1]}));
            EXPECT_EQ(model->otherDrivenJoints(), (std::vector<ModelJoint*>{all[2], all[3]}));
            ASSERT_EQ(model->numEntries(), 1);
            EXPECT_EQ(model->getEntry(0), static_cast<qx_LightJoint*>(all[2])->light());
        } else {
            EXPECT_TRUE(model->meshJoints().empty());
            EXPECT_EQ(model->otherDrivenJoints(), (std::vector<ModelJoint*>{all[1], all[2], all[3]}));
            EXPECT_EQ(model->numEntries(), 0);
        }
        EXPECT_EQ(model->getEntry(-1), nullptr);
        EXPECT_EQ(model->getEntry(model->numEntries()), nullptr);
        all[1]->setPosition(vec3{0, 9, 0});
        model->applyJointTransforms();
        EXPECT_EQ(Geometry_GetFwdTransform_const(g)[10], client ? 9.0f : 0.0f);
        model->setRootJoint(nullptr);
        delete_Geometry(g);
    }
}

TEST(ModelPosing, ANewJointTreeLeavesNothingOfWhatTheOldOneDrove) {
    JointWorld w;
    Light light;
    u_RefPtr<qx_Game> game = u_RefPtr<qx_Game>::adopt(new RoleGame(false));
    qx_Model* model = w.model();
    JointBuild build{model, nullptr, [&](int32_t) { return &light; }};
    GeometryRef* g = new_Geometry();
    // A root over a mesh joint, a light joint and a driven plain joint.
    auto tree = [&](std::vector<qx_Joint*>& all) {
        std::vector<uint8_t> bytes =
            jointFile({JointSpec(-1).withChildren(3), JointSpec(0, {0}), JointSpec(1, {0}), JointSpec(3)});
        size_t at = 0;
        qx_Joint* root = readJointTree(build, bytes, at, nullptr, all);
        static_cast<qx_MeshJoint*>(all[1])->setGeometry(g);
        all[3]->setDriven(true);
        return root;
    };
    std::vector<qx_Joint*> first, second;
    model->setRootJoint(tree(first));
    model->rebuildDrivenJoints();
    ASSERT_EQ(model->numEntries(), 1);
    ASSERT_EQ(model->meshJoints().size(), 1u);
    // The old tree is deleted with what it drove: nothing of it is reached
    // until the lists are rebuilt from the new one.
    model->setRootJoint(tree(second));
    EXPECT_TRUE(model->jointsChanged());
    EXPECT_EQ(model->numEntries(), 0);
    EXPECT_EQ(model->getEntry(0), nullptr);
    EXPECT_TRUE(model->meshJoints().empty());
    EXPECT_TRUE(model->otherDrivenJoints().empty());
    model->applyJointTransforms();
    model->rebuildDrivenJoints();
    EXPECT_EQ(model->getEntry(0), static_cast<qx_LightJoint*>(second[2])->light());
    EXPECT_EQ(model->meshJoints(), (std::vector<ModelJoint*>{second[1]}));
    model->setRootJoint(nullptr);
    EXPECT_EQ(model->numEntries(), 0);
    EXPECT_TRUE(model->otherDrivenJoints().empty());
    delete_Geometry(g);
}

TEST(ModelPosing, AgeingRunsOncePerFrameAndEndsAModelWithoutItsType) {
    JointWorld w;
    PosedModel p(w);
    Mover* mover = p.mover(0);
    const u_Time now = p.model->state()->ageTime;
    p.model->ageTo(now + 1000);
    EXPECT_EQ(p.log, (std::vector<std::string>{"aged", "motion", "moves"}));
    p.log.clear();
    p.model->ageTo(now + 1000);  // the same frame and time again: nothing
    EXPECT_TRUE(p.log.empty());
    p.model->ageTo(now + 2000);  // time moved on in the same frame
    EXPECT_EQ(p.log, (std::vector<std::string>{"aged", "motion", "moves"}));

    // A dead owning controller is dropped; a gone type ends the model.
    p.log.clear();
    mover->destroy();
    p.model->ageTo(now + 3000);
    EXPECT_EQ(p.model->owningController(), nullptr);
    EXPECT_TRUE(p.log.empty());
    w.type->destroy();
    p.model->ageTo(now + 4000);
    EXPECT_TRUE(p.model->isDead());
}

// The frame's blend and pose write against the plain arithmetic: each
// joint's last run of controls that counts, its poses accumulated in order,
// normalised when more than one, its rotation's columns scaled and set
// through setLocal, rigid unless scaled.
TEST(ModelPosing, BlendsGiveTheBitsOfThePlainPoseArithmetic) {
    JointWorld w;
    std::mt19937 random(44);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    const float weights[] = {0.0f, 0.00005f, 0.0001f, 0.3f, 1.0f, 2.5f};
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        qx_Model* model = w.model();
        JointBuild build{model, nullptr, nullptr};
        const std::vector<uint8_t> bytes = jointFile(
            {JointSpec(-1).withChildren(1), JointSpec(-1).withChildren(2), JointSpec(-1), JointSpec(-1)});
        size_t at = 0;
        std::vector<qx_Joint*> all;
        model->setRootJoint(readJointTree(build, bytes, at, nullptr, all));
        // Each posed joint's controls by priority, in the order added.
        std::map<qx_Joint*, std::map<int32_t, std::vector<ScaledJointPose>>> given;
        for (size_t j = 1; j < all.size(); ++j) {
            const int controls = int(random() % 4);
            for (int c = 0; c < controls; ++c) {
                ScaledJointPose pose;
                pose.q = Quaternion{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
                pose.position = vec3{uniform(-50, 50), uniform(-50, 50), uniform(-50, 50)};
                pose.weight = weights[random() % 6];
                pose.event = int32_t(random() % 3);
                pose.flags = random() % 4;
                if (random() % 3 == 0) pose.setScale(vec3{uniform(0.5f, 2), uniform(0.5f, 2), uniform(0.5f, 2)});
                const int32_t priority = int32_t(1 + random() % 2);
                all[j]->addJointControl(new ScaledControl(w.probe("control"), all[j], priority, pose));
                given[all[j]][priority].push_back(pose);
            }
        }
        std::vector<TransformPair> before;
        for (qx_Joint* j : all) before.push_back(j->local());
        model->setControlsChanged();
        model->applyJointControls(0);
        for (size_t j = 1; j < all.size(); ++j) {
            SCOPED_TRACE(j);
            ModelJoint plain;
            plain.setLocalPair(before[j], false);
            bool written = false;
            for (const auto& [priority, poses] : given[all[j]])
                if (writePlainBlend(plain, poses)) written = true;
            EXPECT_EQ(std::memcmp(&all[j]->local(), &plain.local(), sizeof(TransformPair)), 0);
            if (written) {
                EXPECT_EQ(all[j]->flags() & CSystem::kOrthonormal, plain.flags() & CSystem::kOrthonormal);
            }
            // The frame noted is the one a pose set by itself notes.
            const int32_t noted = all[j]->poseFrame();
            all[j]->setScaledPose(ScaledJointPose());
            EXPECT_EQ(noted, written ? all[j]->poseFrame() : -1);
        }
        model->setRootJoint(nullptr);
    }
}
