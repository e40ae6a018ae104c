// The broad phase with N moving boxes, beside Bullet's btAxisSweep3 on the
// same boxes and the same moves. One iteration is one frame: every box
// takes one step of a random walk that returns to its start every 32
// frames, so both peers see the same boxes in the same order.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "platform/std_streams.h"
#include "tvx/scene/nbody_system.h"

namespace {

// The engine library points the standard streams at its log as it loads;
// the figures go where the benchmark was started.
const bool kStreamsBack = (plat::restoreStandardStreams(), true);

constexpr int kFrames = 32;

struct Scene {
    int n = 0;
    int32_t space = 0;
    // frames[f][i]: box i in frame f (minimum x, y, z, maximum x, y, z).
    std::vector<std::vector<std::array<int32_t, 6>>> frames;
};

const Scene& scene(int n) {
    static std::vector<std::unique_ptr<Scene>> made;
    for (auto& s : made)
        if (s->n == n) return *s;
    auto s = std::make_unique<Scene>();
    s->n = n;
    s->space = int32_t(std::lround(20.0 * std::cbrt(double(n))));
    std::mt19937 rng{uint32_t(n)};
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    s->frames.assign(kFrames, std::vector<std::array<int32_t, 6>>(size_t(n)));
    for (int i = 0; i < n; ++i) {
        std::array<int32_t, 6> b;
        for (int k = 0; k < 3; ++k) {
            b[size_t(k)] = uniform(8, s->space - 16);
            b[size_t(k) + 3] = b[size_t(k)] + uniform(2, 8);
        }
        // Out for half the frames, then back along the same steps.
        std::array<std::array<int32_t, 3>, kFrames / 2> steps;
        for (auto& st : steps)
            for (auto& d : st) d = uniform(-1, 1);
        for (int f = 0; f < kFrames; ++f) {
            s->frames[size_t(f)][size_t(i)] = b;
            const auto& st = f < kFrames / 2 ? steps[size_t(f)] : steps[size_t(kFrames - 1 - f)];
            int sign = f < kFrames / 2 ? 1 : -1;
            for (int k = 0; k < 3; ++k) {
                b[size_t(k)] += sign * st[size_t(k)];
                b[size_t(k) + 3] += sign * st[size_t(k)];
            }
        }
    }
    made.push_back(std::move(s));
    return *made.back();
}

struct CountedPair : NBodyInteraction {
    explicit CountedPair(int& live) : live(live) { ++live; }
    ~CountedPair() override { --live; }
    int& live;
};

struct Box : NBodyObject {
    explicit Box(int& live) : NBodyObject(1, 1, 0), live(live) {}
    void update() override {}
    NBodyInteraction* createInteraction(NBodyObject*, NBodyObject*) override { return new CountedPair(live); }
    int& live;
};

void BM_NBodySystem(benchmark::State& state) {
    const Scene& s = scene(int(state.range(0)));
    int live = 0;
    NBodySystem system;
    std::vector<std::unique_ptr<Box>> boxes;
    for (int i = 0; i < s.n; ++i) {
        boxes.push_back(std::make_unique<Box>(live));
        system.add(boxes.back().get());
        boxes.back()->setBounds(s.frames[0][size_t(i)].data());
    }
    int f = 0;
    for (auto _ : state) {
        f = (f + 1) % kFrames;
        const auto& frame = s.frames[size_t(f)];
        for (int i = 0; i < s.n; ++i) boxes[size_t(i)]->setBounds(frame[size_t(i)].data());
        benchmark::DoNotOptimize(live);
    }
    state.counters["pairs"] = live;
    state.SetItemsProcessed(int64_t(state.iterations()) * s.n);
}

void BM_BulletAxisSweep3(benchmark::State& state) {
    const Scene& s = scene(int(state.range(0)));
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btVector3 lo(-1, -1, -1), hi(btScalar(s.space + 16), btScalar(s.space + 16), btScalar(s.space + 16));
    btAxisSweep3 sweep(lo, hi, static_cast<unsigned short>(s.n + 1));
    std::vector<btBroadphaseProxy*> proxies;
    auto corners = [](const std::array<int32_t, 6>& b, btVector3& mn, btVector3& mx) {
        mn.setValue(btScalar(b[0]), btScalar(b[1]), btScalar(b[2]));
        mx.setValue(btScalar(b[3]), btScalar(b[4]), btScalar(b[5]));
    };
    for (int i = 0; i < s.n; ++i) {
        btVector3 mn, mx;
        corners(s.frames[0][size_t(i)], mn, mx);
        proxies.push_back(sweep.createProxy(mn, mx, BOX_SHAPE_PROXYTYPE, nullptr, 1, -1, &dispatcher));
    }
    int f = 0;
    for (auto _ : state) {
        f = (f + 1) % kFrames;
        const auto& frame = s.frames[size_t(f)];
        for (int i = 0; i < s.n; ++i) {
            btVector3 mn, mx;
            corners(frame[size_t(i)], mn, mx);
            sweep.setAabb(proxies[size_t(i)], mn, mx, &dispatcher);
        }
        benchmark::DoNotOptimize(sweep.getOverlappingPairCache()->getNumOverlappingPairs());
    }
    state.counters["pairs"] = sweep.getOverlappingPairCache()->getNumOverlappingPairs();
    state.SetItemsProcessed(int64_t(state.iterations()) * s.n);
    for (btBroadphaseProxy* p : proxies) sweep.destroyProxy(p, &dispatcher);
}

BENCHMARK(BM_NBodySystem)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletAxisSweep3)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
