#pragma once
// The set of sequence numbers received from a peer: everything below
// `first` has arrived, nothing at or above `next` has, and the gaps list the
// missing ranges in between.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/wire/wire_packet_cursor.h"

class wire_RxStatus {
public:
    struct Gap {
        uint64_t start;
        uint32_t length;
        uint64_t end() const { return start + length; }
    };
    struct Range {
        uint64_t from, to; // [from, to)
        bool operator==(const Range&) const = default;
    };

    // A peer can make us keep at most this many gaps; past it the
    // connection is given up rather than the list grown without end.
    static constexpr size_t kMaxGaps = 256;

    uint64_t first() const { return first_; }
    uint64_t next() const { return next_; }
    const std::vector<Gap>& gaps() const { return gaps_; }

    // Marks [from, to) received. False when the result cannot be held: a
    // gap longer than its 32-bit wire field, or more than kMaxGaps gaps; the
    // status is then unchanged.
    bool markReceived(uint64_t from, uint64_t to);
    bool markReceived(uint64_t n) { return markReceived(n, n + 1); }
    bool isReceived(uint64_t n) const;

    size_t size() const;
    void write(wire::PacketWriter& out) const;
    // Reads a peer's status; `limit` is this side's next sequence number
    // to send, which nothing the peer reports may pass.
    static bool parse(wire::PacketReader& in, uint64_t limit, wire_RxStatus& out);

    bool isNewerThan(const wire_RxStatus& old) const;
    // Ranges that were gaps in `old` and are received in this status.
    std::vector<Range> newlyAcknowledged(const wire_RxStatus& old) const;

private:
    uint64_t first_ = 1;
    uint64_t next_ = 1;
    std::vector<Gap> gaps_;
};
