// Effects between a server and a client over the local transport: the types
// arrive whole and register with the client's scene; batched and single
// spawns on the server reach the client as creations, from which the client
// makes local effects, while the server makes none; a direct spawn arrives
// as a replicated effect. On the client's replica types, the children of
// effects: sequences, periodic effects and what dies with the spawner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "tvx/effects/effect_launcher.h"
#include "tvx/effects/tests/clocked_effect.h"
#include "tvx/framework/tests/peer_world.h"
#include "vorn2/wire_world.h"

namespace {

constexpr const char* kApp = "tvxeffects";
constexpr int kMarks = 70;

const char* kTypes =
    "@Effect \"mark\" { life_span = 2 }\n"
    "@Effect \"endless\" { life_span = -1 }\n"
    "@Effect \"s\" { life_span = 10 add_sequenced_effect = \"one\" add_sequenced_effect = \"two\" }\n"
    "@Effect \"sl\" { life_span = 10 add_sequenced_effect = \"one\" add_sequenced_effect = \"two\" "
    "loop_sequenced_effects = 1 }\n"
    "@Effect \"one\" { life_span = 0.1 } @Effect \"two\" { life_span = 0.1 }\n"
    "@Effect \"p\" { life_span = 10 add_periodic_effect = \"tick,0.5\" } @Effect \"tick\" { life_span = 100 }\n"
    "@Effect \"root\" { life_span = 10 add_sub_effect = \"brief\" add_sub_effect = \"endless\" "
    "add_periodic_effect = \"brief,0.1\" add_sequenced_effect = \"endless\" }\n"
    "@Effect \"rootd\" { life_span = 10 add_sub_effect = \"brief\" add_sub_effect = \"endless\" "
    "add_periodic_effect = \"brief,0.1\" add_sequenced_effect = \"endless\" destroy_sub_effects = 1 }\n"
    "@Effect \"brief\" { life_span = 5 }\n"
    "@ExpParticleSystem \"sparks\" { duration = \"0.5\" }\n"
    "@EffectLauncher \"launch\" { life_span = 10 particle_system = \"sparks\" num_particles = 3 "
    "effect = \"boom\" follow_effect = \"trail\" }\n"
    "@Effect \"boom\" { life_span = 5 } @Effect \"trail\" { life_span = 5 }\n"
    "@Effect \"nested\" { life_span = 1 @Effect \"child\" { } }";

EffectsScene* replicaScene(EffectWorld& w) {
    auto scenes = w.game->objectsOf<EffectsScene>();
    return scenes.empty() ? nullptr : scenes.front();
}

int effectsOf(EffectWorld& w, const char* type, bool remote) {
    int n = 0;
    for (qx_Effect* e : w.game->objectsOf<qx_Effect>())
        if (e->type() && e->type()->name() == type && wire_Object_isRemote(e->object()) == remote) ++n;
    return n;
}

// The children of effects, on the client's replica types; aged by hand.
void checkSequences(EffectWorld& w) {
    for (const char* type : {"s", "sl"}) {
        Clocked e(w, type);
        EXPECT_EQ(liveOf(w, "one", e.effect), 1) << type;
        EXPECT_EQ(liveOf(w, "two", e.effect), 0) << type;
        auto ageChildren = [&](double seconds) {
            for (qx_Effect* c : w.game->objectsOf<qx_Effect>())
                if (c != e.effect) c->ageTo(c->lastTime() + u_Time(std::llround(seconds * gameClock().ticksPerSecond)));
        };
        ageChildren(0.2);
        e.ageTo(0.2);
        EXPECT_EQ(liveOf(w, "two"), 1) << type;
        ageChildren(0.2);
        e.ageTo(0.4);
        // After the second the sequence stops, or starts again with the first.
        EXPECT_EQ(liveOf(w, "one"), std::string(type) == "sl" ? 1 : 0) << type;
        EXPECT_EQ(liveOf(w, "two"), 0) << type;
        e.effect->destroy();
        w.game->clearEffects();
    }
}

void checkPeriodic(EffectWorld& w) {
    Clocked e(w, "p");
    // Elapsed goes back to 0 when a child fires: at 0.6 s, 1.2 s, and once
    // for a long frame.
    const double frames[] = {0.3, 0.6, 0.9, 1.2, 1.5, 10.0};
    const int expected[] = {0, 1, 1, 2, 2, 3};
    for (int i = 0; i < 6; ++i) {
        e.ageTo(frames[i]);
        EXPECT_EQ(liveOf(w, "tick"), expected[i]) << frames[i];
    }
    e.effect->destroy();
    w.game->clearEffects();
}

void checkWhatDiesWithTheSpawner(EffectWorld& w) {
    for (const char* type : {"root", "rootd"}) {
        const bool destroySubs = std::string(type) == "rootd";
        Clocked e(w, type);
        e.ageTo(0.2);
        EXPECT_EQ(liveOf(w, "brief"), 2) << type;
        EXPECT_EQ(liveOf(w, "endless"), 2) << type;
        e.effect->destroy();
        // The endless sub-effect, free, always goes; the rest with the flag.
        EXPECT_EQ(liveOf(w, "brief"), destroySubs ? 0 : 2) << type;
        EXPECT_EQ(liveOf(w, "endless"), destroySubs ? 0 : 1) << type;
        w.game->clearEffects();
    }
}

// Followers ride the launcher's particles; where a particle's life ends the
// launched effect appears and its follower goes.
void checkLauncher(EffectWorld& w) {
    auto* type = dynamic_cast<qx_EffectLauncherType*>(w.type("launch"));
    ASSERT_NE(type, nullptr);
    ASSERT_NE(type->particleSystemType(), nullptr);
    Clocked c(w, "launch");
    auto* l = static_cast<qx_EffectLauncher*>(c.effect);
    ASSERT_NE(l->particleSystem(), nullptr);
    ASSERT_EQ(l->followers().size(), 3u);
    EXPECT_EQ(liveOf(w, "trail"), 3);
    c.ageTo(0.2);
    for (const auto& f : l->followers()) {
        ASSERT_NE(f->followedParticle(), nullptr);
        EXPECT_EQ(f->followedParticle()->holdCount, 1u);
        f->ageTo(f->lastTime() + u_Time(std::llround(0.01 * gameClock().ticksPerSecond)));
        EXPECT_EQ(f->frame().position.x, f->followedParticle()->position.x);
        EXPECT_EQ(f->frame().position.z, f->followedParticle()->position.z);
    }
    c.ageTo(0.6);
    c.ageTo(0.7);
    EXPECT_EQ(liveOf(w, "boom"), 3);
    EXPECT_EQ(liveOf(w, "trail"), 0);
    EXPECT_TRUE(l->followers().empty());
    w.game->clearEffects();
}

}  // namespace

// The server of the pair: serves the types, and while a client is connected
// spawns the marks (batched, a few a frame, and some alone) and one endless
// effect; it ends when the client leaves.
TEST(EffectPeer, Server) {
    if (!peerPort()) GTEST_SKIP() << "runs only as the peer of EffectReplication";
    EffectWorld w(true);
    ASSERT_TRUE(w.game->constructed);
    networkLocally(*w.game, kApp);
    w.load(kTypes);
    wire_AddressRecord at;
    ASSERT_TRUE(listenForOne(*w.game, kApp, at));
    u_RefPtr<wire_Observer> observer;
    int connectedFrames = 0, marks = 0;
    EXPECT_TRUE(serveOneClient(*w.game, at, observer, [&] {
        ++connectedFrames;
        for (int i = 0; i < 3 && marks < kMarks; ++i, ++marks) {
            const JointPose pose(Quaternion{0, 0, 0, 1}, vec3{float(marks), 2.4f, -7}, 0, 0, 0);
            EXPECT_EQ(w.type("mark")->spawnAt(pose, marks % 2 == 0, nullptr, false), nullptr);
        }
        w.type("mark")->flushSpawnRequests();
        if (connectedFrames == 5) {
            EXPECT_NE(w.type("endless")->spawnAt(kAt, true, nullptr, false), nullptr);
        }
        // No effect object of a batch exists here.
        EXPECT_EQ(effectsOf(w, "mark", false), 0);
    }));
    EXPECT_EQ(marks, kMarks);
}

TEST(EffectReplication, TypesArriveAndEveryBatchBecomesLocalEffects) {
    PeerServer server("EffectPeer.Server");
    ASSERT_TRUE(server.started());
    {
        EffectWorld w(false, false);
        ASSERT_TRUE(w.game->constructed);
        networkLocally(*w.game, kApp);
        u_RefPtr<wire_Observer> observer;
        std::set<qx_Effect*> marks;
        const bool arrived = joinUntil(*w.game, kApp, server.port(), observer, [&] {
            for (qx_Effect* e : w.game->objectsOf<qx_Effect>())
                if (e->type() && e->type()->name() == "mark") marks.insert(e);
            return int(marks.size()) >= kMarks && effectsOf(w, "endless", true) == 1;
        });
        EXPECT_TRUE(arrived) << marks.size() << " marks";
        EXPECT_EQ(int(marks.size()), kMarks);
        w.scene = u_RefPtr<EffectsScene>(replicaScene(w));
        ASSERT_TRUE(w.scene);
        // Every top-level type is registered; the inline child is not.
        EXPECT_EQ(w.scene->types.size(), 15u);
        EXPECT_EQ(w.type("child"), nullptr);
        ASSERT_NE(w.type("nested"), nullptr);
        ASSERT_EQ(w.type("nested")->subEffects().size(), 1u);
        EXPECT_EQ(w.type("nested")->subEffects()[0]->name(), "child");
        EXPECT_EQ(w.type("mark")->lifeSpan(), 2000);
        EXPECT_TRUE(wire_Object_isRemote(w.type("mark")->object()));
        // The local effects are nobody's replicas and are never sent.
        for (qx_Effect* e : w.game->objectsOf<qx_Effect>())
            if (e->type() == w.type("mark")) {
                EXPECT_FALSE(wire_Object_isRemote(e->object()));
                EXPECT_TRUE(wire_Object_isNonSynchronized(e->object()));
                EXPECT_EQ(e->frame().position.y, 2.0f);
                EXPECT_EQ(e->frame().position.z, -7.0f);
            }
        EXPECT_EQ(w.game->objectsOf<qx_EffectCreation>().size(), 0u);
        w.game->clearEffects();
        checkSequences(w);
        checkPeriodic(w);
        checkWhatDiesWithTheSpawner(w);
        checkLauncher(w);
        leave(*w.game, observer.get());
    }
    EXPECT_EQ(server.wait(), 0);
}
