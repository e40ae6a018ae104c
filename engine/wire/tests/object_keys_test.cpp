/*
 * Exercises two number allocators: the pool of 16-bit object keys and the id allocator whose
 * released ids wait before reuse. The key tests first use a pool of their own, then the pool that
 * new objects draw from, up to the point where a world refuses an object without a key. The id
 * tests move a test clock by hand, so the delay is checked to the millisecond, and then pass the
 * allocator's state through a stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/wire/object_keys.h"
#include "engine/wire/tests/wire_world_doubles.h"

using namespace wire_test;

namespace {

TEST(ObjectKeys, SmallestFreeKeyFirst) {
    wire_KeyPool pool;
    uint16_t a, b, c, k;
    ASSERT_TRUE(pool.take(a) && pool.take(b) && pool.take(c));
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{0, 1, 2}));
    // Key 1 goes back before key 0, so a pool that reissued keys in order of return would hand out
    // 1 first.
    pool.give(1);
    pool.give(0);
    ASSERT_TRUE(pool.take(k));
    EXPECT_EQ(k, 0);
    ASSERT_TRUE(pool.take(k));
    EXPECT_EQ(k, 1);
    EXPECT_EQ(pool.numKeys(), 3u);
}

TEST(ObjectKeys, PoolRefusesKeysBeyondSixteenBits) {
    wire_KeyPool pool;
    uint16_t k = 0;
    // Keys count up from 0, so the last of the 65,536 takes yields 0xFFFF.
    for (uint32_t i = 0; i < wire_KeyPool::kMaxKeys; ++i) ASSERT_TRUE(pool.take(k));
    EXPECT_EQ(k, 0xFFFF);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(pool.take(k));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("object keys are in use"),
              std::string::npos);
    pool.give(77);
    ASSERT_TRUE(pool.take(k));
    EXPECT_EQ(k, 77);
}

TEST(ObjectKeys, WorldRefusesObjectsMadeWithoutAKey) {
    // Fills the process's pool for real; the table stays 65,536 wide after.
    ClockScope clocks;
    TestWorld world;
    ASSERT_TRUE(world.construct());
    std::vector<Thing*> things;
    ::testing::internal::CaptureStdout();
    for (;;) {
        Thing* t = new Thing;
        t->ref();
        things.push_back(t);
        if (!t->hasKey()) break;
        // Ends the test with a failure, not an endless loop, if the pool never runs out.
        ASSERT_LT(things.size(), size_t(wire_KeyPool::kMaxKeys) + 1);
    }
    Thing* keyless = things.back();
    EXPECT_TRUE(keyless->isDead());
    Thing* first = things.front();
    world.giveObject(first);
    world.giveObject(keyless);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("object keys are in use"), std::string::npos);
    EXPECT_NE(out.find("without a key refused"), std::string::npos);
    EXPECT_EQ(world.getObject(first->getKey()), first);
    // The test keeps its count on the things until the last loop, so the pointers stay usable
    // while the world drops its dead objects.
    for (Thing* t : things) t->destroy();
    world.delDeadObjects();
    EXPECT_TRUE(world.empty());
    for (Thing* t : things) t->deref();
    world.destroy();
}

TEST(IdAllocator, ReleasedIdsWaitForTheirDelay) {
    ClockScope clocks;
    wire_IdAllocator ids(240);
    EXPECT_EQ(ids.allocate(), 1);
    EXPECT_EQ(ids.allocate(), 2);
    EXPECT_EQ(ids.allocate(), 3);
    ids.release(2);
    // 240 s are 240000 ticks of the test clock; this stops one tick short, so id 2 is still held
    // back.
    clocks.clock.now += 239999;
    EXPECT_EQ(ids.allocate(), 4);
    EXPECT_EQ(ids.allocate(), 5);
    clocks.clock.now += 1;
    EXPECT_EQ(ids.allocate(), 2);
    EXPECT_EQ(ids.allocate(), 6);
    // Due times wrap with the clock.
    clocks.clock.now = 0xFFFFFF00u;
    // The due time 0xFFFFFF00 + 240000 wraps to 239744. The clock then wraps to 0, still before
    // it, so 7 is a new id.
    ids.release(6);
    clocks.clock.now += 0x100;
    EXPECT_EQ(ids.allocate(), 7);
    clocks.clock.now += 240000;
    EXPECT_EQ(ids.allocate(), 6);
}

TEST(IdAllocator, SaveAndLoad) {
    ClockScope clocks;
    wire_IdAllocator ids(60);
    for (int i = 0; i < 5; ++i) ids.allocate();
    ids.release(2);
    ids.release(4);
    ArrayIO stream;
    ids.save(stream);
    // Little-endian words: the highest id given out, the number of queued ids, then those ids.
    const uint8_t expect[] = {5, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0};
    ASSERT_EQ(stream.Size(), 16);
    EXPECT_EQ(std::memcmp(stream.buffer(), expect, 16), 0);
    stream.Seek(0, 0);
    wire_IdAllocator back(60);
    ASSERT_TRUE(back.load(stream));
    // The clock has not moved, yet 2 and 4 come out: loaded ids do not wait again.
    EXPECT_EQ(back.allocate(), 2);
    EXPECT_EQ(back.allocate(), 4);
    EXPECT_EQ(back.allocate(), 6);

    // A count beyond what the stream holds is refused, not trusted.
    ArrayIO bad;
    const uint8_t lie[] = {5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 2, 0, 0, 0};
    bad.write(lie, sizeof lie);
    bad.Seek(0, 0);
    wire_IdAllocator refused(60);
    EXPECT_FALSE(refused.load(bad));
    EXPECT_EQ(refused.queued(), 0u);
}

}  // namespace
