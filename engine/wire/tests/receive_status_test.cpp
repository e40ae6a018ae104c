/*
 * Exercises the record of which sequence numbers have arrived, kept as a lowest missing number, a
 * next number and the gaps between them. The tests mark numbers and read the result back through
 * first(), next(), gaps() or isReceived(). bytesOf and parseBytes take a status through its wire
 * form, where parsing also gets a limit that the next number may reach but not pass.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/wire/wire_receive_status.h"

namespace {
using Gap = wire_RxStatus::Gap;
using Range = wire_RxStatus::Range;

std::vector<uint8_t> bytesOf(const wire_RxStatus& s) {
    std::vector<uint8_t> out;
    wire::PacketWriter w(out);
    s.write(w);
    return out;
}

bool parseBytes(const std::vector<uint8_t>& b, uint64_t limit, wire_RxStatus& out) {
    wire::PacketReader r(b.data(), b.data() + b.size());
    return wire_RxStatus::parse(r, limit, out);
}

// Pairs are start and length, so {4, 1} is the single number 4. The ASSERT keeps the loop from
// indexing past a shorter gap list, but it leaves only this helper and not the calling test.
void expectGaps(const wire_RxStatus& s, std::vector<std::pair<uint64_t, uint32_t>> want) {
    ASSERT_EQ(s.gaps().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(s.gaps()[i].start, want[i].first);
        EXPECT_EQ(s.gaps()[i].length, want[i].second);
    }
}
} // namespace

TEST(ReceiveStatus, NewStatusIsThreeBytes) {
    wire_RxStatus s;
    EXPECT_EQ(bytesOf(s), (std::vector<uint8_t>{0x01, 0x00, 0x00}));
    EXPECT_EQ(s.size(), 3u);
}

TEST(ReceiveStatus, GapsOpenSplitAndClose) {
    wire_RxStatus s;
    ASSERT_TRUE(s.markReceived(5));
    EXPECT_EQ(s.first(), 1u);
    EXPECT_EQ(s.next(), 6u);
    expectGaps(s, {{1, 4}});
    EXPECT_FALSE(s.isReceived(1));
    EXPECT_TRUE(s.isReceived(5));
    EXPECT_FALSE(s.isReceived(6));

    wire_RxStatus split = s;
    ASSERT_TRUE(split.markReceived(3));
    expectGaps(split, {{1, 2}, {4, 1}});
    EXPECT_TRUE(split.isReceived(3));
    EXPECT_FALSE(split.isReceived(4));

    // The end is exclusive: this marks 1 to 4, which closes the only gap, so first passes the
    // already received 5 and lands on 6.
    ASSERT_TRUE(s.markReceived(1, 5));
    EXPECT_EQ(s.first(), 6u);
    EXPECT_EQ(s.next(), 6u);
    EXPECT_TRUE(s.gaps().empty());
}

// Random marks against a plain set of received numbers.
TEST(ReceiveStatus, AgreesWithSetModelAndRoundTrips) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 200; ++round) {
        wire_RxStatus s;
        std::set<uint64_t> model;
        for (int i = 0; i < 40; ++i) {
            // from is at most 120 and len at most 6, so no mark goes past 125 and the checks up to
            // 139 also cover numbers that never came.
            uint64_t from = 1 + rng() % 120, len = 1 + rng() % 6;
            ASSERT_TRUE(s.markReceived(from, from + len));
            for (uint64_t n = from; n < from + len; ++n) model.insert(n);
        }
        for (uint64_t n = 0; n < 140; ++n)
            ASSERT_EQ(s.isReceived(n), n == 0 || model.count(n) > 0) << n;
        auto b = bytesOf(s);
        ASSERT_EQ(b.size(), s.size());
        wire_RxStatus back;
        ASSERT_TRUE(parseBytes(b, s.next(), back));
        EXPECT_EQ(back.first(), s.first());
        EXPECT_EQ(back.next(), s.next());
        ASSERT_EQ(back.gaps().size(), s.gaps().size());
        for (uint64_t n = 0; n < 140; ++n) ASSERT_EQ(back.isReceived(n), s.isReceived(n));
    }
}

TEST(ReceiveStatus, ParseRefusesWhatCannotBe) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint64_t limit;
    } cases[] = {
        {"next beyond our next number", {0x01, 0x0A, 0x00}, 5},
        {"first beyond our next number", {0x09, 0x00, 0x00}, 5},
        {"first gap of length 0", {0x01, 0x05, 0x01, 0x00}, 10},
        {"gap reaching next", {0x01, 0x04, 0x01, 0x04}, 10},
        {"overlapping gaps", {0x01, 0x08, 0x02, 0x03, 0x02, 0x01}, 10},
        {"second gap starting at first", {0x01, 0x08, 0x02, 0x01, 0x00, 0x01}, 10},
        {"truncated after first", {0x01}, 10},
        {"truncated gap list", {0x01, 0x08, 0x02, 0x01}, 10},
        {"varint cut off", {0x81}, 10},
        {"gap count past the bound", {0x01, 0x08, 0xFF, 0xFF, 0x03}, 10},
    };
    for (const Case& c : cases) {
        wire_RxStatus s;
        EXPECT_FALSE(parseBytes(c.bytes, c.limit, s)) << c.what;
        EXPECT_EQ(s.next(), 1u) << c.what;
    }
    wire_RxStatus ok;
    // First is 1 and next is 1 + 8 = 9. The first gap starts at first and sends only its length 2;
    // the second starts 4 past 1 with length 1.
    EXPECT_TRUE(parseBytes({0x01, 0x08, 0x02, 0x02, 0x04, 0x01}, 10, ok));
    expectGaps(ok, {{1, 2}, {5, 1}});
}

TEST(ReceiveStatus, GapListIsBounded) {
    wire_RxStatus s;
    for (size_t i = 0; i < wire_RxStatus::kMaxGaps; ++i) ASSERT_TRUE(s.markReceived(2 + 2 * i));
    // The loop received 2, 4, 6 and so on, leaving the odd numbers between as gaps of one. This
    // number lies two past next, so it would need one gap more.
    EXPECT_FALSE(s.markReceived(2 + 2 * wire_RxStatus::kMaxGaps + 1));
    EXPECT_EQ(s.gaps().size(), wire_RxStatus::kMaxGaps);
    // A jump wider than the wire's 32-bit gap length is refused too.
    wire_RxStatus far;
    EXPECT_FALSE(far.markReceived(uint64_t(1) << 33));
    EXPECT_EQ(far.next(), 1u);
}

TEST(ReceiveStatus, NewerAndNewlyAcknowledged) {
    wire_RxStatus old;
    old.markReceived(10); // gap [1, 10)
    old.markReceived(20); // gap [11, 20)
    wire_RxStatus now = old;
    // Both statuses still have first 1 and next 21, so being newer shows only in the smaller gaps.
    now.markReceived(3, 5);
    now.markReceived(11, 20);
    EXPECT_TRUE(now.isNewerThan(old));
    EXPECT_FALSE(old.isNewerThan(now));
    EXPECT_FALSE(old.isNewerThan(old));
    EXPECT_EQ(now.newlyAcknowledged(old), (std::vector<Range>{{3, 5}, {11, 20}}));
    wire_RxStatus none;
    EXPECT_TRUE(now.newlyAcknowledged(none).empty());
}
