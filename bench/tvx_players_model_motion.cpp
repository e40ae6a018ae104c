// One frame at 60 Hz of 64 other players' models, in microseconds per
// frame: every third frame a base position arrives (the straight line to
// it is set up), and every frame each model smooths its shown position and
// velocity, blends its shown orientation towards the received one and
// moves its collision bound to the received position; beside a plain loop
// doing the same smoothing, blend and bound moves on the same numbers in
// flat arrays (the limit). Models made in one process are their owner's,
// so the replica's steps are called as its ageing calls them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/std_streams.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/model_bound.h"

namespace {

const bool kStreamsBack = (plat::restoreStandardStreams(), true);

constexpr int kModels = 64;
constexpr float kDt = 1.0f / 60.0f;

class BenchGame : public qx_Game {
public:
    BenchGame() {
        server_ = true;
        displayEnabled_ = false;
    }
    bool startServer() override { return true; }
    bool createDisplay(int, int, int) override { return true; }
};

// Running in circles of different sizes, turning as they go.
vec3 positionAt(int model, uint32_t frame) {
    const float t = float(frame) * kDt;
    return {100.0f * float(model) + 250.0f * std::cos(t), 250.0f * std::sin(t), 64.0f};
}

Quaternion yawAt(uint32_t frame) {
    const float a = 0.5f * float(frame) * kDt;
    return {0, 0, std::sin(a * 0.5f), std::cos(a * 0.5f)};
}

std::vector<float> boxPoints() {
    std::vector<float> p;
    for (float x : {-16.0f, 16.0f})
        for (float y : {-16.0f, 16.0f})
            for (float z : {0.0f, 72.0f}) p.insert(p.end(), {x, y, z});
    return p;
}

// One game for every run of the benchmark: a game object is started once
// per process.
struct World {
    static World& get() {
        static World* world = new World;
        return *world;
    }
    World() {
        game = u_RefPtr<BenchGame>::adopt(new BenchGame);
        game->init("--game tvxbench --tp none");
        scene = u_RefPtr<tvx_Scene>::adopt(new tvx_Scene(game.get(), "bench", true));
        type = u_RefPtr<tvx_PlayerModelType>::adopt(new tvx_PlayerModelType("runner", scene.get(), true));
        for (int i = 0; i < kModels; ++i) {
            models.push_back(u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(type.get(), nullptr, true)));
            bounds.push_back(std::make_unique<qx_ModelIsotheticBound>(boxPoints(), 0, 2, 0, 0));
        }
    }
    u_RefPtr<BenchGame> game;
    u_RefPtr<tvx_Scene> scene;
    u_RefPtr<tvx_PlayerModelType> type;
    std::vector<u_RefPtr<tvx_PlayerModel>> models;
    std::vector<std::unique_ptr<qx_ModelBound>> bounds;
};

void BM_PlayerModels(benchmark::State& state) {
    World& w = World::get();
    uint32_t frame = 0;
    const u_Time tick = u_Time(gameClock().ticksPerSecond / 60);
    u_Time now = gameClock().sample();
    for (auto _ : state) {
        const uint32_t f = frame++;
        now += tick;
        for (int i = 0; i < kModels; ++i) {
            tvx_PlayerModel* m = w.models[size_t(i)].get();
            tvx_PlayerModelVersion* v = m->state();
            if (f % 3 == 0) {
                v->basePosition = positionAt(i, f + 3);
                v->orientation.quaternion = yawAt(f + 3);
                const float at[3] = {v->basePosition.x, v->basePosition.y, v->basePosition.z};
                w.bounds[size_t(i)]->setPosition(at, false);
                m->expectedArrival = now + 3 * tick;
                m->arrivalSampled = true;
                m->followArrival(now);
            }
            v->position.set(v->basePosition.x - v->baseVelocity.x * kDt, v->basePosition.y - v->baseVelocity.y * kDt,
                            v->basePosition.z - v->baseVelocity.z * kDt);
            m->smoothMotion(kDt);
            m->smoothedOrientation = tvx_PlayerModel::blendOrientation(m->smoothedOrientation, v->orientation.quaternion, kDt);
        }
        benchmark::DoNotOptimize(w.models.front()->smoothedPosition);
    }
}

// The limit: the same numbers in flat arrays, the same formulas inline.
struct Flat {
    vec3 base, position, velocity, shown, shownVelocity;
    Quaternion target, shownOrientation;
    BoundTransform box;
    double expected;
};

void BM_PlainLoop(benchmark::State& state) {
    std::vector<Flat> models(kModels);
    for (Flat& m : models) {
        m = Flat{};
        m.target = m.shownOrientation = Quaternion{0, 0, 0, 1};
    }
    uint32_t frame = 0;
    double now = 0;
    // The frame's time step is data, as it is for the models: nothing of
    // it is folded into constants.
    volatile float step = kDt;
    for (auto _ : state) {
        const float dt = step;
        const uint32_t f = frame++;
        now += dt;
        for (int i = 0; i < kModels; ++i) {
            Flat& m = models[size_t(i)];
            if (f % 3 == 0) {
                m.base = positionAt(i, f + 3);
                m.target = yawAt(f + 3);
                const float at[3] = {m.base.x, m.base.y, m.base.z};
                m.box.setPosition(at);
                m.expected = now + 3 * dt;
                const float k = float(1.0 / (m.expected - now));
                m.velocity.set((m.base.x - m.position.x) * k, (m.base.y - m.position.y) * k,
                               (m.base.z - m.position.z) * k);
            }
            m.position.set(m.base.x - m.velocity.x * dt, m.base.y - m.velocity.y * dt, m.base.z - m.velocity.z * dt);
            const float a = float(std::exp(-13.888888888888889 * dt));
            const vec3 old = m.shown;
            m.shown.set(a * old.x + (1 - a) * m.position.x, a * old.y + (1 - a) * m.position.y,
                        a * old.z + (1 - a) * m.position.z);
            m.shownVelocity.set((m.shown.x - old.x) / dt, (m.shown.y - old.y) / dt, (m.shown.z - old.z) / dt);
            const Quaternion& q = m.shownOrientation;
            const Quaternion& t = m.target;
            const double blend = 0.3 * std::exp(-10.0 * dt);
            const double c = q.dot(t);
            double x = 1 - blend, y = blend;
            if (c < 0.9999 && c > -0.9999) {
                const double theta = std::acos(std::fabs(c));
                const double s = std::sin(theta);
                x = std::sin((1 - blend) * theta) / s;
                y = (c < 0 ? -1 : 1) * std::sin(blend * theta) / s;
            } else if (c <= -0.9999) {
                y = -blend;
            }
            Quaternion r{float(x * q.x + y * t.x), float(x * q.y + y * t.y), float(x * q.z + y * t.z),
                         float(x * q.w + y * t.w)};
            const double n = std::sqrt(double(r.dot(r)));
            m.shownOrientation = Quaternion{float(r.x / n), float(r.y / n), float(r.z / n), float(r.w / n)};
        }
        benchmark::DoNotOptimize(models.front().shown);
    }
}

}  // namespace

BENCHMARK(BM_PlayerModels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
