// Trigger joints on bounds and the events their touches make: the "links"
// of a property text, a touch episode running the joint's handler once,
// and the script class "Trigger".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tests/noted_scripts.h"
#include "tvx/models/tests/controller_fixture.h"
#include "tvx/models/tests/joint_doubles.h"
#include "tvx/scene/model_interaction.h"
#include "tvx/scene/trigger_event.h"
#include "vorn2/script.h"

namespace {

// The handlers of the joints below, compiled from script, and the world of
// the controllers' tests.
struct TriggerWorld {
    NotingKernel kernel;
    ControllerWorld w;
    u_RefPtr<qx_Game> game;
    JointBuild build;
    std::vector<uint8_t> bytes;
    std::vector<qx_Joint*> joints;
    qx_Model* level = nullptr;

    TriggerWorld() {
        game = u_RefPtr<qx_Game>::adopt(new ScriptGame);
        const char text[] =
            "float Trigger::gate() { note(\"gate\"); return 0; }\n"
            "float Trigger::hold() { float i; note(\"hold\"); i = 0; while (i < 3) { sleep; i += 1; } return 0; }\n"
            "float Joint::jointOnly() { note(\"joint\"); return 0; }\n";
        EXPECT_TRUE(game->compileScript(text, int(sizeof text - 1), "triggers"));
        level = w.model();
        build.model = level;
        bytes = jointFile({JointSpec(5).withChildren(5), JointSpec(17), JointSpec(17), JointSpec(0, {0}), JointSpec(17),
                           JointSpec(17)});
        size_t at = 0;
        level->setRootJoint(readJointTree(build, bytes, at, nullptr, joints));
        const char* names[] = {"Root", "gate on_trigger=gate,hold;", "hold on_trigger=hold", "door", "silent",
                               "fallback on_trigger=jointOnly"};
        for (size_t i = 0; i < joints.size(); ++i) joints[i]->setName(names[i]);
    }
};

// A trigger volume owned by the level's controller and a mover touching it.
struct Touching : ::testing::Test {
    TriggerWorld t;
    qx_BoundedController* owner = nullptr;
    qx_BoundedController* mover = nullptr;
    qx_ModelBound* volume = nullptr;
    qx_ModelBound* body = nullptr;

    void SetUp() override {
        ASSERT_TRUE(t.w.ok);
        owner = t.w.keep(new qx_BoundedController(true));
        ASSERT_TRUE(owner->setModel(t.level));
        const float box[6] = {-2, -2, -2, 2, 2, 2};
        volume = new qx_ModelBound(box, 0, 1, 1, 0);  // touches, blocks nothing
        volume->setOwner(owner, true);
        ASSERT_TRUE(owner->setBound(volume));
        mover = t.w.keep(new qx_BoundedController(true));
        ASSERT_TRUE(mover->setModel(t.w.model(vec3{10, 0, 0})));
        body = boxBound(mover, vec3{10, 0, 0});
        ASSERT_TRUE(mover->setBound(body));
    }
    void moveTo(float x) {
        const float p[3] = {x, 0, 0};
        body->translateTo(p, 1.0f);
        owner->processInteractions();
    }
};

TEST_F(Touching, LinksNameTheTriggerJointsOfTheOwnersModel) {
    volume->attachTriggers("links 1,2 4");
    ASSERT_TRUE(volume->hasTriggers());
    EXPECT_EQ(*volume->triggerJoints(), (std::vector<qx_Joint*>{t.joints[1], t.joints[2]}));
    // A mesh joint is no trigger; an id no joint has adds nothing; a comma
    // not followed by a digit ends the list.
    volume->attachTriggers("kind=volume; links=3,44,5,,1");
    EXPECT_EQ(*volume->triggerJoints(), (std::vector<qx_Joint*>{t.joints[5]}));
    // Texts without links, or a bound without owner, change nothing.
    volume->attachTriggers("linked 1");
    volume->attachTriggers("");
    EXPECT_EQ(*volume->triggerJoints(), (std::vector<qx_Joint*>{t.joints[5]}));
    const float box[6] = {0, 0, 0, 1, 1, 1};
    qx_ModelBound ownerless(box, 0, 1, 1, 0);
    ownerless.attachTriggers("links 1");
    EXPECT_FALSE(ownerless.hasTriggers());
}

TEST_F(Touching, EachTouchEpisodeRunsTheHandlerOnce) {
    volume->attachTriggers("links 1");
    moveTo(2);  // against the volume
    EXPECT_EQ(calls(), (std::vector<std::string>{"gate"}));
    moveTo(1.5f);  // still touching
    moveTo(2.5f);
    EXPECT_EQ(calls().size(), 1u);
    moveTo(10);  // out, and in again
    moveTo(2);
    EXPECT_EQ(calls(), (std::vector<std::string>{"gate", "gate"}));
    // A disabled trigger is skipped.
    t.joints[1]->setDisabled(true);
    moveTo(10);
    moveTo(2);
    EXPECT_EQ(calls().size(), 2u);
}

TEST_F(Touching, ATouchThatStartedBeforeTheLinksIsRegistered) {
    moveTo(2);
    EXPECT_TRUE(calls().empty());
    volume->attachTriggers("links 2");
    owner->processInteractions();
    EXPECT_EQ(calls(), (std::vector<std::string>{"hold"}));
    // The sleeping script keeps its event in the mover's touches while the
    // mover touches; a new touch of the same joint then joins it.
    EXPECT_EQ(mover->touchCount(), 1u);
    TriggerTouch* live = mover->findTouchForJoint(t.joints[2]);
    ASSERT_NE(live, nullptr);
    moveTo(10);
    EXPECT_FALSE(live->pruneTouchers());
    moveTo(2);  // a new episode: a new event though the old script sleeps
    EXPECT_EQ(calls(), (std::vector<std::string>{"hold", "hold"}));
    EXPECT_EQ(mover->touchCount(), 2u);
    // Once the scripts have ended their events go.
    for (int frame = 0; frame < 4; ++frame) v_ScriptKernel_update();
    EXPECT_FALSE(mover->removeFinishedTouches());
}

TEST_F(Touching, TheEventAnswersItsScriptAsTrigger) {
    moveTo(2);
    qx_ModelInteraction* touch = body->solid;
    ASSERT_NE(touch, nullptr);
    ASSERT_TRUE(touch->touching);
    // Only the first name of "gate,hold" runs.
    auto* event = new qx_TriggerEvent(t.joints[1], owner, mover, touch, nullptr);
    event->ref();
    EXPECT_EQ(calls(), (std::vector<std::string>{"gate"}));
    EXPECT_TRUE(event->isFinished());
    EXPECT_TRUE(event->isKindOf("Trigger"));
    EXPECT_FALSE(event->isKindOf("Joint"));
    v_ScriptValue v;
    EXPECT_FALSE(event->setValue("triggerer", &v));
    ASSERT_TRUE(event->getValue("triggerer", &v));
    EXPECT_EQ(v.getObject(), mover->scriptObject());
    ASSERT_TRUE(event->getValue("trigger_owner", &v));
    EXPECT_EQ(v.getObject(), owner->scriptObject());
    ASSERT_TRUE(event->getValue("trigger_joint", &v));
    EXPECT_EQ(v.getObject(), static_cast<v_ScriptObject*>(t.joints[1]));
    // "touching" answers while the interaction touches, and once it has
    // stopped, no more.
    v_ScriptThread** cell = v_ScriptKernel_newThread();
    ASSERT_TRUE(event->callMethod("touching", 0, nullptr, cell));
    EXPECT_TRUE(v_ScriptThread_getResult(*cell)->isTrue());
    moveTo(10);
    ASSERT_TRUE(event->callMethod("touching", 0, nullptr, cell));
    EXPECT_FALSE(v_ScriptThread_getResult(*cell)->isTrue());
    moveTo(2);
    ASSERT_TRUE(event->callMethod("touching", 0, nullptr, cell));
    EXPECT_FALSE(v_ScriptThread_getResult(*cell)->isTrue());
    // Other methods fall through to the joint, then to the globals.
    ASSERT_TRUE(event->callMethod("jointOnly", 0, nullptr, cell));
    EXPECT_EQ(calls().back(), "joint");
    u_Refcount_deref(*cell);
    // The triggerer gone, the value is a null object, still answered.
    mover->destroy();
    t.w.controllers.erase(t.w.controllers.begin() + 1);
    ASSERT_TRUE(event->getValue("triggerer", &v));
    EXPECT_EQ(v.type, v_ScriptValue::Handle);
    EXPECT_EQ(v.getObject(), nullptr);
    event->deref();
}

TEST_F(Touching, AJointWithoutAHandlerMakesAFinishedEvent) {
    for (int j : {4, 3}) {
        auto* event = new qx_TriggerEvent(t.joints[size_t(j)], owner, mover, nullptr, nullptr);
        event->ref();
        EXPECT_TRUE(event->isFinished()) << j;
        event->deref();
    }
    volume->attachTriggers("links 4");
    moveTo(2);
    EXPECT_EQ(mover->touchCount(), 0u);
    EXPECT_TRUE(calls().empty());
}

}  // namespace
