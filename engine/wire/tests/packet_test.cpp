// The reliability layer between two ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/wire/tests/loss_proxy.h"
#include "engine/wire/wire_messages.h"
#include "engine/wire/wire_packet_layer.h"

namespace {

// Three replicated groups per object; the sender keeps what it last sent
// and the groups in flight, the receiver the newest value of each group.
struct FakeObjects : wire_PacketItems {
    static constexpr int kGroups = 3;
    struct Sent {
        // Shared with the packet layer, which changes it once the packet's fate is known; `retire`
        // reads it.
        wire_PacketStatus status;
        uint32_t groups;
    };
    struct Local {
        uint32_t value[kGroups] = {};
        uint32_t lastSent[kGroups] = {};
        // Groups to send again although their value equals `lastSent`, because the packet that
        // carried them failed.
        uint32_t forced = 0;
        std::vector<Sent> inFlight;
    };
    struct Remote {
        uint32_t value[kGroups] = {};
        // Number of the packet that last wrote each group.
        uint64_t seq[kGroups] = {};
    };

    std::map<uint32_t, Local> local;   // by id
    std::map<uint32_t, Remote> remote; // by id
    std::vector<std::vector<uint8_t>> messages;
    // `candidates` are ids still on offer, `taken` those accepted for the packet being built.
    std::vector<uint32_t> candidates, taken;
    bool useContentStatus = false; // the fault: updates acknowledged by re-sent copies

    // Returns a bit mask: groups 0 and 2 changed gives 5, and forced groups are added to it.
    uint32_t changed(const Local& o) const {
        uint32_t g = o.forced;
        for (int i = 0; i < kGroups; ++i)
            if (o.value[i] != o.lastSent[i]) g |= 1u << i;
        return g;
    }
    // Must run before a frame sends. Groups of a failed update become forced, acknowledged updates
    // are forgotten and the rest stay in flight. A forced group goes out with its value at that
    // time, not the one that was lost.
    void retire() {
        for (auto& [id, o] : local) {
            std::erase_if(o.inFlight, [&](const Sent& s) {
                if (s.status->status == wire_packet::FAILED) o.forced |= s.groups;
                return s.status->status == wire_packet::FAILED || s.status->status == wire_packet::ACKED;
            });
        }
        candidates.clear();
        for (auto& [id, o] : local)
            if (changed(o)) candidates.push_back(id);
    }
    // The data is built in a buffer of its own because its length goes in front of it. Bit 2 in
    // the first number marks an update: id 5 is written as 22, and the reader gets 22 / 4 = 5.
    std::vector<uint8_t> itemBytes(uint32_t id) {
        Local& o = local[id];
        uint32_t g = changed(o);
        std::vector<uint8_t> data, item;
        wire::PacketWriter d(data);
        d.varint32(g);
        for (int i = 0; i < kGroups; ++i)
            if (g & (1u << i)) d.varint32(o.value[i]);
        wire::PacketWriter w(item);
        w.varint32(id * 4 | 2);
        w.varint32(static_cast<uint32_t>(data.size()));
        w.bytes(data.data(), data.size());
        return item;
    }
    bool head(int kind, uint64_t, Head& out) override {
        if (kind != UPDATE || candidates.empty()) return false;
        out.score = 1;
        // The size comes from building the item for real. The object does not change before
        // `writeTaken` builds it again, so the announced and written sizes agree.
        out.size = out.fitSize = itemBytes(candidates.front()).size();
        return true;
    }
    void take(int) override {
        // Moving the id off the front lets the next `head` offer the following object.
        taken.push_back(candidates.front());
        candidates.erase(candidates.begin());
    }
    void writeTaken(int kind, wire::PacketWriter& out, uint64_t, uint64_t, const wire_SentStatuses& st) override {
        if (kind != UPDATE) return;
        for (uint32_t id : taken) {
            auto b = itemBytes(id);
            out.bytes(b.data(), b.size());
            Local& o = local[id];
            // The groups must be recorded before `lastSent` and `forced` are updated; afterwards
            // `changed` would return 0 and a failed packet would restore nothing.
            o.inFlight.push_back({useContentStatus ? st.content : st.updates, changed(o)});
            std::copy(o.value, o.value + kGroups, o.lastSent);
            o.forced = 0;
        }
        taken.clear();
    }
    // Objects that were not taken lose nothing: they still differ from `lastSent`, so `retire`
    // lists them again in the next frame.
    void endPacket() override { candidates.clear(); }

    bool processMessage(uint32_t type, const uint8_t* data, size_t length) override {
        if (type == wire_msg::DATA) messages.emplace_back(data, data + length);
        return true;
    }
    bool processObjectItem(wire::PacketReader& in, const uint8_t*, uint32_t k, uint64_t, uint64_t number, bool) override {
        uint32_t len, groups;
        // Refuses an item that is not an update or whose length runs past the packet.
        if (!(k & 2) || !in.varint32(len) || len > in.remaining()) return false;
        // A reader limited to this item, so bad contents cannot run into the next one.
        wire::PacketReader data(in.position(), in.position() + len);
        in.skip(len);
        Remote& r = remote[k / 4];
        if (!data.varint32(groups)) return false;
        for (int i = 0; i < kGroups; ++i) {
            if (!(groups & (1u << i))) continue;
            uint32_t v;
            if (!data.varint32(v)) return false;
            // The newest packet wins for each group. If packet 7 wrote a group and packet 5
            // arrives late, its value is read, to keep the position right, but not stored.
            if (number > r.seq[i]) {
                r.value[i] = v;
                r.seq[i] = number;
            }
        }
        // Bytes left over mean that mask and length disagree, so the item is refused.
        return data.remaining() == 0;
    }
};

struct End : wire_PacketLayer::Sink {
    FakeObjects items;
    wire_Bandwidth bw;
    wire_PacketLayer layer{items, bw};
    LossProxy* out = nullptr;
    // With `lastSend` at -1 the quarter second has already passed at the start, so the first frame
    // may force a packet.
    double now = 0, lastSend = -1;
    const char* failure = nullptr;

    void sendPacket(std::vector<uint8_t>&& data, int type) override { out->push(std::move(data), type, now); }
    void deliver(LossProxy& in) {
        for (auto& d : in.due(now)) {
            const char* reason = nullptr;
            bw.received(static_cast<int>(d.data.size()));
            // Keeps a reason even when the layer gives none, so a null `failure` means that every
            // packet was accepted.
            if (!layer.receivePacket(d.data.data(), d.data.size(), d.type, now, reason)) failure = reason ? reason : "failed";
        }
    }
    void frame(double dt) {
        bw.beginFrame(dt, true);
        items.retire();
        if (layer.sendPackets(0, now, *this)) lastSend = now;
        // Receive statuses travel in packets, so an end with nothing to say must still send now
        // and then. One packet is forced if none went out in this frame, budget is left, and
        // either 0.25 s have passed or a lost sub-packet waits.
        if (bw.packetsSentThisFrame() == 0 && bw.budgetsLeft() &&
            (now - lastSend >= 0.25 || layer.resendWaiting())) {
            layer.sendPackets(wire_packet::FORCE_ONE, now, *this);
            lastSend = now;
        }
        bw.endFrameBudgets();
    }
};

struct Link {
    End a, b;
    LossProxy ab, ba;
    // A lossless link keeps its order; a lossy one also reorders.
    Link(double loss, uint64_t seed)
        : ab(loss, 0.01, loss > 0 ? 0.12 : 0.01, seed), ba(loss, 0.01, loss > 0 ? 0.12 : 0.01, seed + 1) {
        a.out = &ab;
        b.out = &ba;
        a.bw.setBandwidth(20000, 20000);
        b.bw.setBandwidth(20000, 20000);
    }
    void step(double dt = 0.05) {
        a.now += dt;
        b.now += dt;
        // Both ends get their packets before either sends, so neither sees the other's output of
        // the same step.
        a.deliver(ba);
        b.deliver(ab);
        a.frame(dt);
        b.frame(dt);
    }
};

// Low byte first: the bytes 44, 1, 0 give 300.
uint32_t messageNumber(const std::vector<uint8_t>& m) {
    return uint32_t(m[0]) | uint32_t(m[1]) << 8 | uint32_t(m[2]) << 16;
}
} // namespace

TEST(PacketLayer, LostPacketIsSentAgainInFrontOfTheNewOne) {
    End a, b;
    LossProxy ab(0, 0, 0, 1), ba(0, 0, 0, 2);
    a.out = &ab;
    b.out = &ba;
    uint8_t one = 1, two = 2;
    a.layer.queueMessage(wire_msg::DATA, &one, 1);
    a.layer.sendPackets(wire_packet::IGNORE_BUDGETS, 0, a);
    ab.due(1); // lost
    a.layer.queueMessage(wire_msg::DATA, &two, 1);
    a.layer.sendPackets(wire_packet::IGNORE_BUDGETS, 0, a);
    // B receives just the second packet and sees from its number that one is missing.
    b.deliver(ab);
    ASSERT_EQ(b.items.messages.size(), 1u);
    EXPECT_EQ(b.items.messages[0][0], 2);
    // B's status shows the gap; A's next packet carries the lost sub-packet.
    b.layer.sendPackets(wire_packet::FORCE_ONE, 0, b);
    a.deliver(ba);
    EXPECT_TRUE(a.layer.resendWaiting());
    // Opens a new frame with 0.25 s of budget for the packet that carries the repeat.
    a.bw.beginFrame(0.25, true);
    a.layer.sendPackets(wire_packet::FORCE_ONE, 0, a);
    auto sent = ab.due(1);
    ASSERT_EQ(sent.size(), 1u);
    // The packet starts with A's receive status, so the byte after it counts the sub-packets: the
    // lost one and the new one.
    EXPECT_EQ(sent[0].data[a.layer.received().size()], 2) << "count byte";
    b.now = 1;
    for (auto& d : sent) {
        const char* reason = nullptr;
        ASSERT_TRUE(b.layer.receivePacket(d.data.data(), d.data.size(), d.type, 1, reason));
    }
    ASSERT_EQ(b.items.messages.size(), 2u);
    // Message 1 is delivered after message 2: the layer hands messages on as they arrive and does
    // not restore their order.
    EXPECT_EQ(b.items.messages[1][0], 1);
    EXPECT_TRUE(b.layer.received().gaps().empty());
}

TEST(PacketLayer, DuplicatesAndBadStatusesOnTheReader) {
    End a, b;
    LossProxy ab(0, 0, 0, 1), ba(0, 0, 0, 2);
    a.out = &ab;
    uint8_t x = 9;
    a.layer.queueMessage(wire_msg::DATA, &x, 1);
    a.layer.sendPackets(wire_packet::IGNORE_BUDGETS, 0, a);
    auto sent = ab.due(0);
    ASSERT_EQ(sent.size(), 1u);
    const char* reason = nullptr;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(b.layer.receivePacket(sent[0].data.data(), sent[0].data.size(), 1, 0, reason));
    EXPECT_EQ(b.items.messages.size(), 1u) << "a duplicate is processed only for its status";

    // B has sent nothing, so a status claiming more is refused.
    std::vector<uint8_t> claim = {0x01, 0x05, 0x00, 0x00};
    EXPECT_FALSE(b.layer.receivePacket(claim.data(), claim.size(), 1, 0, reason));
    EXPECT_STREQ(reason, "Invalid peer receive status data.");
    // Truncated sub-packet header.
    std::vector<uint8_t> cut = {0x01, 0x00, 0x00, 0x01, 0x05};
    // Cleared so that the text from the refused status does not linger.
    reason = nullptr;
    EXPECT_FALSE(b.layer.receivePacket(cut.data(), cut.size(), 1, 0, reason));
    // A status only (no count byte) is accepted and dropped.
    std::vector<uint8_t> bare = {0x01, 0x00, 0x00};
    EXPECT_TRUE(b.layer.receivePacket(bare.data(), bare.size(), 1, 0, reason));
}

TEST(PacketLayer, AcknowledgementSetsStatusesAndPing) {
    Link link(0, 3);
    link.a.bw.enablePingMonitor(true);
    uint8_t x = 1;
    // The returned buffer stays tied to the queued message, so the sender can watch its status
    // change.
    auto message = link.a.layer.queueMessage(wire_msg::DATA, &x, 1);
    EXPECT_EQ(message->getStatus(), wire_packet::QUEUED);
    for (int i = 0; i < 20; ++i) link.step();
    EXPECT_EQ(message->getStatus(), wire_packet::ACKED);
    EXPECT_LT(link.a.bw.ping(), 9999);
    // The link delays 0.01 s each way, so a round trip cannot take less than 20 ms.
    EXPECT_GE(link.a.bw.ping(), 20);
    link.a.layer.failAll();
    EXPECT_TRUE(link.a.layer.inFlight().empty());
}

// 10,000 application messages through 20% loss and reordering arrive
// exactly once; on a clean link they also arrive in order.
TEST(PacketLayer, TenThousandMessagesThroughLossArriveExactlyOnce) {
    for (double loss : {0.0, 0.2}) {
        Link link(loss, 11);
        uint32_t queued = 0;
        // The frame cap turns a lost message into a failed count instead of an endless loop.
        for (int frame = 0; frame < 20000 && link.b.items.messages.size() < 10000; ++frame) {
            for (int i = 0; i < 10 && queued < 10000; ++i, ++queued) {
                uint8_t m[3] = {uint8_t(queued), uint8_t(queued >> 8), uint8_t(queued >> 16)};
                link.a.layer.queueMessage(wire_msg::DATA, m, 3);
            }
            link.step();
            ASSERT_EQ(link.a.failure, nullptr);
            ASSERT_EQ(link.b.failure, nullptr);
        }
        auto& got = link.b.items.messages;
        ASSERT_EQ(got.size(), 10000u) << "loss " << loss;
        std::vector<uint32_t> numbers;
        for (auto& m : got) numbers.push_back(messageNumber(m));
        // Order is checked only without loss, since a repeated message can arrive after later
        // ones.
        if (loss == 0) {
            EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
        }
        // With 10,000 entries, sorted numbers that match their index leave no room for a gap or a
        // duplicate.
        std::sort(numbers.begin(), numbers.end());
        for (uint32_t i = 0; i < 10000; ++i) ASSERT_EQ(numbers[i], i);
        if (loss > 0) {
            EXPECT_GT(link.ab.dropped(), 100u);
        }
    }
}

// The last change of each object must reach the peer under loss. Re-sent
// copies leave updates out; when such a copy acknowledged the updates the
// final values were lost for good. The updates' own status fails instead and
// their groups go out fresh.
TEST(PacketLayer, FinalUpdatesSurviveLossOfTheirPacket) {
    struct Case {
        bool contentStatus;
        bool converges;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        Link link(0.3, 5);
        link.a.items.useContentStatus = c.contentStatus;
        // Indexing alone creates the object, with its groups at 0.
        for (uint32_t id = 1; id <= 60; ++id) link.a.items.local[id];
        for (int frame = 0; frame < 200; ++frame) {
            // An object changes every seventh frame and moves through its groups. In frame 3, id 4
            // sets group 1 to 304. Ids stay below 100, so no two changes share a value.
            for (auto& [id, o] : link.a.items.local)
                if ((frame + id) % 7 == 0) o.value[(frame + id) % 3] = frame * 100 + id;
            link.step();
        }
        // The changes have stopped and the links are clean. After 200 more steps, or 10 s, a value
        // that still differs will not arrive any more.
        link.ab.setLoss(0);
        link.ba.setLoss(0);
        for (int frame = 0; frame < 200; ++frame) link.step();
        int wrong = 0;
        for (auto& [id, o] : link.a.items.local)
            for (int g = 0; g < 3; ++g)
                if (link.b.items.remote[id].value[g] != o.value[g]) ++wrong;
        EXPECT_EQ(wrong == 0, c.converges) << "content status " << c.contentStatus << ": " << wrong;
    }
}

// Spans of changed item numbers are [from, to); a record asks about the
// numbers it has in flight, lo to hi with both ends included.
TEST(PacketLayer, ChangedSpansAreMatchedAgainstInclusiveRanges) {
    // The first span covers 5, 6 and 7. So 4 to 5 touches it and 8 to 8 does not, while 8 to 12
    // touches the second span through its first number, 12.
    const std::vector<wire_PacketLayer::Span> spans = {{5, 8}, {12, 20}};
    struct Case {
        uint64_t lo, hi;
        bool touches;
    } cases[] = {
        {1, 4, false}, {1, 5, true},   {4, 5, true},    {7, 7, true},   {8, 8, false},  {8, 11, false},
        {8, 12, true}, {11, 12, true}, {19, 19, true},  {19, 25, true}, {20, 20, false}, {20, 30, false},
        {0, 100, true}, {9, 10, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wire_PacketLayer::touches(spans, c.lo, c.hi), c.touches) << c.lo << ".." << c.hi;
    EXPECT_FALSE(wire_PacketLayer::touches({}, 0, 100));
}
