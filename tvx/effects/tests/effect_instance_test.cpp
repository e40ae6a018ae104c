// Effect instances in one process: life and start delay on the owner's
// clock, the unlimited life span, the creation distance, motion and lights,
// the random orientations and the saved record.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tvx/effects/tests/clocked_effect.h"
#include "tvx/models/tests/joint_doubles.h"
#include "tvx/models/typed_joint.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/wire_bytes.h"


TEST(EffectInstance, LifeSpansAndTheUnlimitedOne) {
    struct Case {
        const char* lifeSpan;
        const char* startDelay;
        double remaining;
        double aliveAt, deadAt;
    };
    const Case cases[] = {
        {"0.5", "0", 0.5, 0.49, 0.51},
        {"0.5", "0.25", 0.75, 0.74, 0.76},
        // A negative life span adds no start delay.
        {"-0.5", "0.25", -0.5, -1, 0.01},
        {"-1", "0.25", -1.0, 1e6, -1},
    };
    for (const Case& c : cases) {
        EffectWorld w(true);
        w.root.read(std::string("@Effect \"e\" { life_span = ") + c.lifeSpan + " start_delay = " + c.startDelay + " }");
        Clocked e(w, "e");
        EXPECT_DOUBLE_EQ(e.effect->remainingLife(), c.remaining) << c.lifeSpan;
        // The server counts the start delay in the life but never waits.
        EXPECT_EQ(e.effect->startDelayLeft(), 0.0f);
        if (c.aliveAt >= 0) {
            e.ageTo(c.aliveAt);
            EXPECT_FALSE(e.destroyed()) << c.lifeSpan << " " << c.startDelay;
        }
        if (c.deadAt >= 0) {
            e.ageTo(c.deadAt);
            EXPECT_TRUE(e.destroyed()) << c.lifeSpan << " " << c.startDelay;
        }
    }
}

TEST(EffectInstance, AClientStartsAfterItsDelay) {
    EffectWorld w(false);
    w.root.read("@Effect \"e\" { life_span = 0.5 start_delay = 0.25 addLight(LT_CONSTANT, 1, 0, 0, 1, 1, 1, FALSE, 1, 2) }");
    Clocked e(w, "e");
    EXPECT_FLOAT_EQ(e.effect->startDelayLeft(), 0.25f);
    EXPECT_FALSE(e.effect->hasStarted());
    e.ageTo(0.2);
    EXPECT_FALSE(e.effect->hasStarted());
    EXPECT_TRUE(w.scene->lights.empty());
    e.ageTo(0.26);
    EXPECT_TRUE(e.effect->hasStarted());
    EXPECT_EQ(w.scene->lights.size(), 2u);
    EXPECT_EQ(w.scene->lights.front()->position()[2], 30.0f);
    // What the renderer attaches to a light it is given is let go with it.
    static int released;
    released = 0;
    LightAttachment records[2] = {{[](LightAttachment*) { ++released; }}, {[](LightAttachment*) { ++released; }}};
    int n = 0;
    for (Light* light : w.scene->lights) light->setCallback(&records[n++]);
    e.ageTo(0.8);
    EXPECT_TRUE(e.destroyed());
    EXPECT_TRUE(w.scene->lights.empty());
    EXPECT_EQ(released, 2);
}

TEST(EffectInstance, AClientEffectBeyondItsDistanceNeverStarts) {
    EffectWorld w(false);
    w.root.read("@Effect \"near\" { max_creation_distance = 100 } @Effect \"any\" { }");
    // Without an active camera every distance is too far.
    Clocked beyond(w, "near");
    EXPECT_TRUE(beyond.destroyed());
    EXPECT_FALSE(beyond.effect->hasStarted());
    Clocked started(w, "any");
    EXPECT_TRUE(started.effect->hasStarted());
    EXPECT_FALSE(started.destroyed());
}

TEST(EffectInstance, AFreeEffectMovesWithItsVelocityAndTakesItsLights) {
    EffectWorld w(false);
    w.root.read("@Effect \"e\" { life_span = 10 addLight(LT_SIN, 1, 0, 0, 1, 1, 1, FALSE, 1) }");
    Clocked e(w, "e");
    e.effect->setVelocity(vec3{2, 0, -4});
    e.ageTo(0.5);
    EXPECT_NEAR(e.effect->frame().position.x, 11, 1e-3);
    EXPECT_NEAR(e.effect->frame().position.z, 28, 1e-3);
    ASSERT_EQ(w.scene->lights.size(), 1u);
    EXPECT_EQ(w.scene->lights.front()->position()[0], e.effect->frame().position.x);
    EXPECT_EQ(w.scene->lights.front()->position()[2], e.effect->frame().position.z);
}

TEST(EffectInstance, RandomOrientationsTurnAboutTheirAxis) {
    struct Case {
        const char* option;
        int fixedAxis;  // -1: any
    };
    for (const Case& c : {Case{"random_x", 0}, Case{"random_y", 1}, Case{"random_z", 2}, Case{"random_all", -1}}) {
        EffectWorld w(false);
        w.root.read(std::string("@Effect \"e\" { orient_option = \"") + c.option + "\" }");
        for (int i = 0; i < 20; ++i) {
            Clocked e(w, "e");
            const Quaternion& q = e.effect->orientationOffset();
            EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-4) << c.option;
            if (c.fixedAxis < 0) continue;
            mat3 m;
            q.toMatrix(m);
            // The fixed axis maps onto itself.
            EXPECT_NEAR(m.m[c.fixedAxis * 4], 1.0f, 1e-4f) << c.option;
        }
    }
}

namespace {

// The effect's own part of its saved record, checked as it is written.
std::vector<char> ownSavedBytes(qx_Effect* effect) {
    const int length = effect->_saveSerializeLength() - effect->wire_Object::_saveSerializeLength();
    std::vector<char> bytes(size_t(effect->_saveSerializeLength()));
    std::vector<char*> slots(size_t(effect->_saveFixupCount()) + 1);
    char* cursor = bytes.data();
    char** fixups = slots.data();
    EXPECT_TRUE(effect->_saveSerialize(&cursor, &fixups));
    EXPECT_EQ(cursor - bytes.data(), effect->_saveSerializeLength());
    EXPECT_EQ(fixups - slots.data(), effect->_saveFixupCount());
    return std::vector<char>(bytes.end() - length, bytes.end());
}

}  // namespace

// Every field, given a value of its own (a turned orientation offset, a
// velocity of three different components), comes back in its place: the
// loaded effect writes the same record again.
TEST(EffectInstance, TheSavedRecordComesBack) {
    EffectWorld w(true);
    w.load("@Effect \"p\" { life_span = 3 add_periodic_effect = \"q,0.5\" orient_option = \"random_all\" } "
           "@Effect \"q\" { }");
    Clocked e(w, "p");
    e.effect->setVelocity(vec3{1, 2, 3});
    e.effect->initPeriodicEffects();
    const Quaternion& turn = e.effect->orientationOffset();
    ASSERT_NE(turn.x, turn.y);
    ASSERT_NE(turn.z, turn.w);
    const std::vector<char> bytes = ownSavedBytes(e.effect);
    const char* from = bytes.data();
    auto back = u_RefPtr<qx_Effect>::adopt(dynamic_cast<qx_Effect*>(createEffectObject(&from, bytes.data() + bytes.size(), true)));
    ASSERT_TRUE(back);
    EXPECT_EQ(from, bytes.data() + bytes.size());
    EXPECT_EQ(back->type(), w.type("p"));
    EXPECT_DOUBLE_EQ(back->remainingLife(), e.effect->remainingLife());
    EXPECT_EQ(back->frame().position.y, 20);
    EXPECT_EQ(back->velocity().z, 3);
    ASSERT_EQ(back->periodicTimers().size(), 1u);
    EXPECT_EQ(back->periodicTimers()[0].type.get(), w.type("q"));
    EXPECT_FLOAT_EQ(back->periodicTimers()[0].period, 0.5f);
    EXPECT_EQ(ownSavedBytes(back.get()), bytes);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        const char* c = bytes.data();
        EXPECT_EQ(createEffectObject(&c, c + cut, true), nullptr) << cut;
    }
}

TEST(EffectInstance, AnAttachedEffectRidesItsJointUntilItHides) {
    EffectWorld w(false);
    w.root.read("@Effect \"e\" { life_span = 10 }");
    auto model = u_RefPtr<qx_Model>::adopt(new qx_Model(nullptr, false, nullptr, true));
    // A joint of id 7 turned a quarter about Z and placed at (100, 0, 0).
    JointSpec spec(-1);
    const float base[12] = {0, -1, 0, 1, 0, 0, 0, 0, 1, 100, 0, 0};
    std::copy(base, base + 12, spec.base);
    const std::vector<std::uint8_t> bytes = jointRecord(spec);
    qx_Joint* joint = qx_Joint::create(JointBuild{}, JointRecord(bytes.data(), std::int32_t(bytes.size())));
    ASSERT_NE(joint, nullptr);
    joint->setId(7);
    joint->restoreBase();
    model->setRootJoint(joint);

    // Made one unit along the joint's x and turned a quarter about its x.
    const float half = float(std::sqrt(0.5));
    const JointPose offset(Quaternion{half, 0, 0, half}, vec3{1, 0, 0}, 0, 0, 0);
    qx_Effect* effect = w.type("e")->newEffect(offset, model.get(), 7);
    auto held = u_RefPtr<qx_Effect>::adopt(effect);
    w.game->giveObject(u_RefPtr<wire_Object>(effect));
    w.game->commit();
    ASSERT_EQ(effect->joint(), joint);
    EXPECT_NEAR(effect->frame().position.x, 100, 1e-5);
    EXPECT_NEAR(effect->frame().position.y, 1, 1e-5);
    // The joint's turn after the effect's own: its x axis goes to the
    // world's y, its y (turned onto z first) stays on z.
    mat3 axes;
    effect->frame().q.toMatrix(axes);
    const vec3 x = axes.column(0), y = axes.column(1);
    EXPECT_NEAR(x.y, 1, 1e-5);
    EXPECT_NEAR(y.z, 1, 1e-5);

    const u_Time t0 = effect->lastTime();
    const auto ticks = [](double s) { return u_Time(std::llround(s * gameClock().ticksPerSecond)); };
    effect->ageTo(t0 + ticks(0.1));
    EXPECT_FALSE(wire_Object_isDestroyed_const(effect->object()));
    joint->setHidden(true);
    effect->ageTo(t0 + ticks(0.2));
    EXPECT_TRUE(wire_Object_isDestroyed_const(effect->object()));
    w.game->commit();

    // An id the model does not have leaves the effect where it was made.
    qx_Effect* loose = w.type("e")->newEffect(offset, model.get(), 8);
    auto heldLoose = u_RefPtr<qx_Effect>::adopt(loose);
    w.game->giveObject(u_RefPtr<wire_Object>(loose));
    w.game->commit();
    EXPECT_EQ(loose->joint(), nullptr);
    EXPECT_EQ(loose->frame().position.x, 1);
    loose->destroy();
    w.game->commit();
}
