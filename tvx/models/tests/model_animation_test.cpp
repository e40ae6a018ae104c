// A model's animations by name from its type's table: each a controller of
// the model that fades in, runs and fades out while the model is aged, its
// rate from the animation's reference speed, started again rather than
// twice, finishing the animations whose groups it meets, and layered ones
// joining the phase of their class.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/models/anim_controller.h"
#include "tvx/models/tests/joint_tree.h"
#include "tvx/models/tests/type_world.h"

namespace {

void build(const ScratchFolder& scratch, const std::string& name, const std::string& text) {
    std::ofstream(scratch.file(name + ".txt")) << text;
    ASSERT_EQ(runLevelbuild(scratch.file(name + ".txt"), scratch.file(name)), 0) << name;
}

std::string animation(const char* head, bool loop) {
    return std::string("animation\nblend 200 200\n") + head + "track arm duration 1000 loop " + (loop ? "1" : "0") +
           "\nkey 0 0 0 0 0 0 0\nkey 1000 4 0 0 0 0 0\n";
}

// A type whose table holds (lengths 1 s, fades 0.2 s):
//   walk       reference speed 2          walk_fast  reference speed 0
//   stride     class 1, looping           amble      class 1, looping
//   wave       group 1, looping           nod        group 2, looping
//   shrug      group 3
struct Actor {
    Actor() : scratch("model_animation") {
        build(scratch, "walk.dan", animation("speed 2\n", false));
        build(scratch, "walk_fast.dan", animation("speed 0\n", false));
        build(scratch, "stride.dan", animation("class 1\n", true));
        build(scratch, "amble.dan", animation("class 1\n", true));
        build(scratch, "wave.dan", animation("group 1\n", true));
        build(scratch, "nod.dan", animation("group 2\n", true));
        build(scratch, "shrug.dan", animation("group 3\n", false));
        build(scratch, "actor.mf",
              "modelfolder\njoint body\njoint arm\nanims\nwalk.dan walk\nwalk_fast.dan walk_fast\nstride.dan stride\n"
              "amble.dan amble\nwave.dan wave\nnod.dan nod\nshrug.dan shrug\nend\n");
        qx_ModelType::closeAnimationList();
        {
            InFolder in(scratch.path());
            qx_ModelType::openAnimationList();
        }
        type = w.describe("actor", "filename = \"" + scratch.file("actor.mf") + "\"");
        model = u_RefPtr<qx_Model>::adopt(new qx_Model(type, false, nullptr, true));
        joints = giveJoints(model.get(), {{"body", jointAt(0, 0, 0, 1)}, {"arm", jointAt(1, 0, 0)}});
    }
    ~Actor() {
        model->destroy();
        model.reset();
        qx_ModelType::closeAnimationList();
    }
    u_Time at(double seconds) const { return start + u_Time(std::llround(seconds * gameClock().ticksPerSecond)); }
    qx_AnimController* play(const char* name, float speed = 1.0f, bool layered = false) {
        start = gameClock().sample();
        return layered ? model->playLayeredAnimation(name, speed) : model->playAnimation(name, speed);
    }
    int animationControllers() const {
        int n = 0;
        for (const auto& c : model->controllers())
            if (c && !c->isDead() && dynamic_cast<qx_AnimController*>(c.get())) ++n;
        return n;
    }

    ScratchFolder scratch;
    TypeWorld w;
    qx_ModelType* type = nullptr;
    u_RefPtr<qx_Model> model;
    std::vector<qx_Joint*> joints;
    u_Time start = 0;
};

}  // namespace

TEST(ModelAnimation, AWalkFadesInRunsAndFadesOutWhileTheModelIsAged) {
    Actor a;
    qx_AnimController* walk = a.play("walk", 2.0f);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(a.animationControllers(), 1);
    struct Moment {
        double seconds;
        int32_t state;
        bool playing;
        float armX;  // the track's x at the play time, on top of nothing
    };
    const Moment moments[] = {
        {0.1, qx_AnimController::kSwitchIn, true, 0.4f},
        {0.5, qx_AnimController::kRunning, true, 2.0f},
        {0.9, qx_AnimController::kSwitchOut, false, 3.6f},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.seconds);
        a.model->ageTo(a.at(m.seconds));
        EXPECT_EQ(walk->state(), m.state);
        EXPECT_EQ(a.model->isAnimationPlaying("WALK"), m.playing);
        EXPECT_NEAR(a.joints[1]->local().forward.position.x, m.armX, 1e-3);
    }
    // Done: the controller ends itself, and the model lets it go.
    a.model->ageTo(a.at(1.1));
    a.model->ageTo(a.at(1.2));
    EXPECT_EQ(a.animationControllers(), 0);
    EXPECT_FALSE(a.model->isAnimationPlaying("walk"));
}

TEST(ModelAnimation, RatesFollowTheReferenceSpeedAndTheSameAnimationRestarts) {
    struct Case {
        const char* name;
        float speed;
        float rate;
    };
    const Case cases[] = {
        {"walk", 0.4f, 0.3f},  // 0.2 is raised to 0.3
        {"walk", 4.0f, 2.0f},
        {"walk_fast", 5.0f, 1.0f},  // no reference speed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.speed));
        Actor a;
        qx_AnimController* played = a.play(c.name, c.speed);
        ASSERT_NE(played, nullptr);
        played->ageTo(a.at(0.25));
        EXPECT_NEAR(played->playTime(), 0.25f * c.rate, 2e-3);
        // Again: the same controller from the start, not a second one.
        EXPECT_EQ(a.play(c.name, c.speed), played);
        EXPECT_EQ(a.animationControllers(), 1);
        EXPECT_EQ(played->playTime(), 0.0f);
    }
    Actor a;
    EXPECT_EQ(a.play("nothing"), nullptr);
    EXPECT_FALSE(a.model->isAnimationPlaying("nothing"));
    a.model->stopAnimation("nothing", true);
    EXPECT_EQ(a.model->startAnimation(-1, 1.0f), nullptr);
    EXPECT_EQ(a.model->startAnimation(99, 1.0f), nullptr);
    EXPECT_EQ(a.animationControllers(), 0);
}

TEST(ModelAnimation, GroupsFinishWhatTheyMeetAndLayersJoinTheirClassInStep) {
    Actor a;
    qx_AnimController* wave = a.play("wave", 1.0f, true);
    qx_AnimController* nod = a.play("nod", 1.0f, true);
    ASSERT_NE(wave, nullptr);
    ASSERT_NE(nod, nullptr);
    a.play("walk");  // group 0 finishes nothing
    EXPECT_EQ(wave->switchOutStart(), qx_AnimController::kNoFadeOut);
    EXPECT_EQ(nod->switchOutStart(), qx_AnimController::kNoFadeOut);
    a.play("shrug");  // group 3 meets both
    EXPECT_NE(wave->switchOutStart(), qx_AnimController::kNoFadeOut);
    EXPECT_NE(nod->switchOutStart(), qx_AnimController::kNoFadeOut);

    // A layered animation of a class starts at the phase of one playing.
    qx_AnimController* stride = a.play("stride");
    stride->ageTo(a.at(0.3));
    qx_AnimController* amble = a.model->playLayeredAnimation("amble", 1.0f);
    ASSERT_NE(amble, nullptr);
    EXPECT_NEAR(amble->getPhase(), stride->getPhase(), 1e-3);
    EXPECT_NEAR(amble->getPhase(), 0.3f, 2e-3);

    a.model->stopAnimationsByMask(2, true);
    EXPECT_TRUE(nod->isDead() || wire_Object_isDestroyed_const(nod->object()));
    a.model->stopAllAnimations(false);
    EXPECT_NE(stride->switchOutStart(), qx_AnimController::kNoFadeOut);
    a.model->stopAllAnimations(true);
    EXPECT_EQ(a.animationControllers(), 0);
}

TEST(ModelAnimation, AVariantFallsBackToThePlainName) {
    Actor a;
    const int32_t walk = a.model->findAnimationVariant("walk", "");
    ASSERT_GE(walk, 0);
    EXPECT_EQ(a.model->findAnimationVariant("walk", "_fast"), walk + 1);
    EXPECT_EQ(a.model->findAnimationVariant("walk", "_slow"), walk);
    EXPECT_EQ(a.model->findAnimationVariant("nothing", "_slow"), -1);
    EXPECT_EQ(a.model->findAnimationVariant(std::string(600, 'w').c_str(), "_fast"), -1);
}
