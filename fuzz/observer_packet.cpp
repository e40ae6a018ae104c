// Received packets of the observer protocol: receive status, sub-packets,
// messages and length-carrying object items, several packets in a row so
// that gaps, duplicates and acknowledgements build up across them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/wire/wire_messages.h"
#include "engine/wire/wire_packet_layer.h"

namespace {
struct Items : wire_PacketItems {
    bool processMessage(uint32_t type, const uint8_t*, size_t length) override {
        return wire_msg::lengthFits(type, length);
    }
    bool processObjectItem(wire::PacketReader& in, const uint8_t*, uint32_t k, uint64_t, uint64_t, bool creation) override {
        uint32_t type, len;
        if (creation && !in.varint32(type)) return false;
        return (k & 2) && in.varint32(len) && in.skip(len);
    }
    bool processDeletion(wire::PacketReader& in, uint64_t, uint64_t) override {
        uint32_t k, n, d;
        if (!in.varint32(k)) return false;
        if (k & 1) {
            if (!in.varint32(n) || n > in.remaining()) return false;
            while (n--)
                if (!in.varint32(d)) return false;
        }
        return true;
    }
};
struct Nowhere : wire_PacketLayer::Sink {
    void sendPacket(std::vector<uint8_t>&&, int) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Items items;
    wire_Bandwidth bw;
    wire_PacketLayer layer(items, bw);
    Nowhere sink;
    // Our own sequence numbers bound what the peer may acknowledge.
    for (int i = 0; i < (data[0] & 15); ++i) {
        uint8_t x = 0;
        layer.queueMessage(wire_msg::DATA, &x, 1);
        layer.sendPackets(wire_packet::IGNORE_BUDGETS, i, sink);
    }
    // Packets are separated by the byte pair FF 00.
    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    double now = 100;
    while (p < end) {
        const uint8_t* q = p;
        while (q + 1 < end && !(q[0] == 0xFF && q[1] == 0x00)) ++q;
        if (q + 1 >= end) q = end;
        std::vector<uint8_t> packet(p, q); // exact size, so ASan sees any over-read
        const char* reason = nullptr;
        if (!layer.receivePacket(packet.data(), packet.size(), 1, now, reason)) break;
        layer.sendPackets(wire_packet::FORCE_ONE | wire_packet::IGNORE_BUDGETS, now, sink);
        now += 0.01;
        p = q < end ? q + 2 : end;
    }
    return 0;
}
