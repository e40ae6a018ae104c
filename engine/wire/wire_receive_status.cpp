/*
 * Tracks which sequence numbers have arrived as two bounds and a list of missing ranges, and moves
 * that record over the wire. Marking edits the list, writing packs it into varints, and parsing
 * checks those values before rebuilding the same fields. The comparison functions set one status
 * against an older one. The gaps stay in ascending order without overlap, which the search, the
 * encoding and the range subtraction rely on.
 */
#include "engine/wire/wire_receive_status.h"

#include <algorithm>

bool wire_RxStatus::markReceived(uint64_t from, uint64_t to) {
    if (to <= from) return true;
    std::vector<Gap> gaps;
    gaps.reserve(gaps_.size() + 1);
    // A start past next_ opens one gap for the numbers skipped; otherwise the range is cut out of
    // the gaps it overlaps. With next_ at 10, marking 13 adds the gap 10 to 12 and moves next_ to
    // 14; marking 11 then splits it into gaps at 10 and 12.
    if (from > next_) {
        if (from - next_ > 0xFFFFFFFFu) return false;
        gaps = gaps_;
        gaps.push_back({next_, static_cast<uint32_t>(from - next_)});
    } else {
        for (const Gap& g : gaps_) {
            uint64_t gs = g.start, ge = g.end();
            if (ge <= from || gs >= to) {
                gaps.push_back(g);
                continue;
            }
            if (gs < from) gaps.push_back({gs, static_cast<uint32_t>(from - gs)});
            if (ge > to) gaps.push_back({to, static_cast<uint32_t>(ge - to)});
        }
    }
    if (gaps.size() > kMaxGaps) return false;
    gaps_ = std::move(gaps);
    next_ = std::max(next_, to);
    first_ = gaps_.empty() ? next_ : gaps_.front().start;
    return true;
}

bool wire_RxStatus::isReceived(uint64_t n) const {
    if (n >= next_) return false;
    if (n < first_) return true;
    // Finds the first gap that ends past n; n is missing only if that gap also starts at or before
    // it.
    auto it = std::upper_bound(gaps_.begin(), gaps_.end(), n,
                               [](uint64_t v, const Gap& g) { return v < g.end(); });
    return it == gaps_.end() || it->start > n;
}

// Counts the same fields that write() emits, so the two must change together.
size_t wire_RxStatus::size() const {
    size_t n = wire::varintSize(first_) + wire::varintSize(next_ - first_) +
               wire::varintSize(gaps_.size());
    for (size_t i = 0; i < gaps_.size(); ++i) {
        if (i) n += wire::varintSize(gaps_[i].start - first_);
        n += wire::varintSize(gaps_[i].length);
    }
    return n;
}

void wire_RxStatus::write(wire::PacketWriter& out) const {
    out.varint64(first_);
    out.varint32(static_cast<uint32_t>(next_ - first_));
    out.varint32(static_cast<uint32_t>(gaps_.size()));
    // The first gap's start is left out because it equals first_. With first_ 10, next_ 14 and
    // one-number gaps at 10 and 12, the values written are 10, 4, 2, 1, 2, 1.
    for (size_t i = 0; i < gaps_.size(); ++i) {
        if (i) out.varint32(static_cast<uint32_t>(gaps_[i].start - first_));
        out.varint32(gaps_[i].length);
    }
}

bool wire_RxStatus::parse(wire::PacketReader& in, uint64_t limit, wire_RxStatus& out) {
    uint64_t first;
    uint32_t span, count;
    if (!in.varint64(first) || in.remaining() == 0 || first > limit) return false;
    if (!in.varint32(span) || in.remaining() == 0) return false;
    uint64_t next = first + span;
    // A sum that wraps around 64 bits shows up as next below first.
    if (next < first || next > limit) return false;
    if (!in.varint32(count) || count > kMaxGaps) return false;
    std::vector<Gap> gaps;
    gaps.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t start = first;
        if (i) {
            uint32_t offset;
            if (in.remaining() == 0 || !in.varint32(offset)) return false;
            start = first + offset;
            if (start <= first || start >= limit || start < gaps.back().end()) return false;
        }
        uint32_t length;
        if (!in.varint32(length)) return false;
        uint64_t end = start + length;
        // A zero length makes end equal start, so empty gaps are refused too.
        if (end <= start || end > limit) return false;
        gaps.push_back({start, length});
    }
    // Everything below `first` was received, so the first gap (when there
    // is one) starts there and the last one ends before `next`.
    if (!gaps.empty() && gaps.back().end() >= next) return false;
    out.first_ = first;
    out.next_ = next;
    out.gaps_ = std::move(gaps);
    return true;
}

bool wire_RxStatus::isNewerThan(const wire_RxStatus& old) const {
    if (first_ > old.first_ || next_ > old.next_) return true;
    if (first_ < old.first_ || next_ < old.next_) return false;
    // With equal bounds, progress shows only as fewer missing numbers in total.
    uint64_t mine = 0, theirs = 0;
    for (const Gap& g : gaps_) mine += g.length;
    for (const Gap& g : old.gaps_) theirs += g.length;
    return mine < theirs;
}

std::vector<wire_RxStatus::Range> wire_RxStatus::newlyAcknowledged(const wire_RxStatus& old) const {
    std::vector<Range> out;
    for (const Gap& g : old.gaps_) {
        uint64_t from = std::max(g.start, first_);
        uint64_t to = std::min(g.end(), next_);
        if (from >= to) continue;
        // Subtract this status's gaps from [from, to).
        for (const Gap& h : gaps_) {
            if (h.end() <= from) continue;
            if (h.start >= to) break;
            if (h.start > from) out.push_back({from, h.start});
            // Continues after this gap: 10 to 12 less gaps at 10 and 12 leaves just 11.
            from = std::max(from, h.end());
            if (from >= to) break;
        }
        if (from < to) out.push_back({from, to});
    }
    return out;
}
