// The movement-command queue: recording, handing out and acknowledging
// commands, its difference measure, its wire record (golden bytes worked out
// from the layout by hand) and its save record, and what a damaged or
// hostile record does to it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tvx/framework/api_clock.h"
#include "tvx/players/controller/move_command_queue.h"

namespace {

constexpr float kPi = 3.1415927f;

std::vector<uint8_t> wireOf(const MoveCommandQueue& q) {
    std::vector<uint8_t> b(size_t(q.serializeLength()));
    uint8_t* at = b.data();
    q.serialize(&at);
    EXPECT_EQ(at, b.data() + b.size());
    return b;
}

bool readInto(MoveCommandQueue& q, const std::vector<uint8_t>& b) {
    const uint8_t* at = b.data();
    return q.unserialize(&at, b.data() + b.size());
}

// A queue holding `n` discrete commands of kind 3 after its first one.
MoveCommandQueue withDiscrete(int n) {
    MoveCommandQueue q;
    for (int i = 0; i < n; ++i) q.record(vec3{float(i), 0, 0}, 3);
    return q;
}

// A record whose stamp is the one the queue had.
void recordKeepingStamp(MoveCommandQueue& q, float x, int32_t kind) {
    const uint16_t stamp = q.stamp;
    q.record(vec3{x, 0, 0}, kind);
    q.stamp = stamp;
}

}  // namespace

TEST(MoveCommandQueue, RecordingOverwritesAPositionUpdateAndAppendsAfterADiscreteCommand) {
    MoveCommandQueue q;
    EXPECT_TRUE(q.isIdle());
    q.record(vec3{1, 2, 3}, 0);
    q.record(vec3{4, 5, 6}, 0);
    ASSERT_EQ(q.size(), 1);
    EXPECT_EQ(q.newest().vector, (vec3{4, 5, 6}));
    EXPECT_EQ(q.newest().sequence, 0);
    EXPECT_FALSE(q.isIdle());
    // The position update becomes the teleport; the next record appends.
    q.record(vec3{7, 8, 9}, 6);
    ASSERT_EQ(q.size(), 1);
    q.record(vec3{1, 1, 1}, 0);
    ASSERT_EQ(q.size(), 2);
    EXPECT_EQ(q.newest().sequence, 1);
    EXPECT_EQ(q.at(1).kind, 6);
}

TEST(MoveCommandQueue, SequencesWrapAndTheListKeepsTheNewest255) {
    MoveCommandQueue q = withDiscrete(300);
    EXPECT_EQ(q.size(), MoveCommandQueue::kMaxCommands);
    EXPECT_EQ(q.newest().sequence, uint8_t(299));
    EXPECT_EQ(q.newest().vector.x, 299.0f);
    EXPECT_EQ(q.oldest().vector.x, 299.0f - 254.0f);
    for (int i = 1; i < q.size(); ++i) EXPECT_EQ(q.at(i).sequence, uint8_t(q.at(i - 1).sequence - 1));
}

TEST(MoveCommandQueue, NextHandsOutCommandsInOrderAndRepeatsThePositionUpdate) {
    MoveCommandQueue owner;
    owner.record(vec3{1, 0, 0}, 3);
    owner.record(vec3{2, 0, 0}, 4);
    owner.record(vec3{3, 0, 0}, 0);
    MoveCommandQueue replica;
    vec3 out{9, 9, 9};
    // A fresh queue hands out its newest vector without consuming.
    EXPECT_EQ(replica.next(out), 0);
    EXPECT_EQ(out, (vec3{0, 0, 0}));
    ASSERT_TRUE(readInto(replica, wireOf(owner)));
    const struct {
        int kind;
        float x;
    } expected[] = {{3, 1}, {4, 2}, {0, 3}, {0, 3}, {0, 3}};
    for (const auto& e : expected) {
        EXPECT_EQ(replica.next(out), e.kind);
        EXPECT_EQ(out.x, e.x);
    }
    EXPECT_EQ(replica.size(), 1);
    // A command the replica no longer holds restarts at its oldest.
    replica.consumeSequence = 200;
    EXPECT_EQ(replica.next(out), 0);
    EXPECT_EQ(replica.consumeSequence, replica.oldest().sequence);
}

TEST(MoveCommandQueue, AcknowledgingTheNewestDiscreteCommandTurnsItIntoAPositionUpdate) {
    MoveCommandQueue q = withDiscrete(5);
    MoveCommandQueue acked = q;
    q.acknowledge(acked);
    ASSERT_EQ(q.size(), 1);
    EXPECT_EQ(q.newest().kind, 0);
    EXPECT_EQ(q.newest().sequence, 5);
    // An older acknowledged command drops itself and everything older.
    MoveCommandQueue r = withDiscrete(5);
    MoveCommandQueue older = withDiscrete(3);
    r.acknowledge(older);
    EXPECT_EQ(r.size(), 2);
    // Nothing discrete acknowledged: nothing dropped.
    MoveCommandQueue s = withDiscrete(5);
    s.acknowledge(MoveCommandQueue{});
    EXPECT_EQ(s.size(), 5);
}

TEST(MoveCommandQueue, DifferenceCases) {
    const struct {
        const char* name;
        void (*change)(MoveCommandQueue& current);
        double expected;
    } cases[] = {
        {"unchanged", [](MoveCommandQueue&) {}, 0.0},
        {"stamp 249 ms on", [](MoveCommandQueue& c) { c.stamp = uint16_t(c.stamp + 249); }, 0.0},
        {"stamp 250 ms on", [](MoveCommandQueue& c) { c.stamp = uint16_t(c.stamp + 250); }, 99.9},
        {"stamp wraps past 65535", [](MoveCommandQueue& c) { c.stamp = uint16_t(c.stamp + 300); }, 99.9},
        {"yaw byte 2 on", [](MoveCommandQueue& c) { c.viewYaw += 2.5f * 2 * kPi / 255; }, 2.0},
        {"position 3 units", [](MoveCommandQueue& c) { recordKeepingStamp(c, 3, 0); }, 3.0},
        {"a new command", [](MoveCommandQueue& c) { recordKeepingStamp(c, 0, 3), recordKeepingStamp(c, 0, 0); }, 99.9},
        {"newest kind", [](MoveCommandQueue& c) { recordKeepingStamp(c, 0, 3); }, 99.9},
        {"aim yaw", [](MoveCommandQueue& c) { c.aimYaw = 0.5f; }, 0.5},
    };
    for (const auto& c : cases) {
        MoveCommandQueue sent;
        sent.stamp = 65400;
        MoveCommandQueue current = sent;
        c.change(current);
        EXPECT_NEAR(sent.diff(current), c.expected, 1e-4) << c.name;
    }
}

TEST(MoveCommandQueue, TheAimDifferenceStaysCachedUntilAnAcknowledgementShowsTheSameAim) {
    MoveCommandQueue sent;
    MoveCommandQueue current = sent;
    current.aimPitch = 0.25f;
    EXPECT_NEAR(sent.diff(current), 0.25, 1e-6);
    EXPECT_NEAR(current.cachedAimDiff, 0.25, 1e-6);
    // Cached: alone it scores nothing, beside another change it is added.
    EXPECT_EQ(sent.diff(current), 0.0);
    recordKeepingStamp(current, 2, 0);
    EXPECT_NEAR(sent.diff(current), 2.25, 1e-6);
    // The aim travels while cached, and an acknowledged copy with the same
    // aim clears the cache.
    MoveCommandQueue aimless = current;
    aimless.cachedAimDiff = 0;
    EXPECT_GE(wireOf(current).size(), wireOf(aimless).size() + 6);
    MoveCommandQueue acked = current;
    current.acknowledge(acked);
    EXPECT_EQ(current.cachedAimDiff, 0.0);
}

TEST(MoveCommandQueue, AngleBytesClampAtTheirEnds) {
    EXPECT_EQ(MoveCommandQueue::yawByte(6.2831855f), 255u);
    EXPECT_EQ(MoveCommandQueue::yawByte(-0.5f), 0u);
    EXPECT_EQ(MoveCommandQueue::yawByte(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(MoveCommandQueue::pitchByte(-2.0f), 0u);
    EXPECT_EQ(MoveCommandQueue::pitchByte(0.0f), 127u);
    float a = -0.5f;
    wrapAngle2Pi(a);
    EXPECT_NEAR(a, 2 * kPi - 0.5f, 1e-6);
}

TEST(MoveCommandQueue, GoldenWireBytes) {
    MoveCommandQueue q;
    q.record(vec3{0, 0, 0}, 3);
    q.record(vec3{1, 2, 3}, 0);
    q.stamp = 0x1234;
    q.viewYaw = kPi;
    q.viewPitch = 0;
    // Count, stamp high byte first, yaw and pitch bytes, newest sequence,
    // zigzag kinds newest first (0, 3 as 6); then the bits: class 0 and
    // (8, 16, 24) eighths in 9 bits, the older one's difference (-1, -2, -3)
    // in 7-bit eighths, the aim flag 0.
    EXPECT_EQ(wireOf(q), (std::vector<uint8_t>{2, 0x12, 0x34, 127, 127, 1, 0, 6,  //
                                               0x20, 0x80, 0x80, 0x01, 0x3c, 0x1c, 0x0d}));
    // With the aim state: flag 1, the eye's difference (0, 0, 1), padding,
    // then the aim angles of π and 0 scaled by 16777215, low byte first.
    q.cachedAimDiff = 1.0;
    q.eyePosition = vec3{1, 2, 4};
    q.aimYaw = kPi;
    q.aimPitch = 0;
    EXPECT_EQ(wireOf(q), (std::vector<uint8_t>{2, 0x12, 0x34, 127, 127, 1, 0, 6, 0x20, 0x80, 0x80, 0x01, 0x3c,
                                               0x1c, 0x1d, 0x00, 0x00, 0x01, 0xff, 0xff, 0x7f, 0xff, 0xff, 0x7f}));
    MoveCommandQueue replica;
    ASSERT_TRUE(readInto(replica, wireOf(q)));
    EXPECT_EQ(replica.size(), 2);
    EXPECT_EQ(replica.stamp, 0x1234);
    EXPECT_EQ(replica.at(1).kind, 3);
    EXPECT_EQ(replica.at(1).vector, (vec3{0, 0, 0}));
    EXPECT_EQ(replica.eyePosition, (vec3{1, 2, 4}));
    EXPECT_NEAR(replica.aimYaw, kPi, 1e-6);
    EXPECT_NEAR(replica.viewYaw, 127.0f / 255 * 2 * kPi, 1e-6);
}

TEST(MoveCommandQueue, VectorsOffTheGridTravelAsRawFloats) {
    MoveCommandQueue q;
    q.record(vec3{0.1f, 0, 0}, 0);
    // 6 bytes and a kind, then 98 bits of the raw vector and the flag.
    EXPECT_EQ(q.serializeLength(), 7 + (98 + 1 + 7) / 8);
    q.record(vec3{0, 0, 40000.0f}, 0);
    EXPECT_EQ(q.serializeLength(), 7 + (98 + 1 + 7) / 8);
    MoveCommandQueue r;
    ASSERT_TRUE(readInto(r, wireOf(q)));
    EXPECT_EQ(r.newest().vector, (vec3{0, 0, 40000.0f}));
}

TEST(MoveCommandQueue, DamagedOrHostileRecordsAreRefusedAndChangeNothing) {
    MoveCommandQueue q;
    q.record(vec3{0, 0, 0}, 3);
    q.record(vec3{1, 2, 3}, 0);
    const std::vector<uint8_t> good = wireOf(q);
    std::vector<std::vector<uint8_t>> bad;
    bad.push_back({0, 0, 0, 0, 0, 0});                                   // count 0
    bad.emplace_back(good.begin(), good.end() - 1);                       // ends in the bits
    bad.emplace_back(good.begin(), good.begin() + 5);                     // ends in the head
    std::vector<uint8_t> kind = good;
    kind[7] = 14;  // kind 7
    bad.push_back(kind);
    // A raw vector that is not a number, and one beyond 2^20.
    for (float v : {std::numeric_limits<float>::quiet_NaN(), 2097152.0f}) {
        MoveCommandQueue raw;
        raw.record(vec3{v, 0.5f, 0.1f}, 0);
        bad.push_back(wireOf(raw));
    }
    for (size_t i = 0; i < bad.size(); ++i) {
        MoveCommandQueue r;
        r.record(vec3{5, 5, 5}, 0);
        r.fresh = false;
        r.stamp = 77;
        EXPECT_FALSE(readInto(r, bad[i])) << i;
        EXPECT_EQ(r.size(), 1) << i;
        EXPECT_EQ(r.newest().vector, (vec3{5, 5, 5})) << i;
        EXPECT_EQ(r.stamp, 77) << i;
    }
}

TEST(MoveCommandQueue, AFloodOfCommandsLeavesAtMost255OnEitherSide) {
    MoveCommandQueue owner;
    MoveCommandQueue replica;
    for (int i = 0; i < 10000; ++i) {
        owner.record(vec3{float(i % 100), 0, 0}, 3);
        if (i % 200 == 0) {
            ASSERT_TRUE(readInto(replica, wireOf(owner)));
        }
        EXPECT_LE(owner.size(), MoveCommandQueue::kMaxCommands);
        EXPECT_LE(replica.size(), MoveCommandQueue::kMaxCommands);
    }
    ASSERT_TRUE(readInto(replica, wireOf(owner)));
    EXPECT_EQ(replica.size(), MoveCommandQueue::kMaxCommands);
    for (int i = 1; i < replica.size(); ++i)
        EXPECT_EQ(replica.at(i).sequence, uint8_t(replica.at(i - 1).sequence - 1));
}

TEST(MoveCommandQueue, TheStampCountsMillisecondsFromTheBaseAndWraps) {
    MoveCommandQueue q;
    const u_Time now = gameClock().sample();
    q.baseTime = now - u_Time(65.636 * gameClock().ticksPerSecond);
    q.record(vec3{0, 0, 0}, 0, now);
    EXPECT_NEAR(double(q.stamp), 100.0, 1.0);
    EXPECT_EQ(moveStampDelta(q, 65500), uint16_t(q.stamp + 36));
}

TEST(MoveCommandQueue, TheSaveRecordRoundTripsEveryField) {
    MoveCommandQueue q = withDiscrete(3);
    q.record(vec3{1.5f, -2.25f, 0.1f}, 0);
    q.viewYaw = 1.0f;
    q.viewPitch = -0.5f;
    q.aimYaw = 2.0f;
    q.aimPitch = 0.25f;
    q.eyePosition = vec3{7, 8, 9};
    q.stamp = 4321;
    q.clockStarted = true;
    q.receivedMs = 123456;
    q.consumeSequence = 2;
    q.cachedAimDiff = 0.75;
    std::vector<char> b(size_t(q.saveSerializeLength()));
    char* at = b.data();
    q.saveSerialize(&at);
    ASSERT_EQ(at, b.data() + b.size());
    MoveCommandQueue r;
    const char* in = b.data();
    ASSERT_TRUE(r.saveUnserialize(&in, b.data() + b.size()));
    EXPECT_EQ(in, b.data() + b.size());
    ASSERT_EQ(r.size(), q.size());
    for (int i = 0; i < q.size(); ++i) {
        EXPECT_EQ(r.at(i).vector, q.at(i).vector);
        EXPECT_EQ(r.at(i).kind, q.at(i).kind);
        EXPECT_EQ(r.at(i).sequence, q.at(i).sequence);
    }
    EXPECT_EQ(r.viewYaw, 1.0f);
    EXPECT_EQ(r.viewPitch, -0.5f);
    EXPECT_EQ(r.aimYaw, 2.0f);
    EXPECT_EQ(r.aimPitch, 0.25f);
    EXPECT_EQ(r.eyePosition, (vec3{7, 8, 9}));
    EXPECT_EQ(r.stamp, 4321);
    EXPECT_TRUE(r.clockStarted);
    EXPECT_EQ(r.receivedMs, 123456u);
    EXPECT_EQ(r.consumeSequence, 2);
    EXPECT_EQ(r.cachedAimDiff, 0.75);
    EXPECT_NEAR(double(u_Time_diff(r.baseTime, q.baseTime)), 0.0, gameClock().ticksPerSecond * 0.05);
    // Cut anywhere, the record does not read.
    for (size_t n = 0; n < b.size(); ++n) {
        MoveCommandQueue cut;
        const char* c = b.data();
        EXPECT_FALSE(cut.saveUnserialize(&c, b.data() + n)) << n;
    }
}

TEST(MoveCommandQueue, ARecordThatDoesNotJoinTheHeldCommandsReplacesThem) {
    MoveCommandQueue owner = withDiscrete(4);
    MoveCommandQueue replica;
    ASSERT_TRUE(readInto(replica, wireOf(owner)));
    // One that follows on from the newest held is added before it.
    MoveCommandQueue next = owner;
    next.acknowledge(owner);
    next.record(vec3{9, 0, 0}, 4);
    next.record(vec3{10, 0, 0}, 0);
    ASSERT_TRUE(readInto(replica, wireOf(next)));
    EXPECT_EQ(replica.size(), 4 + 2);
    // One that skips sequences takes the place of the list.
    MoveCommandQueue skipped = withDiscrete(60);
    skipped.acknowledge(withDiscrete(50));
    ASSERT_TRUE(readInto(replica, wireOf(skipped)));
    EXPECT_EQ(replica.size(), skipped.size());
    EXPECT_EQ(replica.oldest().sequence, skipped.oldest().sequence);
    for (int i = 1; i < replica.size(); ++i)
        EXPECT_EQ(replica.at(i).sequence, uint8_t(replica.at(i - 1).sequence - 1));
}
