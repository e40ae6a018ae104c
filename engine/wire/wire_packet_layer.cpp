#include "engine/wire/wire_packet_layer.h"

#include <algorithm>

#include "engine/wire/wire_messages.h"
#include "vorn2/runtime.h"

using namespace wire_packet;

namespace {
constexpr const char* kGapsExceeded = "Receive status gaps exceeded.";
// Largest header of a sub-packet: S and three counts below 65536.
constexpr size_t kHeaderRoom = 10 + 3 * 3;
} // namespace

void wire_PacketLayer::queueMessage(idp_Ref<idp_Buffer> message) {
    if (message) queue_.push_back(std::move(message));
}

idp_Ref<idp_Buffer> wire_PacketLayer::copyMessage(uint32_t type, const uint8_t* data, size_t length) {
    idp_Ref<idp_Buffer> b = idp_newBuffer(static_cast<int>(length));
    if (length) std::copy(data, data + length, static_cast<uint8_t*>(b->getData()));
    b->setType(static_cast<int>(type));
    return b;
}

idp_Ref<idp_Buffer> wire_PacketLayer::queueMessage(uint32_t type, const uint8_t* data, size_t length) {
    idp_Ref<idp_Buffer> b = copyMessage(type, data, length);
    queue_.push_back(b);
    return b;
}

bool wire_PacketLayer::resendWaiting() const {
    for (const auto& [s, r] : inFlight_) {
        if (s >= peerRx_.next()) break;
        if (r.packet->status == FAILED && (!r.carrier || r.carrier->status == FAILED)) return true;
    }
    return false;
}

void wire_PacketLayer::setAll(wire_SentPacket& r, int value) {
    r.content->status = value;
    r.packet->status = value;
    // An update status that failed stays failed: those updates never
    // reached the peer, whatever the later copy says.
    if (r.updates->status != FAILED) r.updates->status = value;
    for (auto& m : r.messages) m->setStatus(value);
}

int wire_PacketLayer::sendPackets(int flags, double now, Sink& sink) {
    int written = 0;
    for (;;) {
        if (inFlightExceeded()) break;
        const uint64_t S = nextSeq_;
        bool anyCandidate = false;
        wire_PacketItems::Head h;
        for (int kind = 0; kind < 3 && !anyCandidate; ++kind) anyCandidate = items_.head(kind, S, h);
        if (!(bw_.budgetsLeft() || (flags & IGNORE_BUDGETS))) break;
        if (queue_.empty() && !anyCandidate && !(flags & FORCE_ONE)) break;

        const long limit = bw_.packetLimit();
        nextSeq_ = S + 1;
        wire_SentPacket rec;
        rec.sendTime = now;
        rec.content = wire_newPacketStatus(SENT);
        rec.packet = wire_newPacketStatus(SENT);
        rec.updates = wire_newPacketStatus(SENT);

        const size_t rxSize = rx_.size();
        // Re-sends: what the peer reported missing, oldest first.
        std::vector<wire_SentPacket*> resends;
        size_t planned = 0;
        for (auto& [s, r] : inFlight_) {
            if (s >= peerRx_.next() || static_cast<long>(planned) > limit || resends.size() >= 254) break;
            if (r.packet->status != FAILED) continue;
            if (r.carrier && r.carrier->status != FAILED) continue;
            r.carrier.reset();
            if (rxSize + 1 + planned + r.resendSize() + kHeaderRoom > MAX_DATAGRAM) break;
            resends.push_back(&r);
            planned += r.resendSize();
        }
        const long room = limit - 8 - static_cast<long>(rxSize + 1 + planned);
        const size_t hard = MAX_DATAGRAM - (rxSize + 1 + planned + kHeaderRoom);

        // Messages, then candidates by score.
        size_t used = 0, nMsg = 0;
        for (const auto& m : queue_) {
            size_t sz = wire_msg::itemSize(static_cast<uint32_t>(m->getType()), static_cast<size_t>(m->getLength()));
            if (used + sz > hard) break;
            used += sz;
            ++nMsg;
        }
        size_t counts[3] = {0, 0, 0};
        // A kind's head changes only when that kind is taken.
        wire_PacketItems::Head heads[3];
        bool have[3];
        for (int kind = 0; kind < 3; ++kind) have[kind] = items_.head(kind, S, heads[kind]);
        for (;;) {
            int best = -1;
            for (int kind = 0; kind < 3; ++kind)
                if (have[kind] && (best < 0 || heads[kind].score > heads[best].score)) best = kind;
            if (best < 0) break;
            const wire_PacketItems::Head bestHead = heads[best];
            if (nMsg + counts[0] + counts[1] + counts[2] + 1 >= 65536) break;
            bool hasContent = used > 0;
            if (hasContent && static_cast<long>(used + bestHead.fitSize) > room) break;
            if (used + bestHead.size > hard) break;
            items_.take(best);
            used += bestHead.size;
            ++counts[best];
            have[best] = items_.head(best, S, heads[best]);
        }

        std::vector<uint8_t> sub;
        sub.reserve(used + kHeaderRoom);
        wire::PacketWriter sw(sub);
        sw.varint64(S);
        sw.varint32(static_cast<uint32_t>(nMsg + counts[0]));
        sw.varint32(static_cast<uint32_t>(counts[1]));
        sw.varint32(static_cast<uint32_t>(counts[2]));
        uint64_t number = S + 1;
        for (size_t i = 0; i < nMsg; ++i) {
            idp_Ref<idp_Buffer> m = std::move(queue_.front());
            queue_.pop_front();
            wire_msg::writeItem(sw, static_cast<uint32_t>(m->getType()), static_cast<const uint8_t*>(m->getData()),
                                static_cast<size_t>(m->getLength()));
            if (auto* rep = dynamic_cast<idp_BufRep*>(m.get()))
                rep->setStatusObject(rec.content.get());
            else {
                m->setStatus(SENT);
                rec.messages.push_back(std::move(m));
            }
            ++number;
        }
        wire_SentStatuses st{rec.content, rec.updates};
        items_.writeTaken(wire_PacketItems::CREATION, sw, S, number, st);
        number += counts[0];
        rec.updatesBegin = sub.size();
        items_.writeTaken(wire_PacketItems::UPDATE, sw, S, number, st);
        number += counts[1];
        rec.deletionsBegin = sub.size();
        items_.writeTaken(wire_PacketItems::DELETION, sw, S, number, st);
        rec.countA = static_cast<uint32_t>(nMsg + counts[0]);
        rec.countU = static_cast<uint32_t>(counts[1]);
        rec.countD = static_cast<uint32_t>(counts[2]);
        nextSeq_ = S + 1 + nMsg + counts[0] + counts[1] + counts[2];

        std::vector<uint8_t> packet;
        packet.reserve(rxSize + 1 + planned + sub.size());
        wire::PacketWriter pw(packet);
        rx_.write(pw);
        pw.byte(static_cast<uint8_t>(resends.size() + 1));
        for (wire_SentPacket* r : resends) {
            pw.bytes(r->bytes.data(), r->updatesBegin);
            pw.bytes(r->bytes.data() + r->deletionsBegin, r->bytes.size() - r->deletionsBegin);
            r->carrier = rec.packet;
        }
        pw.bytes(sub.data(), sub.size());
        rec.bytes = std::move(sub);
        inFlightBytes_ += rec.bytes.size();
        inFlight_.emplace(S, std::move(rec));

        int type = TYPE_DATA | (items_.holdsDeferrals() ? TYPE_DEFERRALS : 0);
        bw_.spend(static_cast<int>(packet.size()));
        sink.sendPacket(std::move(packet), type);
        ++written;
        flags &= ~FORCE_ONE;
        // Nothing new went in (what is queued cannot fit behind this
        // packet's re-sends): the next call goes on.
        if (nMsg == 0 && counts[0] + counts[1] + counts[2] == 0) break;
    }
    items_.endPacket();
    return written;
}

namespace {
uint64_t itemsEnd(uint64_t S, const wire_SentPacket& r) {
    return S + 1 + uint64_t(r.countA) + r.countU + r.countD;
}
// Past this many spans the list is folded into one that covers them all.
constexpr size_t kMaxSpans = 64;
} // namespace

void wire_PacketLayer::noteChanged(uint64_t from, uint64_t to) {
    auto at = std::lower_bound(changed_.begin(), changed_.end(), from,
                               [](const Span& s, uint64_t v) { return s.to < v; });
    if (at != changed_.end() && at->from <= to) {
        at->from = std::min(at->from, from);
        at->to = std::max(at->to, to);
        auto next = at + 1;
        while (next != changed_.end() && next->from <= at->to) at->to = std::max(at->to, next->to), ++next;
        changed_.erase(at + 1, next);
    } else {
        changed_.insert(at, {from, to});
    }
    if (changed_.size() > kMaxSpans) changed_ = {{changed_.front().from, changed_.back().to}};
}

bool wire_PacketLayer::touchesWithin(const std::vector<Span>& spans, uint64_t lo, uint64_t hi) {
    auto at = std::lower_bound(spans.begin(), spans.end(), lo, [](const Span& s, uint64_t v) { return s.to <= v; });
    return at != spans.end() && at->from <= hi;
}

void wire_PacketLayer::acknowledge(uint64_t from, uint64_t to, double now) {
    for (auto it = inFlight_.lower_bound(from); it != inFlight_.end() && it->first < to;) {
        wire_SentPacket& r = it->second;
        noteChanged(it->first, itemsEnd(it->first, r));
        double ms = (now - r.sendTime) * 1000.0;
        bw_.roundTrip(ms > 0 ? static_cast<int>(ms) : 0);
        setAll(r, ACKED);
        inFlightBytes_ -= r.bytes.size();
        it = inFlight_.erase(it);
    }
}

void wire_PacketLayer::missing(uint64_t from, uint64_t to) {
    for (auto it = inFlight_.lower_bound(from); it != inFlight_.end() && it->first < to; ++it) {
        noteChanged(it->first, itemsEnd(it->first, it->second));
        it->second.packet->status = FAILED;
        // Copies sent from now on leave the updates out.
        if (it->second.countU) it->second.updates->status = FAILED;
    }
}

void wire_PacketLayer::failAll() {
    for (auto& [s, r] : inFlight_) setAll(r, FAILED);
    if (!inFlight_.empty()) noteChanged(inFlight_.begin()->first, itemsEnd(inFlight_.rbegin()->first, inFlight_.rbegin()->second));
    inFlight_.clear();
    inFlightBytes_ = 0;
}

bool wire_PacketLayer::mark(uint64_t from, uint64_t to) { return rx_.markReceived(from, to); }

bool wire_PacketLayer::receivePacket(const uint8_t* data, size_t length, int typeBits, double now,
                                     const char*& reason) {
    wire::PacketReader in(data, data + length);
    wire_RxStatus status;
    if (!wire_RxStatus::parse(in, nextSeq_, status)) {
        reason = "Invalid peer receive status data.";
        return false;
    }
    if (status.isNewerThan(peerRx_)) {
        acknowledge(0, status.first(), now);
        for (const auto& r : status.newlyAcknowledged(peerRx_)) acknowledge(r.from, r.to, now);
        for (const auto& g : status.gaps()) missing(g.start, g.end());
        peerRx_ = std::move(status);
        peerDeferrals_ = (typeBits & TYPE_DEFERRALS) != 0;
    }
    uint8_t count;
    if (!in.byte(count)) return true; // nothing but a status
    for (unsigned i = 0; i < count; ++i) {
        switch (processSubPacket(in, i + 1 < count, now, reason)) {
        case Read::OK: break;
        case Read::STOP: return true;
        case Read::FAIL:
            if (!reason) reason = "Error processing sub packet.";
            return false;
        }
    }
    return true;
}

// A sub-packet that was received before. Its length is not written, so it
// is stepped over item by item, which works for every re-sent copy whose
// creations carry a length field; otherwise the rest of the packet is left
// and comes again as re-sends.
bool wire_PacketLayer::skipDuplicate(wire::PacketReader& in) {
    uint32_t a, u, d;
    if (!in.varint32(a) || !in.varint32(u) || !in.varint32(d)) return false;
    for (uint32_t i = 0; i < a; ++i) {
        uint32_t k, type, len;
        if (!in.varint32(k)) return false;
        if (k == 0) {
            const uint8_t* view;
            size_t n;
            if (!wire_msg::readItem(in, type, view, n)) return false;
        } else if (k & 2) {
            if (!in.varint32(type) || !in.varint32(len) || !in.skip(len)) return false;
        } else {
            return false;
        }
    }
    for (uint32_t i = 0; i < d; ++i) {
        uint32_t k, n, diff;
        if (!in.varint32(k)) return false;
        if (k & 1) {
            if (!in.varint32(n) || n > in.remaining()) return false;
            for (uint32_t j = 0; j < n; ++j)
                if (!in.varint32(diff)) return false;
        }
    }
    return true;
}

wire_PacketLayer::Read wire_PacketLayer::processSubPacket(wire::PacketReader& in, bool more, double now,
                                                          const char*& reason) {
    uint64_t S;
    if (!in.varint64(S)) {
        slog("*** wire_Observer::_processPacket: Error - invalid packet data.");
        return Read::FAIL;
    }
    if (rx_.isReceived(S)) return more && skipDuplicate(in) ? Read::OK : Read::STOP;
    uint32_t a, u, d;
    if (!in.varint32(a) || !in.varint32(u) || !in.varint32(d) ||
        static_cast<uint64_t>(a) + u + d >= 65536) {
        slog("*** wire_Observer::_processPacket: Error - invalid packet data.");
        return Read::FAIL;
    }
    const uint64_t end = S + 1 + a + u + d;
    auto giveUp = [&](uint64_t n, const char* what) {
        if (what) slog("*** wire_Observer::_processPacket: Error - %s", what);
        if (!mark(n, end)) reason = kGapsExceeded;
        return Read::FAIL;
    };
    if (!mark(S, S + 1)) {
        slog("*** wire_Observer::_processPacket: Error - too many missing sub packets.");
        reason = kGapsExceeded;
        return Read::FAIL;
    }
    uint64_t n = S + 1;
    auto item = [&](bool creation) {
        uint32_t k;
        const uint8_t* start = in.position();
        if (!in.varint32(k)) return false;
        if (k == 0) {
            uint32_t type;
            const uint8_t* view;
            size_t len;
            return wire_msg::readItem(in, type, view, len) && items_.processMessage(type, view, len);
        }
        return items_.processObjectItem(in, start, k, S, n, creation);
    };
    for (uint32_t i = 0; i < a; ++i, ++n) {
        mark(n, n + 1);
        if (!item(true)) return giveUp(n + 1, "process create failed.");
    }
    if (more) {
        mark(n, n + u);
        if (!items_.numbersWithoutData(n, n + u)) return giveUp(n + u, nullptr);
        n += u;
    } else {
        for (uint32_t i = 0; i < u; ++i, ++n) {
            mark(n, n + 1);
            if (!item(false)) return giveUp(n + 1, "process update failed.");
        }
    }
    for (uint32_t i = 0; i < d; ++i, ++n) {
        mark(n, n + 1);
        if (!items_.processDeletion(in, S, n)) return giveUp(n + 1, "process delete failed.");
    }
    lastProcessed_ = now;
    return Read::OK;
}
