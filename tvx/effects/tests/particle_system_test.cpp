// Particle systems without a level: emission into slots, the step's starts,
// moves, expiries and restarts, the emitter's pose, holders, and the saved
// form through the type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/wire/shared/varint.h"
#include "tvx/effects/tests/memory_chunks.h"
#include "tvx/effects/tests/particle_world.h"

namespace {

struct Seen : qx_PSysFuncParms {
    std::vector<Particle*> particles;
    static void note(Particle* p, qx_PSysFuncParms* context) { static_cast<Seen*>(context)->particles.push_back(p); }
};

JointPose poseAt(float x, float y, float z, Quaternion q = Quaternion{0, 0, 0, 1}) {
    return JointPose(q, vec3{x, y, z}, 0, 0, 0);
}

void expectNear(const vec3& v, float x, float y, float z, float tolerance = 1e-4f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

}  // namespace

TEST(ParticleSystemSlots, EmitFillsFreeSlotsFromTheCursorAndSkipsHeldOnes) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    qx_ExpParticleSystemType* t = w.type("t", {{"duration", "1"}});
    EXPECT_EQ(t->createSystem(0, 0)->emit(nullptr, 0), nullptr);
    ParticleSystemRef s = t->createSystem(3, 0);
    ASSERT_TRUE(s);
    Particle* a = s->emit(nullptr, 10);
    Particle* b = s->emit(nullptr, 11);
    Particle* c = s->emit(nullptr, 12);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(s->particleIndex(c), 2);
    EXPECT_EQ(c->userValue, 12);
    EXPECT_EQ(c->life, -1.0f);
    EXPECT_EQ(s->emit(nullptr, 13), nullptr);  // all alive
    EXPECT_EQ(s->cursor(), 0);
    // Every slot dead but held: still nothing free.
    for (Particle* p : {a, b, c}) p->hold();
    s->advance(1.0f, nullptr, nullptr);  // the lives run out
    s->advance(0.0f, nullptr, nullptr);  // and the spent die
    EXPECT_FALSE(a->alive);
    EXPECT_EQ(s->emit(nullptr, 14), nullptr);
    b->releaseHold();
    EXPECT_EQ(s->emit(nullptr, 15), b);
    EXPECT_EQ(s->cursor(), 2);
    a->releaseHold();
    c->releaseHold();
}

TEST(ParticleSystemSteps, AZeroStepStartsWithoutMovingAndSpentParticlesRestartStill) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    qx_ExpParticleSystemType* t =
        w.type("t", {{"init_wld_vel_min", "10,0,0"}, {"init_wld_vel_max", "10,0,0"}, {"duration", "0.5"}, {"restart", "#1"}});
    ParticleSystemRef s = t->createSystem(1, 0);
    s->setOrigin(poseAt(1, 2, 3));
    Particle* p = s->emit(nullptr, 7);
    Seen seen;
    s->advance(0.0f, Seen::note, &seen);
    ASSERT_EQ(seen.particles.size(), 1u);
    EXPECT_TRUE(p->started);
    expectNear(p->position, 1, 2, 3);
    expectNear(p->velocity, 10, 0, 0);
    EXPECT_FLOAT_EQ(p->life, 0.5f);
    s->advance(0.25f, Seen::note, &seen);
    expectNear(p->position, 3.5f, 2, 3);
    s->advance(0.25f, Seen::note, &seen);
    EXPECT_EQ(p->life, 0.0f);
    s->setOrigin(poseAt(-5, 0, 0));
    // The restart starts it at the new origin and does not move it.
    s->advance(0.25f, Seen::note, &seen);
    EXPECT_EQ(seen.particles.size(), 4u);
    expectNear(p->position, -5, 0, 0);
    EXPECT_FLOAT_EQ(p->life, 0.5f);
}

TEST(ParticleSystemSteps, LivesEndOnlyWhenTheTypeGivesThem) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> keys;
        bool expires;
    };
    const Case cases[] = {
        {"no duration", {}, false},
        {"no duration, restart", {{"restart", "#1"}}, false},
        {"duration", {{"duration", "0.5"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystemRef s = w.type("t", c.keys)->createSystem(2, 0);
        Particle* p = s->emit(nullptr, 0);
        for (int i = 0; i < 10; ++i) s->advance(0.25f, nullptr, nullptr);
        EXPECT_EQ(p->alive, !c.expires);
        if (!c.expires) {
            EXPECT_FLOAT_EQ(p->life, -0.001f);
        }
        EXPECT_EQ(s->deadCount(), c.expires ? 2 : 1);
    }
}

TEST(ParticleSystemOrigin, LockedParticlesFollowTheOriginAfterTheirOwnMove) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    qx_ExpParticleSystemType* t = w.type("t", {{"init_wld_vel_min", "0,1,0"}, {"init_wld_vel_max", "0,1,0"},
                                               {"lock_to_origin", "#1"}});
    ParticleSystemRef s = t->createSystem(2, 0);
    Particle* p = s->emit(nullptr, 0);
    s->advance(1.0f, nullptr, nullptr);
    expectNear(p->position, 0, 1, 0);
    s->setOrigin(poseAt(10, 0, 0));
    s->advance(1.0f, nullptr, nullptr);
    expectNear(p->position, 10, 2, 0);
    s->setOrigin(poseAt(10, 0, 0));
    s->advance(1.0f, nullptr, nullptr);
    expectNear(p->position, 10, 3, 0);
}

TEST(ParticleSystemOrigin, StartsTurnWithTheOriginAndPushAwayFromIt) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    // A quarter turn about Z: X goes to Y.
    const float h = std::sqrt(0.5f);
    const Quaternion quarter{0, 0, h, h};
    qx_ExpParticleSystemType* t =
        w.type("t", {{"init_rel_vel_min", "2,0,0"}, {"init_rel_vel_max", "2,0,0"}, {"rel_offset", "1,0,0"},
                     {"rel_acc", "0,0,0"}, {"wld_acc", "0,0,-1"}, {"init_org_vel", "3"}, {"org_acc", "#4"}});
    ParticleSystemRef s = t->createSystem(2, qx_ParticleSystem::kOrientations | qx_ParticleSystem::kEmissionPoses);
    s->setOrigin(poseAt(100, 0, 0, quarter));
    s->emitterVelocity = vec3{0, 0, 5};
    const JointPose emission = poseAt(0, 0, 1);
    Particle* p = s->emit(&emission, 0);
    s->advance(0.0f, nullptr, nullptr);
    // Turned emission position (0, 0, 1) plus the turned offset (0, 1, 0).
    expectNear(p->position, 100, 1, 1);
    // Turned relative velocity (0, 2, 0), the emitter's (0, 0, 5), and 3
    // along the way from the origin.
    const float k = 3.0f / std::sqrt(2.0f);
    expectNear(p->velocity, 0, 2 + k, 5 + k);
    const float a = 4.0f / std::sqrt(2.0f);
    expectNear(s->originAccelerations()[0], 0, a, a);
    expectNear(s->acceleration(), 0, 0, -1);
    const Quaternion& q = p->orientation();
    EXPECT_NEAR(q.z, h, 1e-6);
    EXPECT_NEAR(q.w, h, 1e-6);
}

TEST(ParticleSystemHolders, AHeldSlotOutlivesItsSystemUntilReleased) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    qx_ExpParticleSystemType* t = w.type("t");
    ParticleSystemRef s = t->createSystem(2, 0);
    Particle* held = s->emit(nullptr, 4);
    Particle* loose = s->emit(nullptr, 5);
    held->hold();
    s.reset();  // the last counted reference: every particle dies
    EXPECT_FALSE(held->alive);
    EXPECT_EQ(held->userValue, 4);  // still readable
    EXPECT_NE(held->owner, nullptr);
    (void)loose;
    held->releaseHold();  // frees the system; the sanitizer sees a leak or a use otherwise
}

TEST(ParticleSystemHolders, ASystemWhoseTypeDiedOnlyCountsTime) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    qx_ExpParticleSystemType* t = w.make("t", {{"init_wld_vel_min", "1,0,0"}, {"init_wld_vel_max", "1,0,0"}}, nullptr);
    ParticleSystemRef s = t->createSystem(1, 0);
    Particle* p = s->emit(nullptr, 0);
    s->advance(1.0f, nullptr, nullptr);
    for (auto& type : w.types) type->destroy();
    w.types.clear();
    s->advance(1.0f, nullptr, nullptr);
    EXPECT_EQ(s->getType(), nullptr);
    EXPECT_FLOAT_EQ(s->time(), 2.0f);
    expectNear(p->position, 1, 0, 0);
    EXPECT_FALSE(t == nullptr);
}

TEST(ParticleSystemSaves, SystemsAndParticleReferencesSurviveTwoSavesAndLoads) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    qx_ExpParticleSystemType* t =
        w.type("t", {{"init_wld_vel_min", "-3,1,0"}, {"init_wld_vel_max", "3,1,2"}, {"duration", "1,3"},
                     {"rot_h", "1,2"}, {"org_acc", "#2"}, {"rel_offset", "1,0,0"}});
    const uint32_t flags = qx_ParticleSystem::kOrientations | qx_ParticleSystem::kEmissionPoses;
    ParticleSystemRef a = t->createSystem(4, flags);
    ParticleSystemRef b = t->createSystem(2, 0);
    a->setOrigin(poseAt(1, 2, 3));
    for (int i = 0; i < 3; ++i) a->emit(nullptr, 20 + i);
    b->emit(nullptr, 9);
    a->advance(0.5f, nullptr, nullptr);
    b->advance(0.5f, nullptr, nullptr);
    const Particle* ref = a->particleAt(2);

    ParticleSystemRef current[2] = {a, b};
    std::vector<Particle> before(a->particles(), a->particles() + 4);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        MemoryChunks saved;
        t->saveSystems(saved);
        qx_ParticleSystemType::saveParticleRef(ref, saved);
        qx_ParticleSystemType::saveParticleRef(nullptr, saved);
        const int32_t serials[2] = {current[0]->serial(), current[1]->serial()};
        const int32_t cursor = current[0]->cursor();

        // A new type reads them back, as after a load.
        qx_ExpParticleSystemType* u = w.type("t", {{"org_acc", "#2"}, {"rel_offset", "1,0,0"}});
        saved.rewind();
        ASSERT_TRUE(u->loadSystems(saved));
        EXPECT_EQ(u->unclaimedCount(), 2u);
        ParticleSystemRef back[2];
        u->claimSystem(serials[0], back[0]);
        ASSERT_TRUE(back[0]);
        // A reference read after its system was claimed still finds it.
        Particle* p = u->loadParticleRef(saved);
        EXPECT_EQ(p, back[0]->particleAt(2));
        EXPECT_EQ(u->loadParticleRef(saved), nullptr);
        u->claimSystem(serials[1], back[1]);
        ASSERT_TRUE(back[1]);
        EXPECT_EQ(u->unclaimedCount(), 0u);
        EXPECT_EQ(back[0]->cursor(), cursor);
        for (int i = 0; i < 4; ++i) {
            const Particle& x = back[0]->particles()[i];
            EXPECT_EQ(x.alive, before[size_t(i)].alive) << i;
            EXPECT_EQ(x.userValue, before[size_t(i)].userValue) << i;
            EXPECT_EQ(x.position, before[size_t(i)].position) << i;
            EXPECT_EQ(x.life, before[size_t(i)].life) << i;
            EXPECT_EQ(x.owner, x.alive ? back[0].get() : nullptr) << i;
        }
        EXPECT_EQ(back[0]->orientations()[1].q.w, current[0]->orientations()[1].q.w);
        EXPECT_EQ(back[1]->particles()[0].userValue, 9);
        // New systems never take a restored serial.
        ParticleSystemRef fresh = u->createSystem(1, 0);
        EXPECT_GT(fresh->serial(), std::max(serials[0], serials[1]));
        EXPECT_EQ(u->findSystem(serials[0]), back[0].get());
        ref = p;
        current[0] = back[0];
        current[1] = back[1];
        t = u;
    }
}

namespace {

// Where the fields of a saved type's first system lie, for a type without
// origin acceleration or emission poses and a capacity below 64: the count
// (1 byte), capacity and flags (4 each), the head chunk's length (4) and its
// bytes: two transform records, four flags, four vectors, two flags, then
// capacity, dead count, time, serial and the cursor; then the first slot's
// chunk length and its four flags before its index.
struct Layout {
    static constexpr size_t kHeadLength = 9;
    static constexpr size_t kCapacity = 13 + 28 + 28 + 4 + 48 + 2;
    static constexpr size_t kSerial = kCapacity + 1 + 1 + 4;
    int32_t capacity;
    size_t serialBytes, cursor, firstSlotIndex;
    explicit Layout(const qx_ParticleSystem& s)
        : capacity(s.capacity()), serialBytes(size_t(varint32Size(uint32_t(s.serial())))), cursor(kSerial + serialBytes),
          firstSlotIndex(cursor + 1 + 4 + 4) {}
};

uint32_t get32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= uint32_t(bytes[at + size_t(b)]) << (8 * b);
    return v;
}

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) bytes[at + size_t(b)] = uint8_t(v >> (8 * b));
}

// The saved bytes with the first system's serial replaced.
std::vector<uint8_t> withSerial(std::vector<uint8_t> bytes, const Layout& at, uint32_t serial) {
    std::vector<uint8_t> encoded(size_t(varint32Size(serial)));
    uint8_t* c = encoded.data();
    writeVarint32(&c, serial);
    const auto first = bytes.begin() + long(Layout::kSerial);
    bytes.erase(first, first + long(at.serialBytes));
    bytes.insert(bytes.begin() + long(Layout::kSerial), encoded.begin(), encoded.end());
    uint32_t length = get32(bytes, Layout::kHeadLength);
    length = length - uint32_t(at.serialBytes) + uint32_t(encoded.size());
    put32(bytes, Layout::kHeadLength, length);
    // The sync mark after the slots holds its own place, which moved.
    size_t mark = Layout::kHeadLength;
    for (int32_t chunk = 0; chunk <= at.capacity; ++chunk) mark += 4 + get32(bytes, mark);
    put32(bytes, mark, uint32_t(mark));
    return bytes;
}

}  // namespace

TEST(ParticleSystemSaves, DamagedSavedSystemsAreRefused) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    qx_ExpParticleSystemType* t = w.type("t", {{"duration", "1"}});
    ParticleSystemRef s = t->createSystem(3, qx_ParticleSystem::kOrientations);
    s->emit(nullptr, 1);
    s->emit(nullptr, 2);
    s->advance(0.1f, nullptr, nullptr);
    MemoryChunks saved;
    t->saveSystems(saved);
    const std::vector<uint8_t> good = saved.bytes;
    const Layout at(*s.get());
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    const Case cases[] = {
        {"a negative capacity", 4, 0x80},
        {"a capacity past the file", 1, 0xFF},
        {"unknown creation flags", 5, 0x05},
        {"a capacity unlike the slots made", Layout::kCapacity, 8},
        {"a cursor past the slots", at.cursor, 6},
        {"a living slot with another's index", at.firstSlotIndex, 2},
    };
    ASSERT_EQ(good[Layout::kCapacity], 6);  // 3, zigzag
    ASSERT_EQ(good[at.cursor], 4);          // 2, zigzag
    ASSERT_EQ(good[at.firstSlotIndex], 0);
    for (const Case& c : cases) {
        MemoryChunks bad;
        bad.bytes = good;
        bad.bytes[c.at] = c.value;
        qx_ExpParticleSystemType* u = w.type("u");
        EXPECT_FALSE(u->loadSystems(bad)) << c.what;
        EXPECT_EQ(u->unclaimedCount(), 0u) << c.what;
    }
    for (size_t cut = 1; cut < good.size(); ++cut) {
        MemoryChunks shorter;
        shorter.bytes.assign(good.begin(), good.end() - long(cut));
        EXPECT_FALSE(w.type("u")->loadSystems(shorter)) << cut;
    }
    MemoryChunks whole;
    whole.bytes = good;
    EXPECT_TRUE(w.type("u")->loadSystems(whole));
}

TEST(ParticleSystemSaves, SystemsMadeAfterALoadNeverTakeARestoredSerial) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    // The load's own system takes the serial after the saved one's: a saved
    // serial one ahead is that one's, two ahead exactly the next one this
    // process would hand out, and one far beyond this process's count is a
    // fresh game's loading a save made after many systems.
    const struct {
        const char *from, *to;
        uint32_t ahead;
    } cases[] = {{"r", "u", 1}, {"s", "v", 2}, {"t", "w", 100000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ahead);
        qx_ExpParticleSystemType* t = w.type(c.from, {{"duration", "1"}});
        ParticleSystemRef s = t->createSystem(3, 0);
        s->emit(nullptr, 1);
        MemoryChunks saved;
        t->saveSystems(saved);
        const uint32_t serial = uint32_t(s->serial()) + c.ahead;
        MemoryChunks later;
        later.bytes = withSerial(saved.bytes, Layout(*s.get()), serial);
        qx_ExpParticleSystemType* u = w.type(c.to, {{"duration", "1"}});
        ASSERT_TRUE(u->loadSystems(later));
        ASSERT_NE(u->findSystem(int32_t(serial)), nullptr);
        ParticleSystemRef fresh = u->createSystem(1, 0);
        EXPECT_GT(fresh->serial(), int32_t(serial));
    }
    // A serial no signed reference can name is refused.
    qx_ExpParticleSystemType* t = w.type("x", {{"duration", "1"}});
    ParticleSystemRef s = t->createSystem(3, 0);
    s->emit(nullptr, 1);
    MemoryChunks saved;
    t->saveSystems(saved);
    MemoryChunks beyond;
    beyond.bytes = withSerial(saved.bytes, Layout(*s.get()), 0x80000000u);
    EXPECT_FALSE(w.type("y")->loadSystems(beyond));
}

TEST(ParticleSystemSaves, AReferenceToAParticleThatDiedLoadsAsNone) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    qx_ExpParticleSystemType* t = w.type("t", {{"duration", "0.1"}});
    ParticleSystemRef s = t->createSystem(2, 0);
    Particle* dead = s->emit(nullptr, 1);
    Particle* alive = s->emit(nullptr, 2);
    s->advance(0.0f, nullptr, nullptr);
    s->advance(0.2f, nullptr, nullptr);
    alive->init(s.get(), 2, 1);  // started again, as an owner would
    dead->hold();                // its holder keeps the slot, and the system's memory
    s->advance(0.0f, nullptr, nullptr);
    ASSERT_FALSE(dead->alive);
    ASSERT_TRUE(alive->alive);
    MemoryChunks saved;
    t->saveSystems(saved);
    qx_ParticleSystemType::saveParticleRef(dead, saved);
    qx_ParticleSystemType::saveParticleRef(alive, saved);
    dead->releaseHold();
    qx_ExpParticleSystemType* u = w.type("t", {{"duration", "0.1"}});
    saved.rewind();
    ASSERT_TRUE(u->loadSystems(saved));
    EXPECT_EQ(u->loadParticleRef(saved), nullptr);
    Particle* back = u->loadParticleRef(saved);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->userValue, 2);
}

TEST(ParticleSystemSteps, FlyingParticlesMoveAlikeOnEveryPathOfTheStep) {
    // Orientation records send every particle through the general step; the
    // same cloud without them takes the in-line one. Only the spin differs.
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    const std::vector<std::pair<const char*, const char*>> keys{
        {"init_wld_vel_min", "3,-2,40"}, {"init_wld_vel_max", "3,-2,40"}, {"rel_acc", "0,7,0"},
        {"wld_acc", "g"},                {"duration", "0.3"},             {"restart", "#1"},
        {"lock_to_origin", "#1"}};
    ParticleSystemRef inLine = w.type("a", keys)->createSystem(5, 0);
    ParticleSystemRef general = w.type("b", keys)->createSystem(5, qx_ParticleSystem::kOrientations);
    const float h = std::sqrt(0.5f);
    for (int step = 0; step < 40; ++step) {
        const JointPose origin(step % 7 < 3 ? Quaternion{0, 0, 0, 1} : Quaternion{h, 0, 0, h},
                               vec3{float(step) * 0.5f, 0, 1}, 0, 0, 0);
        for (qx_ParticleSystem* s : {inLine.get(), general.get()}) {
            s->setOrigin(origin);
            if (step % 3 == 0) s->emit(nullptr, step);
            s->advance(0.05f, nullptr, nullptr);
        }
        for (int i = 0; i < 5; ++i) {
            const Particle& a = inLine->particles()[i];
            const Particle& b = general->particles()[i];
            ASSERT_EQ(a.alive, b.alive) << step << " " << i;
            EXPECT_EQ(std::memcmp(&a.position, &b.position, sizeof a.position), 0) << step << " " << i;
            EXPECT_EQ(std::memcmp(&a.velocity, &b.velocity, sizeof a.velocity), 0) << step << " " << i;
            EXPECT_EQ(a.life, b.life) << step << " " << i;
        }
    }
}

TEST(ParticleSystemSaves, ASystemItsOwnersLetGoOfIsNeitherKeptNorSaved) {
    ParticleWorld w;
    ASSERT_TRUE(w.ok);
    qx_ExpParticleSystemType* t = w.type("t");
    ParticleSystemRef kept = t->createSystem(1, 0);
    t->createSystem(1, 0).reset();  // a spent effect's cloud
    ParticleSystemRef next = t->createSystem(1, 0);
    EXPECT_EQ(t->systemCount(), 2u);
    next.reset();
    MemoryChunks saved;
    t->saveSystems(saved);
    EXPECT_EQ(saved.bytes[0], 2);  // one system, zigzag
}
