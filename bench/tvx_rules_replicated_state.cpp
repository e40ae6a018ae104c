// One tick of replicated state for 16 observers of 64 objects with 20 fields
// each, in nanoseconds per tick: the state kit's diff of every last-sent
// version against its object's current one, the update written for the
// groups that differ and the sent version brought up to date, beside a plain
// loop comparing the same fields and copying those that differ into the
// same buffer and the sent copy (the limit); and a plain loop doing by hand
// in one pass what the kit does in its passes (each field compared, scored
// by its measure, written in its encoding and copied), which shows what
// the scores and encodings the Parts ask for cost beside the limit. Every
// tick a quarter of the fields of every object change. The counter
// allocs/tick must stay 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/std_streams.h"
#include "tvx/rules/replication/replicated_state.h"

namespace {

const bool kStreamsBack = (plat::restoreStandardStreams(), true);

std::atomic<long> gAllocations{0};

constexpr int kObservers = 16;
constexpr int kObjects = 64;

using namespace replica;

// Twenty fields as a player's state has them: flag bytes and counters,
// signed values, packed unit floats.
struct Named {
    uint8_t f0 = 0, f1 = 0, f2 = 0, f3 = 0, f4 = 0, f5 = 0;
    uint8_t c0 = 0, c1 = 0;
    int32_t v0 = 0, v1 = 0, v2 = 0, v3 = 0, v4 = 0, v5 = 0, v6 = 0, v7 = 0;
    uint16_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
};

struct Fields
    : Table<Field<&Named::f0, rawByte(0, Measure::ChangedBits)>, Field<&Named::f1, rawByte(1, Measure::ChangedBits)>,
            Field<&Named::f2, rawByte(2)>, Field<&Named::f3, rawByte(3)>, Field<&Named::f4, rawByte(4)>,
            Field<&Named::f5, rawByte(5)>, Field<&Named::c0, counter(6)>, Field<&Named::c1, counter(7)>,
            Field<&Named::v0, signedVarint(8)>, Field<&Named::v1, signedVarint(9)>,
            Field<&Named::v2, signedVarint(10)>, Field<&Named::v3, signedVarint(11)>,
            Field<&Named::v4, signedVarint(12)>, Field<&Named::v5, signedVarint(13)>,
            Field<&Named::v6, signedVarint(14)>, Field<&Named::v7, signedVarint(15)>,
            Field<&Named::a0, packedUnit(16, 14, 100.0f)>, Field<&Named::a1, packedUnit(17, 14, 100.0f)>,
            Field<&Named::a2, packedUnit(18, 14, 100.0f)>, Field<&Named::a3, packedUnit(19, 14, 100.0f)>> {};

// A quarter of the fields of every object move on, each between two values
// of its own size, so that every tick writes as much as the one before.
void step(std::vector<Named>& objects, uint32_t tick) {
    for (size_t i = 0; i < objects.size(); ++i) {
        Named& o = objects[i];
        switch ((tick + uint32_t(i)) % 4) {
            case 0: o.f0 ^= 3, o.c0++, o.v0 ^= 5, o.v4 ^= 0x300, o.a0 ^= 0x7; break;
            case 1: o.f2 ^= 1, o.c1++, o.v1 ^= 1, o.v5 ^= 0x11000, o.a1 ^= 0x90; break;
            case 2: o.f3 ^= 8, o.f4++, o.v2 ^= 0x40, o.v6 ^= 3, o.a2 ^= 0x1100; break;
            default: o.f5 ^= 16, o.f1 ^= 1, o.v3 ^= 9, o.v7 ^= 0x2000, o.a3 ^= 0x13; break;
        }
    }
}

// Values of a player's sizes: positions in eighths, counts, angles.
void seed(std::vector<Named>& objects) {
    int32_t k = 1;
    for (Named& o : objects) {
        o.v0 = 1000 * k, o.v1 = -20 * k, o.v2 = 300000 + k, o.v3 = -7 * k;
        o.v4 = 52000 - k, o.v5 = 180000 + 3 * k, o.v6 = k, o.v7 = -40000 - k;
        o.a0 = uint16_t(100 * k), o.a1 = uint16_t(9000 + k), o.a2 = uint16_t(3000 + k), o.a3 = uint16_t(k);
        ++k;
    }
}

struct Tick {
    Tick() { seed(objects); }
    std::vector<Named> objects = std::vector<Named>(kObjects);
    std::vector<Named> sent = std::vector<Named>(size_t(kObservers) * kObjects);
    std::vector<char> buffer = std::vector<char>(size_t(kObjects) * 128);
    uint32_t tick = 0;
};

void BM_StateKit(benchmark::State& state) {
    Tick t;
    const long before = gAllocations.load();
    double weight = 0;
    for (auto _ : state) {
        step(t.objects, t.tick++);
        for (int obs = 0; obs < kObservers; ++obs) {
            char* cursor = t.buffer.data();
            char** fixups = nullptr;
            for (int i = 0; i < kObjects; ++i) {
                Named& sent = t.sent[size_t(obs) * kObjects + size_t(i)];
                const Named& now = t.objects[size_t(i)];
                unsigned mask = 0;
                weight += Fields::diff(sent, now, mask);
                if (!mask) continue;
                // Sized first, as the world sizes every message part.
                benchmark::DoNotOptimize(Fields::length(now, mask));
                putVarint(&cursor, mask);
                Fields::write(now, mask, &cursor, &fixups);
                sent = now;
            }
            benchmark::DoNotOptimize(cursor);
        }
    }
    benchmark::DoNotOptimize(weight);
    state.counters["allocs/tick"] = double(gAllocations.load() - before) / double(state.iterations());
}

// The limit: the same fields compared one by one, those that differ copied
// as they are into the buffer and the sent copy.
template <class T>
inline void plainField(T& sent, const T& now, unsigned bit, unsigned& mask, char*& cursor) {
    if (sent != now) {
        mask |= bit;
        std::memcpy(cursor, &now, sizeof now);
        cursor += sizeof now;
        sent = now;
    }
}

void BM_PlainCompareAndCopy(benchmark::State& state) {
    Tick t;
    for (auto _ : state) {
        step(t.objects, t.tick++);
        for (int obs = 0; obs < kObservers; ++obs) {
            char* cursor = t.buffer.data();
            for (int i = 0; i < kObjects; ++i) {
                Named& s = t.sent[size_t(obs) * kObjects + size_t(i)];
                const Named& n = t.objects[size_t(i)];
                unsigned mask = 0;
                char* at = cursor;
                cursor += 4;
                plainField(s.f0, n.f0, 1u << 0, mask, cursor);
                plainField(s.f1, n.f1, 1u << 1, mask, cursor);
                plainField(s.f2, n.f2, 1u << 2, mask, cursor);
                plainField(s.f3, n.f3, 1u << 3, mask, cursor);
                plainField(s.f4, n.f4, 1u << 4, mask, cursor);
                plainField(s.f5, n.f5, 1u << 5, mask, cursor);
                plainField(s.c0, n.c0, 1u << 6, mask, cursor);
                plainField(s.c1, n.c1, 1u << 7, mask, cursor);
                plainField(s.v0, n.v0, 1u << 8, mask, cursor);
                plainField(s.v1, n.v1, 1u << 9, mask, cursor);
                plainField(s.v2, n.v2, 1u << 10, mask, cursor);
                plainField(s.v3, n.v3, 1u << 11, mask, cursor);
                plainField(s.v4, n.v4, 1u << 12, mask, cursor);
                plainField(s.v5, n.v5, 1u << 13, mask, cursor);
                plainField(s.v6, n.v6, 1u << 14, mask, cursor);
                plainField(s.v7, n.v7, 1u << 15, mask, cursor);
                plainField(s.a0, n.a0, 1u << 16, mask, cursor);
                plainField(s.a1, n.a1, 1u << 17, mask, cursor);
                plainField(s.a2, n.a2, 1u << 18, mask, cursor);
                plainField(s.a3, n.a3, 1u << 19, mask, cursor);
                if (mask)
                    std::memcpy(at, &mask, 4);
                else
                    cursor = at;
            }
            benchmark::DoNotOptimize(cursor);
        }
    }
}


// The kit's work written out by hand, one pass a field: compared, scored,
// written in its encoding, copied.
inline void byHand(uint8_t& sent, uint8_t now, unsigned bit, Measure m, unsigned& mask, uint64_t& whole,
                   char*& cursor) {
    if (sent == now) return;
    mask |= bit;
    whole += m == Measure::ChangedBits ? uint64_t(bitCount(uint32_t(sent ^ now)))
             : m == Measure::Counter   ? uint64_t(uint8_t(now - sent))
                                       : 1u;
    *cursor++ = char(now);
    sent = now;
}
inline void byHand(int32_t& sent, int32_t now, unsigned bit, unsigned& mask, uint64_t& whole, char*& cursor) {
    if (sent == now) return;
    mask |= bit;
    whole += uint64_t(now > sent ? int64_t(now) - int64_t(sent) : int64_t(sent) - int64_t(now));
    putVarint(&cursor, folded(now));
    sent = now;
}
inline void byHand(uint16_t& sent, uint16_t now, unsigned bit, unsigned& mask, double& part, char*& cursor) {
    if (sent == now) return;
    const double m = std::fabs(unitCode(now, 14) - unitCode(sent, 14)) * unitStep(14) * 100.0;
    if (m > 0) mask |= bit, part += m;
    putVarint(&cursor, now);
    sent = now;
}

void BM_PlainScoredAndEncoded(benchmark::State& state) {
    Tick t;
    double weight = 0;
    for (auto _ : state) {
        step(t.objects, t.tick++);
        for (int obs = 0; obs < kObservers; ++obs) {
            char* cursor = t.buffer.data();
            for (int i = 0; i < kObjects; ++i) {
                Named& s = t.sent[size_t(obs) * kObjects + size_t(i)];
                const Named& n = t.objects[size_t(i)];
                unsigned mask = 0;
                uint64_t whole = 0;
                double part = 0;
                // Room for the mask's varint, written in front once known.
                char* at = cursor;
                cursor += 3;
                byHand(s.f0, n.f0, 1u << 0, Measure::ChangedBits, mask, whole, cursor);
                byHand(s.f1, n.f1, 1u << 1, Measure::ChangedBits, mask, whole, cursor);
                byHand(s.f2, n.f2, 1u << 2, Measure::Inequality, mask, whole, cursor);
                byHand(s.f3, n.f3, 1u << 3, Measure::Inequality, mask, whole, cursor);
                byHand(s.f4, n.f4, 1u << 4, Measure::Inequality, mask, whole, cursor);
                byHand(s.f5, n.f5, 1u << 5, Measure::Inequality, mask, whole, cursor);
                byHand(s.c0, n.c0, 1u << 6, Measure::Counter, mask, whole, cursor);
                byHand(s.c1, n.c1, 1u << 7, Measure::Counter, mask, whole, cursor);
                byHand(s.v0, n.v0, 1u << 8, mask, whole, cursor);
                byHand(s.v1, n.v1, 1u << 9, mask, whole, cursor);
                byHand(s.v2, n.v2, 1u << 10, mask, whole, cursor);
                byHand(s.v3, n.v3, 1u << 11, mask, whole, cursor);
                byHand(s.v4, n.v4, 1u << 12, mask, whole, cursor);
                byHand(s.v5, n.v5, 1u << 13, mask, whole, cursor);
                byHand(s.v6, n.v6, 1u << 14, mask, whole, cursor);
                byHand(s.v7, n.v7, 1u << 15, mask, whole, cursor);
                byHand(s.a0, n.a0, 1u << 16, mask, part, cursor);
                byHand(s.a1, n.a1, 1u << 17, mask, part, cursor);
                byHand(s.a2, n.a2, 1u << 18, mask, part, cursor);
                byHand(s.a3, n.a3, 1u << 19, mask, part, cursor);
                weight += double(whole) + part;
                if (mask)
                    putVarint(&at, mask);
                else
                    cursor = at;
            }
            benchmark::DoNotOptimize(cursor);
        }
    }
    benchmark::DoNotOptimize(weight);
}

}  // namespace

BENCHMARK(BM_StateKit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCompareAndCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainScoredAndEncoded)->Unit(benchmark::kMicrosecond);

// Every allocation of the process is counted; the memory itself is
// malloc's, behind helpers the compiler does not look into.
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
