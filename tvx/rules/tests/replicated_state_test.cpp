// The replicated-state kit on a class with a field of every kind: scores,
// exact sizes, update, creation and save layouts, and readers that stop at
// the end of the data.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "tvx/framework/tests/object_records.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/unit_float.h"
#include "tvx/framework/world_binding.h"
#include "tvx/rules/tests/gauge_class.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

// A replicated object of another class.
struct Stranger : wire_Object {
    Stranger() { u_Refcount_createUnlock(engine); }
    int getTypeId() override { return 72; }
};

// A constructed world for the objects of one test.
struct World {
    World() : world(new wire_World) {
        u_Refcount_ref(world->engine);
        ok = wire_World_construct(world->world());
    }
    ~World() {
        for (auto& g : gauges) g->destroy();
        gauges.clear();
        wire_World_delDeadObjects(world->world());
        wire_World_commitAddDel(world->world());
        wire_World_destroy(world->world());
        u_Refcount_deref(world->engine);
    }
    Gauge* add(Gauge* owner = nullptr, uint32_t kind = 0) {
        auto g = u_RefPtr<Gauge>::adopt(new Gauge(owner, kind));
        world->giveObject(g);
        wire_World_commitAddDel(world->world());
        gauges.push_back(g);
        return g.get();
    }
    wire_World* world;
    bool ok = false;
    std::vector<u_RefPtr<Gauge>> gauges;
};

u_RefPtr<GaugeVersion> snapshot(Gauge* g) {
    return u_RefPtr<GaugeVersion>::adopt(static_cast<GaugeVersion*>(g->state()->clone()));
}

// What a version writes as an update of `main`: its mask (with `extra`) and
// the groups in it, checked against the sizes it promised.
std::vector<char> updateOf(GaugeVersion* v, GaugeVersion* main, unsigned extra) {
    const int length = v->serializeLength(main, extra);
    const int refs = v->fixupCount(main, extra);
    const int base = wire_Version_serializeLength(v->version(), main->version(), extra);
    std::vector<char> bytes(static_cast<size_t>(length));
    std::vector<char*> fixups(size_t(refs) + 1);
    char* cursor = bytes.data();
    char** fix = fixups.data();
    // The engine's part is the mask varint; it writes it before the fields.
    writeVarUint(&cursor, v->groupMask() | extra);
    EXPECT_EQ(cursor - bytes.data(), base);
    EXPECT_TRUE(v->_serializeVersion(main, &cursor, &fix, main, extra));
    EXPECT_EQ(cursor - bytes.data(), length);
    EXPECT_EQ(fix - fixups.data(), refs);
    return bytes;
}

std::vector<char> wire(std::initializer_list<int> list) {
    std::vector<char> b;
    for (int x : list) b.push_back(char(x));
    return b;
}

}  // namespace

TEST(ReplicatedState, DiffScoresEachMeasureAndSetsOnlyItsGroup) {
    World w;
    ASSERT_TRUE(w.ok);
    Gauge* other = w.add();
    struct Case {
        const char* what;
        std::function<void(GaugeVersion&)> change;
        double weight;
        unsigned mask;
    };
    const float aimStep = std::fabs(unpackunitfloat(packunitfloat(0.5f, 12), 12));
    const Case cases[] = {
        {"identical", [](GaugeVersion&) {}, 0.0, 0},
        {"two flag bits", [](GaugeVersion& v) { v.flags = 0x81; }, 2.0, 1u << 0},
        {"score by magnitude", [](GaugeVersion& v) { v.score = -7; }, 7.0, 1u << 1},
        {"reference alone", [&](GaugeVersion& v) { v.target = other; }, 99.9, 1u << 2},
        {"text", [](GaugeVersion& v) { v.name = "b"; }, 1.0, 1u << 3},
        {"counter wraps", [](GaugeVersion& v) { v.shots = 3; }, 9.0, 1u << 4},
        {"packed float weighed", [](GaugeVersion& v) { v.aim = uint16_t(packunitfloat(0.5f, 12)); },
         double(aimStep) * 10.0, 1u << 5},
        {"signed byte", [](GaugeVersion& v) { v.level = -2; }, 5.0, 1u << 6},
        {"second field of a group", [](GaugeVersion& v) { v.ammo = 4; }, 4.0, 1u << 6},
        {"saved-only fields weigh nothing", [](GaugeVersion& v) { v.health = 1.0f, v.stamp = 99; }, 0.0, 0},
    };
    Gauge* g = w.add();
    g->state()->shots = 250;
    g->state()->level = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sent = snapshot(g);
        auto now = snapshot(g);
        c.change(*now);
        sent->setGroupMask(0xFFFF0000u);  // the base clears what is left
        EXPECT_NEAR(sent->diff(now.get()), c.weight, 1e-6);
        EXPECT_EQ(sent->groupMask(), c.mask);
    }
}

TEST(ReplicatedState, UpdateCarriesTheMaskVarintAndOnlyItsGroups) {
    World w;
    ASSERT_TRUE(w.ok);
    Gauge* g = w.add();
    GaugeVersion* main = g->state();
    main->flags = 0x0A;
    main->name = "ab";
    main->ammo = 300;
    main->level = -1;
    auto sent = snapshot(g);
    // Identical: nothing to send, unless the world asks for groups anyway.
    EXPECT_EQ(sent->diff(main), 0.0);
    EXPECT_EQ(updateOf(sent.get(), main, 0), wire({0x00}));
    EXPECT_EQ(updateOf(sent.get(), main, 1u << 3), wire({0x08, 0x02, 'a', 'b'}));
    // Two fields of one group travel together, in table order.
    EXPECT_EQ(updateOf(sent.get(), main, (1u << 6) | 1u), wire({0x41, 0x0A, 0xFF, 0xAC, 0x02}));
}

TEST(ReplicatedState, CreationCarriesTheObjectRecordAndEveryGroupWithoutMask) {
    World w;
    ASSERT_TRUE(w.ok);
    Gauge* g = w.add(nullptr, 5);
    GaugeVersion* main = g->state();
    main->score = -2;
    main->name = "x";
    main->shots = 7;
    const ObjectRecord r = recordOf(g, false);
    ASSERT_TRUE(r.whole);
    ASSERT_TRUE(r.slotsFilled);
    // A reference to nothing is four zero bytes and still a fixup entry.
    EXPECT_EQ(r.references, 2);
    EXPECT_EQ(r.bytes, wire({0, 0, 0, 0, 0x05,                 // owner none, kind 5
                              0x00, 0x03, 0, 0, 0, 0, 0x01, 'x',  // flags, score -2, target none, name
                              0x07, 0x00, 0x00, 0x00}));          // shots, aim, level, ammo
}

TEST(ReplicatedState, ReadersApplyOnlyTheApplyMaskAndStopAtTheEnd) {
    World w;
    ASSERT_TRUE(w.ok);
    Gauge* g = w.add();
    GaugeVersion* v = g->state();
    // Groups 1 (score 5), 3 (name "hi"), 4 (shots 9).
    const std::vector<char> update = wire({0x1A, 0x0A, 0x02, 'h', 'i', 0x09});
    {
        const char* at = update.data();
        ASSERT_TRUE(v->unserialize(0, &at, update.data() + update.size(), (1u << 3) | (1u << 4)));
        EXPECT_EQ(at, update.data() + update.size());
        EXPECT_EQ(v->score, 0);  // read past, not taken
        EXPECT_EQ(v->scoreChanges, 0);
        EXPECT_EQ(v->name, "hi");
        EXPECT_EQ(v->shots, 9);
    }
    // The handler runs for a value that differs, and only then.
    for (int round = 0; round < 2; ++round) {
        const char* at = update.data();
        ASSERT_TRUE(v->unserialize(0, &at, update.data() + update.size(), ~0u));
        EXPECT_EQ(v->score, 5);
        EXPECT_EQ(v->scoreChanges, 1);
    }
    // Every cut inside the fields fails; the fields before the cut keep what
    // they read.
    for (size_t cut = 1; cut < update.size(); ++cut) {
        SCOPED_TRACE(cut);
        v->name = "old";
        v->shots = 0;
        const char* at = update.data();
        EXPECT_FALSE(v->unserialize(0, &at, update.data() + cut, ~0u));
        EXPECT_LE(at, update.data() + cut);
        EXPECT_EQ(v->name, cut >= 5 ? "hi" : "old");
        EXPECT_EQ(v->shots, 0);
    }
    // A cursor already past its end reads nothing.
    const char* past = update.data() + 2;
    EXPECT_FALSE(GaugeVersion::Fields::read(*v, &past, update.data() + 1, ~0u, ~0u));
}

TEST(ReplicatedState, ReferencesReadBackAsTheirObjectAndAnotherClassAsNone) {
    World w;
    ASSERT_TRUE(w.ok);
    Gauge* a = w.add();
    Gauge* b = w.add(a, 1);
    b->state()->target = a;
    const ObjectRecord r = recordOf(b, false);
    ASSERT_TRUE(r.whole);
    const char* at = r.bytes.data();
    auto back = u_RefPtr<Gauge>::adopt(new Gauge(&at, r.bytes.data() + r.bytes.size(), false, true));
    ASSERT_NE(back->state(), nullptr);
    EXPECT_EQ(back->owner.get(), a);
    EXPECT_EQ(back->state()->target.get(), a);
    EXPECT_EQ(at, r.bytes.data() + r.bytes.size());
    back->destroy();

    auto stranger = u_RefPtr<Stranger>::adopt(new Stranger);
    std::vector<char> slot(4);
    std::vector<char*> fixups(1);
    char* cursor = slot.data();
    char** fix = fixups.data();
    writeObjectRef(&cursor, &fix, stranger.get());
    GaugeVersion* v = a->state();
    v->target = b;
    const char* in = slot.data();
    ASSERT_TRUE((replica::Field<&GaugeVersion::target, replica::reference(2)>::read(*v, &in, slot.data() + 4, true)));
    EXPECT_EQ(v->target.get(), nullptr);
    stranger->destroy();
}

TEST(ReplicatedState, SaveDataHoldsEveryFieldAndComesBack) {
    World w;
    ASSERT_TRUE(w.ok);
    Gauge* a = w.add();
    Gauge* g = w.add(a, 9);
    GaugeVersion* main = g->state();
    main->flags = 3;
    main->score = 1000;
    main->target = a;
    main->name = "saved";
    main->aim = 77;
    main->ammo = 65535;
    main->health = 12.5f;
    main->stamp = gameClock().sample() - u_Time(gameClock().ticksPerSecond * 2);
    const ObjectRecord r = recordOf(g, true);
    ASSERT_TRUE(r.whole);
    ASSERT_TRUE(r.slotsFilled);
    EXPECT_EQ(r.references, 2);
    // A record cut anywhere makes an object without a version.
    for (size_t cut = 0; cut < r.bytes.size(); ++cut) {
        const char* c = r.bytes.data();
        auto part = u_RefPtr<Gauge>::adopt(new Gauge(&c, r.bytes.data() + cut, true, true));
        EXPECT_EQ(part->state(), nullptr) << cut;
        part->destroy();
    }
    const char* at = r.bytes.data();
    auto back = u_RefPtr<Gauge>::adopt(new Gauge(&at, r.bytes.data() + r.bytes.size(), true, true));
    ASSERT_NE(back->state(), nullptr);
    GaugeVersion* v = back->state();
    EXPECT_EQ(back->owner.get(), a);
    EXPECT_EQ(back->kind, 9u);
    EXPECT_EQ(v->flags, 3);
    EXPECT_EQ(v->score, 1000);
    EXPECT_EQ(v->target.get(), a);
    EXPECT_EQ(v->name, "saved");
    EXPECT_EQ(v->aim, 77);
    EXPECT_EQ(v->ammo, 65535);
    EXPECT_EQ(v->health, 12.5f);
    EXPECT_NEAR(double(u_Time_diff(gameClock().sample(), v->stamp)) / gameClock().ticksPerSecond, 2.0, 0.5);
    back->destroy();

    // An age that is no time at all restores as now.
    const replica::SaveClock clock;
    for (double age : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300})
        EXPECT_EQ(clock.stamp(age), clock.now);
}
