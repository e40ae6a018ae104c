// A mover's move goes in steps, with the scene's contacts walked between
// them; a trigger's script in a walk, or the hook of a thing the mover
// bumps into or touches (as it moves or as it is placed), may end the
// mover, its model, its bound or the level's controller. The rest of the move keeps to what is left, and nothing it
// reads has gone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tvx/framework/api_clock.h"
#include "tvx/models/tests/contact_world.h"

namespace {

using namespace contacts;

using Level = Hooked<qx_ModelController>;

// A mover whose motion covers half of what is left of the span at each
// step, down to a hundredth of a second.
class HalvingMover : public Hooked<qx_ModelController> {
public:
    double getTransform(JointPose& frame, double span) override {
        qx_ModelController::getTransform(frame, span);
        return span > 0.01 ? span / 2 : span;
    }
};

// The mover's model wants to stand at x; the next frame's motion takes it
// there, or as far as the volume's face (x = 3 from outside at 10).
void moveWithin(HalvingMover* m, qx_Model* model, float x) {
    u_Time time = gameClock().sample();
    m->ageTo(time);
    m->updateMotion();
    model->state()->position = vec3{x, 0, 0};
    m->ageTo(time + u_Time(gameClock().ticksPerSecond / 20));
    m->updateMotion();
}

TEST(MoverEndedInItsMove, TheRestOfTheMoveKeepsToWhatIsLeft) {
    struct World {
        ContactWorld<Level> t{"links 1"};
        HalvingMover* mover = t.moverAt<HalvingMover>(10);
        qx_Model* model = mover->getModel();
    };
    const struct {
        const char* what;
        std::function<void(World&)> use;  // the mover's first use
        std::function<void(World&)> check;
    } cases[] = {
        {"the mover destroyed", [](World& s) { s.mover->destroy(); },
         [](World& s) {
             EXPECT_TRUE(s.mover->isDead());
             EXPECT_EQ(s.mover->bound(), nullptr);
         }},
        {"the mover destroyed and let go",
         [](World& s) {
             s.mover->destroy();
             s.t.letGo(s.mover);
         },
         [](World&) {}},
        {"its model destroyed", [](World& s) { s.model->destroy(); },
         [](World& s) {
             EXPECT_FALSE(s.mover->isDead());
             EXPECT_EQ(s.mover->getModel(), nullptr);
         }},
        {"its bound taken away", [](World& s) { s.mover->removeBound(); },
         [](World& s) {
             // Without a bound the model goes where its motion says.
             EXPECT_EQ(s.mover->bound(), nullptr);
             EXPECT_EQ(s.model->state()->position.x, 3.0f);
         }},
        {"its bound replaced",
         [](World& s) {
             s.mover->removeBound();
             EXPECT_TRUE(s.mover->setBound(boxBound(s.mover, vec3{10, 0, 0})));
         },
         [](World& s) {
             // The rest of the move is the new bound's, into the volume
             // again.
             ASSERT_NE(s.mover->bound(), nullptr);
             EXPECT_EQ(s.mover->bound()->transform()->position[0], 3.0f);
             EXPECT_EQ(calls(), (std::vector<std::string>{"react", "react"}));
         }},
        {"the level's controller destroyed", [](World& s) { s.t.owner->destroy(); },
         [](World& s) {
             // The mover stays where its first step left it.
             EXPECT_FALSE(s.mover->isDead());
             ASSERT_NE(s.mover->bound(), nullptr);
             EXPECT_EQ(s.mover->bound()->transform()->position[0], 3.0f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World s;
        s.mover->onUse = [&s, &c] {
            if (s.mover->uses == 1) c.use(s);
        };
        moveWithin(s.mover, s.model, 2);
        EXPECT_EQ(calls().front(), "react");
        c.check(s);
    }
}

// A level entity whose bump or touch hook runs what the test gives it in
// place of the level's own.
class Hooks : public Level {
public:
    void onTouchBegin(qx_ModelInteraction* i) override { onBumped ? onBumped() : Level::onTouchBegin(i); }
    void onTouch(qx_ModelInteraction* i) override { onTouched ? onTouched() : Level::onTouch(i); }
    std::function<void()> onBumped, onTouched;
};

TEST(MoverEndedInItsMove, ABumpThatEndsTheMoverEndsItsMoveThere) {
    const struct {
        const char* what;
        bool letGo;
        bool onlyTheBound;
    } cases[] = {
        {"the mover destroyed", false, false},
        {"the mover destroyed and let go", true, false},
        {"its bound taken away", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ContactWorld<Hooks> t{"links 1"};
        t.volume->flags |= qx_ModelBound::kWantsCallbacks;
        auto* mover = t.moverAt<HalvingMover>(10);
        qx_Model* model = mover->getModel();
        int bumps = 0;
        t.owner->onBumped = [&] {
            if (++bumps > 1) return;
            if (c.onlyTheBound) {
                mover->removeBound();
                return;
            }
            mover->destroy();
            if (c.letGo) t.letGo(mover);
        };
        moveWithin(mover, model, 2);
        EXPECT_EQ(bumps, 1);
        if (c.letGo) continue;
        EXPECT_EQ(mover->bound(), nullptr);
        EXPECT_EQ(mover->isDead(), !c.onlyTheBound);
    }
}

TEST(MoverEndedInItsMove, ATouchThatEndsTheMoverAsItIsPlacedLeavesItUnplaced) {
    for (bool onlyTheBound : {false, true}) {
        SCOPED_TRACE(onlyTheBound ? "its bound taken away" : "the mover destroyed");
        ContactWorld<Hooks> t{"links 1"};
        // A volume that touches and blocks nothing, and tells its owner.
        const float box[6] = {18, -2, -2, 22, 2, 2};
        auto* field = new qx_ModelBound(box, qx_ModelBound::kWantsCallbacks, 2, 1, 0);
        auto* fieldOwner = t.w.keep(new Hooks);
        ASSERT_TRUE(fieldOwner->setModel(t.w.model()));
        field->setOwner(fieldOwner, true);
        ASSERT_TRUE(fieldOwner->setBound(field));
        auto* mover = t.w.keep(new HalvingMover);
        ASSERT_TRUE(mover->setModel(t.w.model(vec3{20, 0, 0})));
        int touches = 0;
        fieldOwner->onTouched = [&] {
            if (++touches > 1) return;
            if (onlyTheBound)
                mover->removeBound();
            else
                mover->destroy();
        };
        EXPECT_TRUE(mover->setBound(boxBound(mover, vec3{20, 0, 0})));
        EXPECT_EQ(touches, 1);
        EXPECT_EQ(mover->bound(), nullptr);
        EXPECT_FALSE(mover->isSliding());
    }
}

}  // namespace
