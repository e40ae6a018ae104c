#pragma once
// The reliability layer of an observer: sequence numbers, the packet and
// sub-packet layout, the record of sent sub-packets with acknowledgement,
// loss and re-sending, and the reading of received packets. Object items
// come from and go to the owner through wire_PacketItems.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "engine/wire/idp_buffer.h"
#include "engine/wire/wire_bandwidth.h"
#include "engine/wire/wire_packet_cursor.h"
#include "engine/wire/wire_receive_status.h"

// A delivery status shared by everything sent in one sub-packet:
// 1 queued, 2 sent, 4 acknowledged, 8 failed.
using wire_PacketStatus = idp_Ref<idp_BufStatus>;
inline wire_PacketStatus wire_newPacketStatus(int value) {
    auto s = idp_Ref<idp_BufStatus>::fresh(new idp_BufStatus);
    s->status = value;
    return s;
}

namespace wire_packet {
constexpr int QUEUED = 1, SENT = 2, ACKED = 4, FAILED = 8;
// Buffer type bits of a packet.
constexpr int TYPE_DATA = 0x01, TYPE_DEFERRALS = 0x10;
// Writer flags.
constexpr int IGNORE_BUDGETS = 1, FORCE_ONE = 2;
// No packet grows past what every transport carries in one datagram or
// mailslot message, whatever its budgets say.
constexpr size_t MAX_DATAGRAM = 8000;
// Largest single message or object item; larger ones are refused when made.
constexpr size_t MAX_ITEM = 4000;
} // namespace wire_packet

// The statuses an object item is sent under. Updates get their own status:
// re-sent copies of a sub-packet leave its updates out, so once a sub-packet
// is reported missing its updates are failed (and their groups sent fresh)
// even though the copy that arrives later acknowledges the sub-packet.
struct wire_SentStatuses {
    wire_PacketStatus content;
    wire_PacketStatus updates;
};

class wire_PacketItems {
public:
    enum Kind { CREATION = 0, UPDATE = 1, DELETION = 2 };
    struct Head {
        double score = 0;   // priority x relevance
        size_t fitSize = 0; // what the room test counts
        size_t size = 0;    // the whole item
    };
    virtual ~wire_PacketItems() = default;

    // Writer side. `head` offers the best remaining candidate of a kind,
    // `take` accepts it, `writeTaken` writes the accepted items of a kind in
    // the order taken, numbered from firstNumber, and `endPacket` discards
    // whatever was not taken.
    virtual bool head(int kind, uint64_t S, Head& out) { (void)kind; (void)S; (void)out; return false; }
    virtual void take(int kind) { (void)kind; }
    virtual void writeTaken(int kind, wire::PacketWriter& out, uint64_t S, uint64_t firstNumber,
                            const wire_SentStatuses& statuses) {
        (void)kind; (void)out; (void)S; (void)firstNumber; (void)statuses;
    }
    virtual void endPacket() {}
    virtual bool holdsDeferrals() const { return false; }

    // Reader side. A message (false: malformed), an object item whose k was
    // read, a deletion item, and the numbers of updates that a re-sent copy
    // stands for without their data.
    virtual bool processMessage(uint32_t type, const uint8_t* data, size_t length) = 0;
    // `itemStart` is where the item (its k) begins.
    virtual bool processObjectItem(wire::PacketReader& in, const uint8_t* itemStart, uint32_t k, uint64_t S,
                                   uint64_t number, bool creation) {
        (void)in; (void)itemStart; (void)k; (void)S; (void)number; (void)creation;
        return false;
    }
    virtual bool processDeletion(wire::PacketReader& in, uint64_t S, uint64_t number) {
        (void)in; (void)S; (void)number;
        return false;
    }
    // False ends the connection.
    virtual bool numbersWithoutData(uint64_t from, uint64_t to) {
        (void)from; (void)to;
        return true;
    }
};

struct wire_SentPacket {
    double sendTime = 0;
    uint32_t countA = 0, countU = 0, countD = 0;
    std::vector<uint8_t> bytes; // the sub-packet as sent
    size_t updatesBegin = 0, deletionsBegin = 0;
    wire_PacketStatus content, packet, updates, carrier;
    // Message buffers that cannot share the content status follow it.
    std::vector<idp_Ref<idp_Buffer>> messages;
    size_t resendSize() const { return bytes.size() - (deletionsBegin - updatesBegin); }
};

class wire_PacketLayer {
public:
    // Where a packet goes; length and type bits as the transport buffer's.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void sendPacket(std::vector<uint8_t>&& data, int typeBits) = 0;
    };

    wire_PacketLayer(wire_PacketItems& items, wire_Bandwidth& bandwidth) : items_(items), bw_(bandwidth) {}

    // Queues a message: a buffer whose type is the message type. From the
    // packet that carries it on, its status is that packet's content status.
    void queueMessage(idp_Ref<idp_Buffer> message);
    // A new message buffer with a copy of the payload, queued.
    idp_Ref<idp_Buffer> queueMessage(uint32_t type, const uint8_t* data, size_t length);
    // A new message buffer with a copy of the payload, not queued.
    static idp_Ref<idp_Buffer> copyMessage(uint32_t type, const uint8_t* data, size_t length);
    bool messagesQueued() const { return !queue_.empty(); }
    size_t queuedCount() const { return queue_.size(); }

    // The writer. `now` is the application clock in seconds. Returns the
    // number of packets written.
    int sendPackets(int flags, double now, Sink& sink);
    bool resendWaiting() const;

    // Reads one received packet. False when it must end the connection;
    // `reason` then names why for the abort line ("" when only logged).
    bool receivePacket(const uint8_t* data, size_t length, int typeBits, double now,
                       const char*& reason);

    // Sub-packets awaiting acknowledgement.
    const std::map<uint64_t, wire_SentPacket>& inFlight() const { return inFlight_; }
    // What a peer that never acknowledges can make this side keep; past
    // it the writer stops and the connection must end.
    static constexpr size_t kMaxInFlight = 8192;
    static constexpr size_t kMaxInFlightBytes = 4 << 20;
    bool inFlightExceeded() const {
        return inFlight_.size() >= kMaxInFlight || inFlightBytes_ >= kMaxInFlightBytes;
    }
    // Gives every unacknowledged sub-packet up (the observer is released).
    void failAll();

    uint64_t nextSequence() const { return nextSeq_; }
    const wire_RxStatus& received() const { return rx_; }
    const wire_RxStatus& peerStatus() const { return peerRx_; }
    bool peerHoldsDeferrals() const { return peerDeferrals_; }
    double lastProcessed() const { return lastProcessed_; }

    // Item numbers [from, to) whose delivery status may have changed since
    // the owner last cleared the list: those of the sub-packets
    // acknowledged, reported missing or given up. Sorted, disjoint.
    struct Span {
        uint64_t from, to;
    };
    const std::vector<Span>& changedSpans() const { return changed_; }
    void clearChangedSpans() { changed_.clear(); }
    // Whether a span holds a number in [lo, hi].
    static bool touches(const std::vector<Span>& spans, uint64_t lo, uint64_t hi) {
        if (spans.empty() || hi < spans.front().from || lo >= spans.back().to) return false;
        return touchesWithin(spans, lo, hi);
    }
    void setLastProcessed(double t) { lastProcessed_ = t; }

private:
    enum class Read { OK, STOP, FAIL };
    Read processSubPacket(wire::PacketReader& in, bool more, double now, const char*& reason);
    bool skipDuplicate(wire::PacketReader& in);
    void acknowledge(uint64_t from, uint64_t to, double now);
    void missing(uint64_t from, uint64_t to);
    bool mark(uint64_t from, uint64_t to);
    static void setAll(wire_SentPacket& r, int value);
    static bool touchesWithin(const std::vector<Span>& spans, uint64_t lo, uint64_t hi);
    void noteChanged(uint64_t from, uint64_t to);

    wire_PacketItems& items_;
    wire_Bandwidth& bw_;
    uint64_t nextSeq_ = 1;
    wire_RxStatus rx_, peerRx_;
    bool peerDeferrals_ = false;
    double lastProcessed_ = 0;
    std::deque<idp_Ref<idp_Buffer>> queue_;
    std::map<uint64_t, wire_SentPacket> inFlight_;
    size_t inFlightBytes_ = 0;  // the saved bytes of inFlight_
    std::vector<Span> changed_;
};
