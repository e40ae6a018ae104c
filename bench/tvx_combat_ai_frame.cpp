// Sixteen opponents' frames on one level, beside the limit: each bot's
// brain runs its whole frame (the frame's values, its think pass every
// 0.20 to 0.25 s, weapon management, route following with its orders),
// looks for its enemy with the sight test and plans a new route to the
// next waypoint of its ring once a second; the limit makes the same ray
// casts (head to head, the sight test's) and the same route queries on the
// same level, with nothing around them. One iteration is 60 frames.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/ai_bench_arena.h"
#include "platform/std_streams.h"
#include "tvx/rules/server/rules_ai.h"
#include "tvx/scene/navigation_map.h"
#include "tvx/scene/ray_cast.h"
#include "tvx/scene/scene_collision.h"

namespace {

using namespace ai_bench;

const bool kStreamsBack = (plat::restoreStandardStreams(), true);

constexpr int kFrames = 60;
constexpr float kFrame = 1.0f / 60.0f;

void perBot(benchmark::State& state) {
    state.counters["per_bot_frame"] = benchmark::Counter(double(state.iterations()) * kFrames * kBots,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AIFrames(benchmark::State& state) {
    Arena& a = arena();
    int frame = 0;
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f, ++frame) {
            // The brains' frame runs in the rules' pass over the players.
            tvx_BrainsPass pass;
            for (int i = 0; i < kBots; ++i) {
                Bot& b = a.bots[size_t(i)];
                if (frame % 60 == i % 60) {
                    qx_WaypointJoint* next = b.ai->chooseNextWaypoint(b.here, b.last);
                    b.last = b.here;
                    b.here = next ? next : b.here;
                    b.ai->goTo(b.here->world().forward.position, -1.0f, 0.0f);
                }
                benchmark::DoNotOptimize(b.ai->canSee(a.enemyOf(i).player.get(), 3.14159265f, 2000.0f, 300.0f));
                b.ai->update(kFrame);
                b.controller->clearMoveTargets();
            }
        }
    }
    perBot(state);
}
BENCHMARK(BM_AIFrames)->Unit(benchmark::kMicrosecond);

// The same ray casts and route queries, bare.
void BM_RaysAndRoutesLimit(benchmark::State& state) {
    Arena& a = arena();
    NavMap* nav = a.scene->navigationMap();
    qx_ScenePS* collision = a.scene->collisionSystem();
    std::vector<vec3> route;
    int frame = 0;
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f, ++frame) {
            for (int i = 0; i < kBots; ++i) {
                Bot& b = a.bots[size_t(i)];
                if (frame % 60 == i % 60) {
                    qx_WaypointJoint* next = b.ai->chooseNextWaypoint(b.here, b.last);
                    b.last = b.here;
                    b.here = next ? next : b.here;
                    vec3 start = b.model->state()->position.add(vec3{-16, -16, -40});
                    vec3 goal = b.here->world().forward.position;
                    route.clear();
                    nav->findRoute(start, goal, 16, 73, 52.25f,
                                   [](const vec3& p, void* r) { static_cast<std::vector<vec3>*>(r)->push_back(p); },
                                   &route);
                }
                const vec3 eye = b.model->state()->position.add(vec3{0, 0, 25});
                const vec3 aim = a.enemyOf(i).model->state()->position.add(vec3{0, 0, 25});
                RayCastResult result;
                const float from[3] = {eye.x, eye.y, eye.z}, to[3] = {aim.x, aim.y, aim.z};
                benchmark::DoNotOptimize(
                    collision->castRay(result, from, to, 0x20000003u, true, b.controller.get(), nullptr, nullptr));
            }
        }
    }
    perBot(state);
}
BENCHMARK(BM_RaysAndRoutesLimit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
