// Animation controllers: an animation of the model type's folder fades in,
// runs and fades out on the play clock, hands its joints weighted poses
// (stepped from key to key on a server) and ends itself when done.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/framework/tests/record_checks.h"
#include "tvx/framework/tests/role_game.h"
#include "tvx/models/anim_controller.h"
#include "tvx/models/joint_pose_ops.h"
#include "tvx/models/tests/joint_tree.h"
#include "tvx/models/tests/plain_pose_write.h"
#include "tvx/models/tests/type_world.h"

namespace {

void build(const ScratchFolder& scratch, const std::string& name, const std::string& text) {
    std::ofstream(scratch.file(name + ".txt")) << text;
    ASSERT_EQ(runLevelbuild(scratch.file(name + ".txt"), scratch.file(name)), 0) << name;
}

// The game's animation list from the scratch folder, closed at the end.
struct AnimationList {
    explicit AnimationList(const ScratchFolder& scratch) {
        qx_ModelType::closeAnimationList();
        InFolder in(scratch.path());
        qx_ModelType::openAnimationList();
    }
    ~AnimationList() { qx_ModelType::closeAnimationList(); }
};

// Animations (lengths in seconds, fades 0.2 s unless said):
//   wave   1 s, its arm turning 1 radian about z
//   spin   1 s, looping
//   snap   1 s, no fade-out
//   reach  2 s: the arm's track ends at 1 s, the leg's at 2 s
//   order, shuffle, clamp  no fades, uneven keys: in order and looping, out
//          of order and looping, in order and not looping
//   pair   no fades, looping: the uneven keys on the body and the arm, and
//          on the leg with its second key moved
struct Rig {
    Rig() : scratch("anim_controller"), list((makeFiles(scratch), scratch)) {
        type = w.describe("puppet", "filename = \"" + scratch.file("puppet.mf") + "\"");
        model = u_RefPtr<qx_Model>::adopt(new qx_Model(type, false, nullptr, true));
        joints = giveJoints(model.get(), {{"body", jointAt(0, 0, 0, 2)}, {"arm", jointAt(1, 0, 0)}, {"leg", jointAt(0, 0, -1)}});
    }
    ~Rig() {
        for (auto& c : controllers) c->destroy();
        controllers.clear();
        model->destroy();
        model.reset();
    }
    static void makeFiles(const ScratchFolder& s) {
        const char* turn = "key 0 0 0 0 0 0 0\nkey 1000 0 0 0 0 0 1\n";
        build(s, "wave.dan", std::string("animation\nblend 200 200\ntrack arm duration 1000 loop 0\n") + turn);
        build(s, "spin.dan", std::string("animation\nblend 200 200\ntrack arm duration 1000 loop 1\n") + turn);
        build(s, "snap.dan", std::string("animation\nblend 200 0\ntrack arm duration 1000 loop 0\n") + turn);
        build(s, "reach.dan", std::string("animation\nblend 200 200\ntrack arm duration 1000 loop 0\n") + turn +
                                  "track leg duration 2000 loop 0\nkey 0 0 0 0 0 0 0\nkey 2000 0 0 0 0 0 0\n");
        const char* uneven = "key 0 0 0 0 0 0 0\nkey 130 1 0 0 0 0 0.4\nkey 300 2 0 0 0 0.3 1\nkey 300 3 1 0 0 0 1.2\n"
                             "key 720 4 0 2 0.5 0 2\nkey 1000 5 0 0 0 0 3\n";
        const char* shuffled = "key 400 1 0 0 0 0 0.4\nkey 0 0 0 0 0 0 0\nkey 900 2 0 0 0 0.3 1\nkey 650 3 1 0 0 0 2\n";
        build(s, "order.dan", std::string("animation\nblend 0 0\ntrack arm duration 1200 loop 1\n") + uneven);
        build(s, "shuffle.dan", std::string("animation\nblend 0 0\ntrack arm duration 1000 loop 1\n") + shuffled);
        build(s, "clamp.dan", std::string("animation\nblend 0 0\ntrack arm duration 1000 loop 0\n") + uneven);
        // The body and the arm share their key times, the leg's second key
        // comes later.
        std::string moved = uneven;
        moved.replace(moved.find("key 130 1"), 9, "key 150 1");
        build(s, "pair.dan", std::string("animation\nblend 0 0\ntrack body duration 1200 loop 1\n") + uneven +
                                 "track arm duration 1200 loop 1\n" + uneven + "track leg duration 1200 loop 1\n" +
                                 moved);
        build(s, "puppet.mf",
              "modelfolder\njoint body\njoint arm\njoint leg\nanims\nwave.dan\nspin.dan\nsnap.dan\nreach.dan\n"
              "order.dan\nshuffle.dan\nclamp.dan\npair.dan\nend\n");
    }
    qx_AnimController* play(const char* name, float phase = 0) {
        start = gameClock().sample();
        auto* c = new qx_AnimController(model.get(), name, 1.0f, phase, true);
        controllers.push_back(u_RefPtr<qx_AnimController>::adopt(c));
        return c;
    }
    u_Time at(double seconds) const { return start + u_Time(std::llround(seconds * gameClock().ticksPerSecond)); }
    qx_AnimJointController* armControl() const {
        const auto& controls = joints[1]->controls();
        if (controls.empty() || controls.begin()->second.empty()) return nullptr;
        return dynamic_cast<qx_AnimJointController*>(controls.begin()->second.back());
    }

    ScratchFolder scratch;
    AnimationList list;
    TypeWorld w;
    qx_ModelType* type = nullptr;
    u_RefPtr<qx_Model> model;
    std::vector<qx_Joint*> joints;
    std::vector<u_RefPtr<qx_AnimController>> controllers;
    u_Time start = 0;
};

bool ended(qx_AnimController* c) { return c->isDead() || wire_Object_isDestroyed_const(c->object()); }

struct Moment {
    double seconds;
    int32_t state;
    float weight;
};

void run(Rig& rig, qx_AnimController* c, const std::vector<Moment>& moments, const char* what) {
    for (const Moment& m : moments) {
        c->ageTo(rig.at(m.seconds));
        EXPECT_EQ(c->state(), m.state) << what << " at " << m.seconds << ": " << c->getStateName();
        EXPECT_NEAR(c->weight(), m.weight, 2e-3) << what << " at " << m.seconds;
    }
}

}  // namespace

TEST(AnimController, FadesInRunsAndFadesOutThenEnds) {
    Rig rig;
    ASSERT_TRUE(rig.w.ok);
    ASSERT_EQ(rig.type->animations().count(), 8);
    using A = qx_AnimController;
    qx_AnimController* wave = rig.play("wave.dan");
    ASSERT_NE(wave->animation(), nullptr);
    ASSERT_NE(rig.armControl(), nullptr);
    run(rig, wave,
        {{0.1, A::kSwitchIn, 0.5f}, {0.5, A::kRunning, 1}, {0.9, A::kSwitchOut, 0.5f}, {1.0, A::kDone, 0}}, "wave");
    EXPECT_TRUE(ended(wave));

    // No fade-out: from running straight to done.
    qx_AnimController* snap = rig.play("snap.dan");
    run(rig, snap, {{0.99, A::kRunning, 1}, {1.0, A::kDone, 0}}, "snap");
    EXPECT_TRUE(ended(snap));

    // A looping animation schedules no fade-out and runs until finished.
    qx_AnimController* spin = rig.play("spin.dan");
    EXPECT_EQ(spin->switchOutStart(), A::kNoFadeOut);
    run(rig, spin, {{0.3, A::kRunning, 1}, {25.4, A::kRunning, 1}}, "spin");
    EXPECT_NEAR(spin->getPhase(), 0.4f, 1e-3);
    spin->finish();
    run(rig, spin, {{25.5, A::kSwitchOut, 0.5f}, {25.61, A::kDone, 0}}, "spin finished");
    EXPECT_TRUE(ended(spin));
}

TEST(AnimController, FinishingHalfwayInFadesOutFromHalfWeight) {
    Rig rig;
    ASSERT_TRUE(rig.w.ok);
    using A = qx_AnimController;
    qx_AnimController* wave = rig.play("wave.dan");
    run(rig, wave, {{0.1, A::kSwitchIn, 0.5f}}, "fading in");
    wave->finish();
    // The fade-out starts 0.1 s of play in the past.
    EXPECT_NEAR(wave->switchOutStart(), 0.0f, 2e-3);
    EXPECT_NEAR(wave->computeWeight(), 0.5f, 2e-3);
    run(rig, wave, {{0.15, A::kSwitchOut, 0.25f}, {0.21, A::kDone, 0}}, "finished");

    // A phase keeps the weight the fade-in had reached.
    qx_AnimController* again = rig.play("wave.dan");
    run(rig, again, {{0.05, A::kSwitchIn, 0.25f}}, "again");
    again->setPhase(0.5f);
    EXPECT_NEAR(again->playTime(), 0.5f, 1e-6);
    EXPECT_NEAR(again->computeWeight(), 0.25f, 2e-3);
    EXPECT_NEAR(again->getPhase(), 0.5f, 1e-6);
}

TEST(AnimController, JointsGetWeightedPosesSteppedOnAServer) {
    struct Case {
        bool server;
        double seconds;
        const char* animation;
        int joint;
        float angle;  // about z
    };
    for (const Case& k : {Case{false, 0.5, "wave.dan", 1, 0.5f}, Case{true, 0.5, "wave.dan", 1, 0.0f},
                          // Past the arm track's last key, in a longer animation.
                          Case{false, 1.5, "reach.dan", 1, 1.0f}}) {
        // The game object holds the engine's clocks, so the test's world
        // stays unconstructed; types, models and controllers need it not.
        auto game = u_RefPtr<qx_Game>::adopt(new RoleGame(k.server));
        Rig rig;
        qx_AnimController* c = rig.play(k.animation);
        EXPECT_EQ(c->interpolates(), !k.server);
        c->ageTo(rig.at(k.seconds));
        ASSERT_EQ(c->state(), qx_AnimController::kRunning) << k.animation;
        qx_AnimJointController* control = rig.armControl();
        ASSERT_NE(control, nullptr);
        ScaledJointPose out;
        control->apply(rig.joints[size_t(k.joint)], rig.model->state(), rig.at(k.seconds), out);
        EXPECT_NEAR(out.weight, 1.0f, 1e-6);
        EXPECT_NEAR(out.q.z, std::sin(k.angle / 2), 1e-4) << k.server << " " << k.seconds;
        EXPECT_NEAR(out.q.w, std::cos(k.angle / 2), 1e-4) << k.server << " " << k.seconds;
    }
}

// Nothing of the play clock travels to peers, but all of it is saved: each
// field, given a value of its own, comes back in its place, and no cut of
// the record makes a controller.
TEST(AnimController, ASavedControllerComesBackWithEveryTimingFieldInItsPlace) {
    // A server's controller steps from key to key: interpolation is off. The
    // game object holds the engine's clocks; the test's world stays
    // unconstructed.
    auto game = u_RefPtr<qx_Game>::adopt(new RoleGame(true));
    Rig rig;
    qx_AnimController* c = rig.play("reach.dan", 0.25f);
    c->ageTo(rig.at(0.1));
    c->setSpeed(1.5f);
    c->ageTo(rig.at(0.12));
    c->finish();
    c->setSpeed(1.25f);
    c->ageTo(rig.at(0.16));
    c->noteFinalFrame();
    // Play base 0.63, fade-in from 0.5, fade-out from 0.56, speed 1.25,
    // weight 0.4, play time 0.68; based at 0.12 s, aged at 0.16 s.
    ASSERT_EQ(c->state(), qx_AnimController::kSwitchOut);
    ASSERT_NEAR(c->weight(), 0.4f, 3e-3);
    ASSERT_NEAR(c->playTime(), 0.68f, 3e-3);
    ASSERT_NEAR(c->switchOutStart(), 0.56f, 3e-3);
    ASSERT_FALSE(c->interpolates());

    const std::vector<char> saved = savedRecord(c);
    qx_ObjectFactory factory;
    const char* cursor = saved.data();
    wire_Object* made = factory.createObject(kClassAnimController, &cursor, saved.data() + saved.size(), true);
    ASSERT_NE(made, nullptr);
    auto back = u_RefPtr<qx_AnimController>::adopt(static_cast<qx_AnimController*>(made));
    rig.controllers.push_back(back);
    EXPECT_EQ(cursor, saved.data() + saved.size());
    EXPECT_EQ(savedRecord(back.get()), saved);
    EXPECT_EQ(back->state(), c->state());
    EXPECT_EQ(back->weight(), c->weight());
    EXPECT_EQ(back->playTime(), c->playTime());
    EXPECT_EQ(back->switchOutStart(), c->switchOutStart());
    EXPECT_FALSE(back->interpolates());
    for (size_t n = 0; n + 1 < saved.size(); ++n) {
        cursor = saved.data();
        EXPECT_EQ(factory.createObject(kClassAnimController, &cursor, saved.data() + n, true), nullptr) << n;
    }
}

// A joint control starts its key search where the last one ended, or where
// the last track its controller sampled at the same time found its key, and
// takes that track's key fraction when the keys' times are the same; the
// pose is the one a search from where the play time lies along the length
// finds, bit for bit, as the time jumps about, over keys in order, out of
// order, a track that does not loop, and tracks of one animation whose keys
// lie at the same times and at others, sampled in turn.
TEST(AnimController, SamplesFindTheKeyOfASearchFromWhereTheTimeLies) {
    Rig rig;
    ASSERT_TRUE(rig.w.ok);
    std::mt19937 random(44);
    for (const char* name : {"order.dan", "shuffle.dan", "clamp.dan", "pair.dan"}) {
        SCOPED_TRACE(name);
        qx_AnimController* c = rig.play(name);
        // The controller's controls, one a joint it animates, sampled leg
        // first, then body, arm, and the leg again.
        std::vector<std::pair<qx_Joint*, qx_AnimJointController*>> controls;
        for (size_t j : {2, 0, 1, 2}) {
            const auto& lists = rig.joints[j]->controls();
            auto* control = lists.empty() ? nullptr : dynamic_cast<qx_AnimJointController*>(lists.begin()->second.back());
            if (control && control->owner() == c) controls.emplace_back(rig.joints[j], control);
        }
        ASSERT_FALSE(controls.empty());
        for (int step = 0; step < 400; ++step) {
            const bool loops = controls.front().second->track()->loops();
            const float phase = loops ? std::uniform_real_distribution<float>(-0.3f, 3.0f)(random)
                                      : std::uniform_real_distribution<float>(0.0f, 0.99f)(random);
            c->setPhase(phase);
            ASSERT_EQ(c->weight(), 1.0f) << phase;
            for (auto [joint, control] : controls) {
                AnimTrack* track = control->track();
                ScaledJointPose out, expected;
                control->apply(joint, rig.model->state(), 0, out);
                const std::vector<AnimKey>& keys = track->keys;
                const size_t n = keys.size();
                const double length = track->duration;
                double t = c->playTime();
                if (loops) {
                    t = std::fmod(t, length);
                    if (t < keys.front().time) t += std::ceil((keys.front().time - t) / length) * length;
                } else {
                    t = std::fmax(keys.front().time, std::fmin(t, keys.back().time));
                }
                size_t k = n - 1;
                if (length > 0 && t < length) k = std::min(n - 1, size_t(std::fmax(0.0, t / length * double(n))));
                while (k + 1 < n && keys[k + 1].time <= t) ++k;
                while (k > 0 && keys[k].time > t) --k;
                if (k + 1 < n || loops) {
                    const size_t next = k + 1 < n ? k + 1 : 0;
                    const double span = (k + 1 < n ? keys[next].time : length + keys.front().time) - keys[k].time;
                    track->interpolate(expected, k, span > 0 ? float((t - keys[k].time) / span) : 0.0f, next);
                } else {
                    expected = track->poseCache[k];
                }
                ASSERT_EQ(std::memcmp(&out, &expected, sizeof out), 0)
                    << phase << " on " << joint->name().c_str() << " at key " << k;
            }
        }
    }
}

TEST(AnimController, AnUnknownAnimationMakesNoControlsAndEndsAtOnce) {
    Rig rig;
    ASSERT_TRUE(rig.w.ok);
    qx_AnimController* c = rig.play("nothing.dan");
    EXPECT_EQ(c->animation(), nullptr);
    EXPECT_EQ(rig.armControl(), nullptr);
    EXPECT_EQ(c->state(), qx_AnimController::kDone);
    EXPECT_STREQ(c->getStateName(), "DONE");
    EXPECT_STREQ(qx_AnimController::stateName(7), "UNKNOWN_STATE");
    // Not a script object.
    EXPECT_EQ(c->table, nullptr);
    c->ageTo(rig.at(0.01));
    EXPECT_TRUE(ended(c));
}

// Each of its joint controls holds the controller, beside its maker: it goes
// when the last of them lets go.
TEST(AnimController, ItsMakerAndEachJointControlHoldIt) {
    Rig rig;
    ASSERT_TRUE(rig.w.ok);
    qx_AnimController* reach = rig.play("reach.dan");
    u_WeakPtr<qx_AnimController> watch(reach);
    // The maker, the arm's and the leg's controls (a strong and a weak
    // reference each), and the watch.
    EXPECT_EQ(u_Refcount_refs(reach->engine), 6);
    reach->ageTo(rig.at(2.5));
    ASSERT_TRUE(ended(reach));
    rig.controllers.clear();
    EXPECT_EQ(u_Refcount_refs(reach->engine), 5);
    for (qx_Joint* joint : rig.joints) joint->purgeDeadControls();
    EXPECT_TRUE(watch.isDead());
    EXPECT_EQ(u_Refcount_refs(reach->engine), 1);
}

// A client's model starts its type's "auto_play" animation as the type
// builds it. The game object here was never constructed; the controller is
// still the model's and the game's world's, and all of it goes in order.
TEST(AnimController, AClientsModelStartsItsTypesAutoPlayAnimation) {
    auto game = u_RefPtr<qx_Game>::adopt(new RoleGame(false));
    ScratchFolder scratch("auto_play");
    build(scratch, "auto_play.dan",
          "animation\nblend 0 0\ntrack arm duration 1000 loop 1\nkey 0 0 0 0 0 0 0\nkey 1000 0 0 0 0 0 1\n");
    build(scratch, "toy.mf", "modelfolder\njoint body\njoint arm\nanims\nauto_play.dan auto_play\nend\n");
    AnimationList list(scratch);
    // The game object holds the engine's clocks: the types' world stays
    // unconstructed.
    TypeWorld w;
    qx_ModelType* type = w.describe("toy", "filename = \"" + scratch.file("toy.mf") + "\"");
    auto model = u_RefPtr<qx_Model>::adopt(new qx_Model(type, false, nullptr, true));
    ASSERT_TRUE(type->initModel(model.get(), nullptr));
    ASSERT_EQ(model->controllers().size(), 1u);
    auto* c = dynamic_cast<qx_AnimController*>(model->controllers()[0].get());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->animation(), nullptr);
    EXPECT_EQ(c->state(), qx_AnimController::kRunning);
    model->destroy();
    model.reset();
}

// A model's frame samples every animation control of a stretch of joints
// before it sets their poses: each joint still gets, bit for bit, the blend
// of its controls' samples taken one by one, with the poses normalised and
// set as its own pose write would, whether its run lies in such a stretch,
// holds another kind of control or is the root's.
TEST(AnimController, AModelsFrameGivesEachJointTheBlendOfItsControlsSamples) {
    Rig rig;
    ASSERT_TRUE(rig.w.ok);
    for (const char* name : {"pair.dan", "order.dan", "wave.dan"}) rig.play(name);
    std::mt19937 random(9);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        if (round == 30) {
            // From here on the leg's run holds a control of another kind.
            const JointPose fixed(Quaternion{0, 0.6f, 0, 0.8f}, vec3{1, 2, 3}, 0.5f, 0, 0);
            rig.joints[2]->addJointControl(new FixedControl(rig.controllers[0].get(), rig.joints[2], 1, 5, fixed));
            rig.model->setControlsChanged();
        }
        const u_Time time = rig.at(std::uniform_real_distribution<double>(0.0, 0.75)(random));
        for (auto& c : rig.controllers) c->ageTo(time);
        std::vector<TransformPair> expected;
        for (size_t j = 1; j < rig.joints.size(); ++j) {
            qx_Joint* joint = rig.joints[j];
            ModelJoint plain;
            plain.setLocalPair(joint->local(), false);
            std::vector<ScaledJointPose> samples;
            for (qx_JointControl* control : joint->controls().at(1))
                control->apply(joint, rig.model->state(), time, samples.emplace_back());
            writePlainBlend(plain, samples);
            expected.push_back(plain.local());
        }
        rig.model->applyJointControls(time);
        for (size_t j = 1; j < rig.joints.size(); ++j)
            EXPECT_EQ(std::memcmp(&rig.joints[j]->local(), &expected[j - 1], sizeof(TransformPair)), 0)
                << rig.joints[j]->name().c_str();
    }
}
