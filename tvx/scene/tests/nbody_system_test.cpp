#include "tvx/scene/nbody_system.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>

#include "tvx/scene/tests/nbody_probe.h"

namespace {

struct Pair : ::testing::Test {
    PairTable table{4};
    NBodySystem system;
    ProbeBody a{&table, 0};
    ProbeBody b{&table, 1};
    void SetUp() override {
        system.add(&a);
        system.add(&b);
    }
};

TEST_F(Pair, BoxesSharingOneFaceValueOverlapPlacedAndMoved) {
    a.place(0, 0, 0, 10, 10, 10);
    b.place(10, 0, 0, 20, 10, 10);
    EXPECT_TRUE(table.has(0, 1));
    b.place(11, 0, 0, 21, 10, 10);
    EXPECT_FALSE(table.has(0, 1));
    b.place(10, 0, 0, 20, 10, 10);
    EXPECT_TRUE(table.has(0, 1));
    // From the other side: b's maximum meets a's minimum.
    b.place(-10, 0, 0, -1, 10, 10);
    EXPECT_FALSE(table.has(0, 1));
    b.place(-10, 0, 0, 0, 10, 10);
    EXPECT_TRUE(table.has(0, 1));
}

TEST_F(Pair, JumpingOverAnotherBoxMakesNoInteractionEitherWay) {
    a.place(0, 0, 0, 10, 10, 10);
    b.place(100, 0, 0, 110, 10, 10);
    ASSERT_FALSE(table.has(0, 1));
    b.place(-100, 0, 0, -90, 10, 10);  // toward lower coordinates
    EXPECT_EQ(table.created, 0);
    b.place(100, 0, 0, 110, 10, 10);  // and back
    EXPECT_EQ(table.created, 0);
    // The count is unchanged: moving onto a still makes the pair.
    b.place(5, 5, 5, 20, 20, 20);
    EXPECT_TRUE(table.has(0, 1));
    EXPECT_EQ(table.created, 1);
}

TEST_F(Pair, DiagonalMoveFromOneNearMissToAnotherMakesNoInteraction) {
    a.place(0, 0, 0, 10, 10, 10);
    b.place(20, 0, 0, 30, 10, 10);  // apart on x only
    b.place(0, 20, 0, 10, 30, 10);  // apart on y only
    EXPECT_EQ(table.created, 0);
    b.place(5, 5, 0, 15, 15, 10);
    EXPECT_EQ(table.count, 1);
    b.place(20, 0, 0, 30, 10, 10);
    EXPECT_EQ(table.count, 0);
}

TEST_F(Pair, MasksDecideWhetherAPairForms) {
    struct Case {
        uint32_t catA, touchA, blockA, catB, touchB, blockB;
        bool forms;
    };
    const Case cases[] = {
        {1, 1, 0, 1, 1, 0, true},
        {1, 0, 0, 2, 0, 0, false},
        {1, 2, 0, 2, 0, 0, true},   // a's touch mask meets b's category
        {1, 0, 2, 2, 0, 0, true},   // block mask only
        {4, 0, 0, 2, 0, 4, true},   // b's block mask meets a's category
        {4, 1, 1, 2, 1, 1, false},
    };
    for (const Case& c : cases) {
        PairTable t(2);
        NBodySystem s;
        ProbeBody x(&t, 0, c.catA, c.touchA, c.blockA), y(&t, 1, c.catB, c.touchB, c.blockB);
        s.add(&x);
        s.add(&y);
        x.place(0, 0, 0, 5, 5, 5);
        y.place(1, 1, 1, 6, 6, 6);
        EXPECT_EQ(t.has(0, 1), c.forms) << c.catA << " " << c.touchA << " " << c.blockA;
        EXPECT_EQ(x.findPair(&y) != nullptr || y.findPair(&x) != nullptr, c.forms);
    }
}

TEST_F(Pair, LeavingKeepsTheRecordButMakesNoInteraction) {
    b.flags |= NBodyObject::kLeaving;
    a.place(0, 0, 0, 10, 10, 10);
    b.place(5, 5, 5, 15, 15, 15);
    EXPECT_EQ(table.count, 0);
    NBodyObject* first = a.id() < b.id() ? static_cast<NBodyObject*>(&a) : &b;
    NBodyObject* second = first == &a ? static_cast<NBodyObject*>(&b) : &a;
    ASSERT_NE(first->findPair(second), nullptr);
    EXPECT_EQ(first->findPair(second)->interaction, nullptr);
    b.flags &= ~NBodyObject::kLeaving;
    b.place(11, 5, 5, 21, 15, 15);
    b.place(5, 5, 5, 15, 15, 15);
    EXPECT_EQ(table.count, 1);
}

TEST_F(Pair, DeclinedPairGetsItsInteractionWhenTheBoxesMeetAgain) {
    a.decline = b.decline = true;
    a.place(0, 0, 0, 10, 10, 10);
    b.place(5, 5, 5, 15, 15, 15);
    EXPECT_EQ(table.count, 0);
    a.decline = b.decline = false;
    b.place(6, 6, 6, 16, 16, 16);  // still overlapping: nothing new
    EXPECT_EQ(table.count, 0);
    b.place(6, 6, 11, 16, 16, 21);
    b.place(6, 6, 6, 16, 16, 16);
    EXPECT_EQ(table.count, 1);
}

TEST_F(Pair, UnplacedMemberIsCountedButInvisible) {
    a.place(0, 0, 0, 10, 10, 10);
    EXPECT_EQ(system.memberCount(), 2);
    NBodyObject* out[4];
    EXPECT_EQ(system.collectObjects(0, out, 4), 1);
    EXPECT_EQ(out[0], &a);
    EXPECT_EQ(table.count, 0);
}

TEST_F(Pair, RemoveEndsEveryPairOfTheObject) {
    ProbeBody c(&table, 2);
    system.add(&c);
    a.place(0, 0, 0, 10, 10, 10);
    b.place(5, 5, 5, 15, 15, 15);
    c.place(8, 8, 8, 9, 9, 9);
    EXPECT_EQ(table.count, 3);
    system.remove(&a);
    EXPECT_EQ(table.count, 1);
    EXPECT_EQ(a.findPair(&b), nullptr);
    EXPECT_EQ(a.findPair(&c), nullptr);
    EXPECT_EQ(b.findPair(&a), nullptr);
    EXPECT_EQ(c.findPair(&a), nullptr);
    EXPECT_EQ(system.memberCount(), 2);
    system.remove(&a);  // not a member: nothing
    EXPECT_EQ(system.memberCount(), 2);
}

TEST_F(Pair, CollectObjectsListsByAscendingMinimum) {
    ProbeBody c(&table, 2);
    system.add(&c);
    a.place(5, 0, 0, 6, 1, 1);
    b.place(-3, 0, 0, 1, 1, 1);
    c.place(2, 0, 0, 3, 1, 1);
    NBodyObject* out[3];
    ASSERT_EQ(system.collectObjects(0, out, 3), 3);
    EXPECT_EQ(out[0], &b);
    EXPECT_EQ(out[1], &c);
    EXPECT_EQ(out[2], &a);
    EXPECT_EQ(system.collectObjects(0, out, 2), 2);
}

TEST(NBodyFixed, FixedObjectsStandSecondAndNeverPairWithEachOther) {
    PairTable t(3);
    NBodySystem s;
    ProbeBody f(&t, 0), g(&t, 1), m(&t, 2);
    f.flags |= NBodyObject::kFixed;
    g.flags |= NBodyObject::kFixed;
    s.add(&f);
    s.add(&g);
    s.add(&m);
    f.place(0, 0, 0, 10, 10, 10);
    g.place(5, 5, 5, 15, 15, 15);
    EXPECT_EQ(t.count, 0);
    m.place(6, 6, 6, 7, 7, 7);
    EXPECT_EQ(t.count, 2);
    EXPECT_NE(m.findPair(&f), nullptr);
    EXPECT_NE(m.findPair(&g), nullptr);
    g.place(50, 5, 5, 60, 15, 15);
    EXPECT_EQ(t.count, 1);
    s.remove(&f);
    EXPECT_EQ(t.count, 0);
}

TEST(NBodyIds, ReleasedIdsAreReusedLastReleasedFirst) {
    PairTable t(1);
    auto x = std::make_unique<ProbeBody>(&t, 0);
    auto y = std::make_unique<ProbeBody>(&t, 0);
    uint32_t ix = x->id(), iy = y->id();
    x.reset();
    y.reset();
    ProbeBody first(&t, 0), second(&t, 0);
    EXPECT_EQ(first.id(), iy);
    EXPECT_EQ(second.id(), ix);
}

TEST(NBodyIds, ObjectsPastTheIdRangeAreRefused) {
    PairTable t(1);
    std::vector<std::unique_ptr<ProbeBody>> all;
    for (;;) {
        all.push_back(std::make_unique<ProbeBody>(&t, 0));
        if (all.back()->id() == NBodyObject::kNoId) break;
        ASSERT_LE(all.size(), size_t(NBodyObject::kIdCount));
    }
    EXPECT_EQ(all.size(), size_t(NBodyObject::kIdCount) + 1);
    NBodySystem s;
    EXPECT_FALSE(s.add(all.back().get()));
    EXPECT_EQ(s.memberCount(), 0);
    all.pop_back();
    all.pop_back();
    ProbeBody again(&t, 0);
    EXPECT_NE(again.id(), NBodyObject::kNoId);
    EXPECT_TRUE(s.add(&again));
}

TEST(NBodyPlacement, CoordinatesAtTheSentinelsAreKeptInside) {
    PairTable t(2);
    NBodySystem s;
    ProbeBody x(&t, 0), y(&t, 1);
    s.add(&x);
    s.add(&y);
    x.place(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX);
    y.place(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(t.count, 1);
    y.place(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX);
    EXPECT_EQ(t.count, 1);
    NBodyObject* out[2];
    EXPECT_EQ(s.collectObjects(2, out, 2), 2);
}

// Random boxes and moves against a brute-force overlap test: after every
// move the moved box's interactions, and the number of all interactions,
// match the boxes; every 2,500 moves all pairs are compared.
TEST(NBodyRandom, MatchesBruteForceOverlapAfterEveryMove) {
    constexpr int kBoxes = 2000;
    constexpr int kMoves = 10000;
    constexpr int32_t kSpace = 200;
    std::mt19937 rng(20261227);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    PairTable table(kBoxes);
    NBodySystem system;
    std::vector<std::unique_ptr<ProbeBody>> bodies;
    std::vector<std::array<int32_t, 6>> boxes(kBoxes);
    for (int i = 0; i < kBoxes; ++i) {
        const uint32_t categories[] = {1, 2, 4};
        uint32_t category = categories[uniform(0, 2)];
        uint32_t touch = uint32_t(uniform(0, 7)) & ~4u;
        uint32_t block = uniform(0, 9) == 0 ? 4u : 0u;
        bodies.push_back(std::make_unique<ProbeBody>(&table, i, category, touch, block));
        if (i % 16 == 0) bodies.back()->flags |= NBodyObject::kFixed;
        ASSERT_TRUE(system.add(bodies.back().get()));
    }
    auto randomBox = [&](std::array<int32_t, 6>& b) {
        for (int k = 0; k < 3; ++k) {
            b[size_t(k)] = uniform(0, kSpace);
            b[size_t(k) + 3] = b[size_t(k)] + uniform(0, 12);
        }
    };
    // The oracle's view of each body, in plain arrays so that it stays
    // quick in the sanitizer build.
    std::vector<uint32_t> cat(kBoxes), with(kBoxes);
    std::vector<uint8_t> fixed(kBoxes);
    for (int i = 0; i < kBoxes; ++i) {
        cat[size_t(i)] = bodies[size_t(i)]->category;
        with[size_t(i)] = bodies[size_t(i)]->interactsWith;
        fixed[size_t(i)] = bodies[size_t(i)]->isFixed();
    }
    auto expected = [&](int i, int j) {
        if (fixed[size_t(i)] && fixed[size_t(j)]) return false;
        if ((cat[size_t(i)] & with[size_t(j)]) == 0 && (with[size_t(i)] & cat[size_t(j)]) == 0) return false;
        const int32_t* p = boxes[size_t(i)].data();
        const int32_t* q = boxes[size_t(j)].data();
        return p[0] <= q[3] && q[0] <= p[3] && p[1] <= q[4] && q[1] <= p[4] && p[2] <= q[5] && q[2] <= p[5];
    };
    for (int i = 0; i < kBoxes; ++i) {
        randomBox(boxes[size_t(i)]);
        bodies[size_t(i)]->setBounds(boxes[size_t(i)].data());
    }
    auto countAll = [&] {
        int n = 0;
        for (int i = 0; i < kBoxes; ++i)
            for (int j = i + 1; j < kBoxes; ++j) {
                bool e = expected(i, j);
                n += e;
                if (e != table.has(i, j)) {
                    ADD_FAILURE() << "pair " << i << " " << j << " expected " << e;
                    return -1;
                }
            }
        return n;
    };
    int total = countAll();
    ASSERT_GE(total, 0);
    EXPECT_GT(total, 100);  // the test space is dense enough to matter
    EXPECT_EQ(table.count, total);
    for (int move = 0; move < kMoves; ++move) {
        int i = uniform(0, kBoxes - 1);
        if (bodies[size_t(i)]->isFixed()) continue;
        for (int j = 0; j < kBoxes; ++j) total -= (j != i && expected(i, j));
        auto& b = boxes[size_t(i)];
        if (uniform(0, 4) == 0) {
            randomBox(b);
        } else {
            for (int k = 0; k < 3; ++k) {
                int32_t d = uniform(-3, 3);
                b[size_t(k)] += d;
                b[size_t(k) + 3] = std::max(b[size_t(k)], b[size_t(k) + 3] + d + uniform(-1, 1));
            }
        }
        bodies[size_t(i)]->setBounds(b.data());
        for (int j = 0; j < kBoxes; ++j) {
            if (j == i) continue;
            bool e = expected(i, j);
            total += e;
            if (table.has(i, j) != e) FAIL() << "move " << move << " box " << i << " other " << j << " expected " << e;
        }
        ASSERT_EQ(table.count, total) << "move " << move;
        if (move % 2500 == 2499) {
            ASSERT_EQ(countAll(), total);
        }
    }
}

}  // namespace
