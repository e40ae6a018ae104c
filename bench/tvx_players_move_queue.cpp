// One tick at 30 Hz of 32 players' movement-command queues, in microseconds
// per tick: each owner records its player's new position (and every tenth
// tick a discrete command), the queue last sent is scored against it, the
// wire record is written, a server's copy reads and merges it and hands out
// its commands, and the sent copy is brought up to date and acknowledged;
// beside a plain bit packer writing and reading the same fields of the
// same commands (the limit). The counter allocs/tick must stay 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/std_streams.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/bit_stream.h"
#include "tvx/players/controller/move_command_queue.h"

namespace {

const bool kStreamsBack = (plat::restoreStandardStreams(), true);

std::atomic<long> gAllocations{0};

constexpr int kPlayers = 32;

// Walking at about 300 units a second in eighths, turning slowly.
vec3 positionAt(int player, uint32_t tick) {
    const float t = float(tick) / 30.0f;
    return {std::round((100.0f * float(player) + 250.0f * std::cos(t)) * 8) / 8,
            std::round((-40.0f * float(player) + 250.0f * std::sin(t)) * 8) / 8, 64.0f};
}

struct Players {
    std::vector<MoveCommandQueue> owners = std::vector<MoveCommandQueue>(kPlayers);
    std::vector<MoveCommandQueue> sent = std::vector<MoveCommandQueue>(kPlayers);
    std::vector<MoveCommandQueue> servers = std::vector<MoveCommandQueue>(kPlayers);
    std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t(kPlayers) * 4096);
    uint32_t tick = 0;
};

void BM_MoveCommandQueue(benchmark::State& state) {
    Players p;
    const long before = gAllocations.load();
    double weight = 0;
    for (auto _ : state) {
        const uint32_t tick = p.tick++;
        uint8_t* cursor = p.buffer.data();
        for (int i = 0; i < kPlayers; ++i) {
            MoveCommandQueue& owner = p.owners[size_t(i)];
            if (tick % 10 == 0) owner.record(positionAt(i, tick), 3);
            owner.record(positionAt(i, tick), 0);
            owner.viewYaw = float(tick % 628) / 100.0f;
            weight += p.sent[size_t(i)].diff(owner);
            uint8_t* record = cursor;
            benchmark::DoNotOptimize(owner.serializeLength());
            owner.serialize(&cursor);
            const uint8_t* in = record;
            MoveCommandQueue& server = p.servers[size_t(i)];
            if (!server.unserialize(&in, cursor)) std::abort();
            vec3 out;
            while (server.next(out) != 0) {
            }
            p.sent[size_t(i)].assign(owner);
            owner.acknowledge(p.sent[size_t(i)]);
        }
        benchmark::DoNotOptimize(cursor);
    }
    benchmark::DoNotOptimize(weight);
    state.counters["allocs/tick"] = double(gAllocations.load() - before) / double(state.iterations());
}

// The limit: the same fields of each player's commands (a head of six
// bytes with the millisecond stamp of a clock sample and the kinds, the
// newest position in 19-bit eighths, the older ones as 13-bit differences)
// written and read back whole with the bit stream, nothing scored, merged
// or acknowledged.
struct Plain {
    MoveCommand commands[2];
    int count = 1;
};

void BM_PlainBitPacker(benchmark::State& state) {
    std::vector<Plain> players(kPlayers);
    std::vector<uint8_t> buffer(size_t(kPlayers) * 4096);
    uint32_t tick = 0;
    for (auto _ : state) {
        const uint32_t t = tick++;
        uint8_t* cursor = buffer.data();
        for (int i = 0; i < kPlayers; ++i) {
            Plain& pl = players[size_t(i)];
            const u_Time now = gameClock().sample();
            pl.count = t % 10 == 0 ? 2 : 1;
            pl.commands[0] = {positionAt(i, t), 0, uint8_t(t)};
            pl.commands[1] = {positionAt(i, t), 3, uint8_t(t - 1)};
            uint8_t* record = cursor;
            *cursor++ = uint8_t(pl.count);
            *cursor++ = uint8_t(now >> 8);
            *cursor++ = uint8_t(now);
            *cursor++ = uint8_t(t % 255);
            *cursor++ = 127;
            *cursor++ = pl.commands[0].sequence;
            for (int k = 0; k < pl.count; ++k) *cursor++ = uint8_t(pl.commands[k].kind * 2);
            int offset = 0;
            const vec3& v = pl.commands[0].vector;
            const uint32_t cls = 2;
            const uint32_t absolute[3] = {uint32_t(int32_t(v.x * 8)), uint32_t(int32_t(v.y * 8)),
                                          uint32_t(int32_t(v.z * 8))};
            writeBits(&cursor, &cls, 2, 1, &offset);
            writeBits(&cursor, absolute, 19, 3, &offset);
            for (int k = 1; k < pl.count; ++k) {
                const vec3& o = pl.commands[k].vector;
                const uint32_t delta[3] = {uint32_t(int32_t((o.x - v.x) * 8)), uint32_t(int32_t((o.y - v.y) * 8)),
                                           uint32_t(int32_t((o.z - v.z) * 8))};
                writeBits(&cursor, &cls, 2, 1, &offset);
                writeBits(&cursor, delta, 13, 3, &offset);
            }
            const uint32_t flag = 0;
            writeBits(&cursor, &flag, 1, 1, &offset);
            if (offset) ++cursor;
            // Read back whole.
            Plain back;
            back.count = record[0];
            const uint8_t* in = record + 6;
            for (int k = 0; k < back.count; ++k) back.commands[k].kind = *in++ / 2;
            int at = 0;
            uint32_t got[3], c;
            if (!readBits(&in, &c, 2, 1, false, &at, cursor) || !readBits(&in, got, 19, 3, true, &at, cursor))
                std::abort();
            back.commands[0].vector = {float(int32_t(got[0])) / 8, float(int32_t(got[1])) / 8,
                                       float(int32_t(got[2])) / 8};
            for (int k = 1; k < back.count; ++k) {
                if (!readBits(&in, &c, 2, 1, false, &at, cursor) || !readBits(&in, got, 13, 3, true, &at, cursor))
                    std::abort();
                const vec3& n = back.commands[0].vector;
                back.commands[k].vector = {n.x + float(int32_t(got[0])) / 8, n.y + float(int32_t(got[1])) / 8,
                                           n.z + float(int32_t(got[2])) / 8};
            }
            benchmark::DoNotOptimize(back);
        }
        benchmark::DoNotOptimize(cursor);
    }
}

}  // namespace

BENCHMARK(BM_MoveCommandQueue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainBitPacker)->Unit(benchmark::kMicrosecond);

__attribute__((noinline)) void* take(size_t size) { return std::malloc(size ? size : 1); }
__attribute__((noinline)) void give(void* p) { std::free(p); }

void* operator new(size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = take(size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { give(p); }
void operator delete(void* p, size_t) noexcept { give(p); }

BENCHMARK_MAIN();
