// Effect launchers in one process: the type's keys and links, the capacity
// a start gives its particle system, the burst and the launches at random
// intervals until the end time, the stop that waits for the last particle,
// and the type's creation data.
#include <gtest/gtest.h>

#include <cmath>

#include "tvx/effects/tests/launcher_world.h"

namespace {

int alive(const qx_ParticleSystem* s) {
    int n = 0;
    for (int i = 0; s && i < s->capacity(); ++i) n += s->particles()[i].alive ? 1 : 0;
    return n;
}

u_Time after(const qx_Effect* e, u_Time t0, double seconds) {
    (void)e;
    return t0 + u_Time(std::llround(seconds * gameClock().ticksPerSecond));
}

const char* kSparks = "@ExpParticleSystem \"sparks\" { duration = \"100\" }\n"
                      "@ExpParticleSystem \"brief\" { duration = \"2\" }\n";

}  // namespace

TEST(EffectLauncher, KeysOfTheType) {
    struct Case {
        const char* keys;
        std::int32_t count, low, high, end;
    };
    const Case cases[] = {
        {"", 1, -1, -1, -1},
        {"new_particle_time = 0.25", 1, 250, 250, -1},
        {"new_particle_time = \"0.1,0.3\"", 1, 100, 300, -1},
        {"new_particle_time = \"0.2\"", 1, 200, 200, -1},
        {"num_particles = 7.9 end_launch_time = 2", 7, -1, -1, 2000},
        // Keys of the launcher are compared with their case.
        {"NUM_PARTICLES = 7", 1, -1, -1, -1},
        {"num_particles = 1000000", qx_EffectLauncherType::kMaxCapacity, -1, -1, -1},
    };
    for (const Case& c : cases) {
        LauncherWorld l;
        l.load(std::string("@EffectLauncher \"l\" { ") + c.keys + " }");
        qx_EffectLauncherType* t = l.type("l");
        ASSERT_NE(t, nullptr) << c.keys;
        EXPECT_EQ(t->getTypeId(), 45);
        EXPECT_EQ(t->particleCount(), c.count) << c.keys;
        EXPECT_EQ(t->intervalMin(), c.low) << c.keys;
        EXPECT_EQ(t->intervalMax(), c.high) << c.keys;
        EXPECT_EQ(t->endTime(), c.end) << c.keys;
    }
}

TEST(EffectLauncher, LinksAreFoundWhenReadAndResolved) {
    LauncherWorld l;
    l.load(std::string(kSparks) +
           "@EffectLauncher \"l\" { particle_system = \"sparks\" effect = \"boom\" follow_effect = \"trail\" }\n"
           "@EffectLauncher \"early\" { particle_system = \"later\" }\n"
           "@ExpParticleSystem \"later\" { }\n"
           "@EffectLauncher \"self\" { effect = \"self\" follow_effect = \"l\" }\n"
           "@Effect \"boom\" { } @Effect \"trail\" { }\n");
    qx_EffectLauncherType* t = l.type("l");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->particleSystemType(), nullptr);
    EXPECT_EQ(t->particleSystemType()->name(), "sparks");
    EXPECT_EQ(t->launchedEffect(), l.scene->getEffectType("boom"));
    EXPECT_EQ(t->followEffect(), l.scene->getEffectType("trail"));
    // Looked up as the key is read: a type defined later is not found.
    EXPECT_EQ(l.type("early")->particleSystemType(), nullptr);
    // A launcher that launches itself is left without it.
    EXPECT_EQ(l.type("self")->launchedEffect(), nullptr);
    EXPECT_EQ(l.type("self")->followEffect(), t);
}

TEST(EffectLauncher, TheCapacityCoversWhatCanLiveAtOnce) {
    struct Case {
        const char* keys;
        std::int32_t capacity;
    };
    const Case cases[] = {
        // 2 s of particle life, one every 0.5 s, 3 at the start: 2/0.5 + 3 + 1.
        {"particle_system = \"brief\" num_particles = 3 new_particle_time = 0.5", 8},
        {"particle_system = \"brief\" num_particles = 3", 3},
        {"particle_system = \"brief\" num_particles = 3 new_particle_time = 0.000001", 3},
        {"particle_system = \"brief\" new_particle_time = 0.001", 2002},
        {"particle_system = \"sparks\" num_particles = 2 new_particle_time = 0.001",
         qx_EffectLauncherType::kMaxCapacity},
    };
    for (const Case& c : cases) {
        LauncherWorld l;
        l.load(std::string(kSparks) + "@EffectLauncher \"l\" { " + c.keys + " }");
        qx_EffectLauncher* e = l.launch("l");
        EXPECT_EQ(e->startCapacity(), c.capacity) << c.keys;
        ASSERT_NE(e->particleSystem(), nullptr) << c.keys;
        EXPECT_EQ(e->particleSystem()->capacity(), c.capacity) << c.keys;
    }
}

TEST(EffectLauncher, BurstThenOneLaunchPerIntervalUntilTheEnd) {
    struct Case {
        const char* keys;
        double frame;
        int frames;
        int launched;
    };
    const Case cases[] = {
        // The start's burst alone.
        {"num_particles = 4", 0.1, 20, 4},
        // Intervals of 0.5 s in frames of 0.3 s: the timer is set to 0 at
        // each launch, so one every second frame.
        {"num_particles = 1 new_particle_time = 0.5", 0.3, 10, 1 + 5},
        // 2 s of launching, then no more.
        {"num_particles = 1 new_particle_time = 0.5 end_launch_time = 2", 0.3, 20, 1 + 3},
        // A long frame launches one.
        {"num_particles = 0 new_particle_time = 0.1", 5.0, 1, 1},
    };
    for (const Case& c : cases) {
        LauncherWorld l;
        l.load(std::string(kSparks) + "@EffectLauncher \"l\" { life_span = 100 particle_system = \"sparks\" " + c.keys + " }");
        qx_EffectLauncher* e = l.launch("l");
        ASSERT_TRUE(e->hasStarted()) << c.keys;
        const u_Time t0 = e->lastTime();
        for (int i = 1; i <= c.frames; ++i) e->ageTo(after(e, t0, c.frame * i));
        EXPECT_EQ(alive(e->particleSystem()), c.launched) << c.keys;
    }
}

TEST(EffectLauncher, WithoutParticlesEachLaunchIsTheFollowEffectAlone) {
    // A negative interval that is not -1 ms launches every frame; here the
    // type is the game's own, so each follow effect leaves as a creation.
    LauncherWorld l;
    l.load("@EffectLauncher \"l\" { life_span = 100 num_particles = 2 new_particle_time = -0.5 follow_effect = \"f\" }"
           "@Effect \"f\" { }");
    qx_EffectLauncher* e = l.launch("l");
    EXPECT_EQ(e->particleSystem(), nullptr);
    // No burst without a particle system.
    EXPECT_EQ(l.w.game->objectsOf<qx_EffectCreation>().size(), 0u);
    const u_Time t0 = e->lastTime();
    for (int i = 1; i <= 6; ++i) e->ageTo(after(e, t0, 0.1 * i));
    l.w.game->commit();
    EXPECT_EQ(l.w.game->objectsOf<qx_EffectCreation>().size(), 6u);
}

TEST(EffectLauncher, AStoppedLauncherWaitsForItsLastParticle) {
    LauncherWorld l;
    l.load(std::string(kSparks) + "@EffectLauncher \"l\" { life_span = 100 particle_system = \"brief\" num_particles = 2 }");
    qx_EffectLauncher* e = l.launch("l");
    const u_Time t0 = e->lastTime();
    e->ageTo(after(e, t0, 0.5));
    e->stop();
    EXPECT_TRUE(e->isStopping());
    e->ageTo(after(e, t0, 1.0));
    EXPECT_FALSE(wire_Object_isDestroyed_const(e->object()));
    e->ageTo(after(e, t0, 2.5));
    e->ageTo(after(e, t0, 2.6));
    // The step that finds every slot empty comes after the one that ends
    // the last particle.
    EXPECT_EQ(alive(e->particleSystem()), 0);
    e->ageTo(after(e, t0, 2.7));
    EXPECT_TRUE(wire_Object_isDestroyed_const(e->object()));
}

TEST(EffectLauncher, NoParticleLifeToTellIsReportedOnce) {
    LauncherWorld l;
    l.load("@ExpParticleSystem \"forever\" { }\n"
           "@EffectLauncher \"l\" { life_span = -0.5 particle_system = \"forever\" num_particles = 2 new_particle_time = 0.1 }");
    testing::internal::CaptureStderr();
    qx_EffectLauncher* e = l.launch("l");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Number of additional particles can't be computed for effect forever"), std::string::npos);
    EXPECT_EQ(e->startCapacity(), 2);
}

TEST(EffectLauncher, TheTypeReplicatesItsLinksAndNumbers) {
    LauncherWorld l(true);
    l.load(std::string(kSparks) +
           "@EffectLauncher \"l\" { particle_system = \"sparks\" effect = \"boom\" num_particles = 3 "
           "new_particle_time = \"0.1,0.3\" end_launch_time = 4 }\n@Effect \"boom\" { }");
    qx_EffectLauncherType* t = l.type("l");
    std::vector<char> bytes(size_t(t->creationLength()));
    std::vector<char*> fixups(size_t(t->creationFixups()) + 1);
    char* cursor = bytes.data();
    char** f = fixups.data();
    t->writeCreation(&cursor, &f);
    ASSERT_EQ(cursor, bytes.data() + bytes.size());
    EXPECT_EQ(f - fixups.data(), t->creationFixups());
    const char* in = bytes.data();
    auto back = u_RefPtr<wire_Object>::adopt(createEffectLauncherTypeObject(&in, bytes.data() + bytes.size(), false));
    auto* b = dynamic_cast<qx_EffectLauncherType*>(back.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->particleSystemType(), t->particleSystemType());
    EXPECT_EQ(b->launchedEffect(), t->launchedEffect());
    EXPECT_EQ(b->followEffect(), nullptr);
    EXPECT_EQ(b->particleCount(), 3);
    EXPECT_EQ(b->intervalMin(), 100);
    EXPECT_EQ(b->intervalMax(), 300);
    EXPECT_EQ(b->endTime(), 4000);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        const char* c = bytes.data();
        EXPECT_EQ(createEffectLauncherTypeObject(&c, bytes.data() + cut, false), nullptr) << cut;
    }
}
