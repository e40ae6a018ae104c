// One frame of an explosion growing a mesh of 10,000 points, in nanoseconds
// per point: the explosion's own step (growth, a travelling pulse and the
// points rewritten) beside a plain loop doing the same arithmetic over the
// same arrays, the limit. The mesh is a model folder the content tool
// builds; the explosion's target is far, so that every frame grows and
// pulses every point.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "platform/std_streams.h"
#include "tests/support/scratch_folder.h"
#include "tvx/effects/explosion.h"
#include "tvx/effects/tests/model_effect_root.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/tools.h"
#include "tvx/models/character_model_type.h"

namespace {

// The engine library points the standard streams at its log as it loads;
// the figures go where the benchmark was started.
const bool kStreamsBack = (plat::restoreStandardStreams(), true);

constexpr int kPoints = 10000;
constexpr double kFrame = 1.0 / 60.0;

// Points on a sphere of radius 64, all on one bone.
std::string sphereFolder() {
    std::ostringstream points, text;
    for (int i = 0; i < kPoints; ++i) {
        const double z = 1 - 2 * (i + 0.5) / kPoints, r = std::sqrt(1 - z * z), a = i * 2.399963;
        points << 64 * r * std::cos(a) << ' ' << 64 * r * std::sin(a) << ' ' << 64 * z << '\n';
    }
    std::istringstream lines(points.str());
    std::vector<std::string> each;
    for (std::string line; std::getline(lines, line);) each.push_back(line);
    text << "modelfolder\njoint root\njoint body kind 0 data 0\nmesh\nsubmesh 0 0 0\nlist physcalls\ncall\n";
    for (int i = 0; i < kPoints; ++i) text << "v " << each[size_t(i)] << " w " << i << '\n';
    text << "run";
    for (int i = 0; i + 2 < kPoints; i += 3) text << ' ' << i << ' ' << i + 1 << ' ' << i + 2;
    text << "\nphysique\n";
    for (const std::string& p : each) text << "pv 0 " << p << " 1\n";
    text << "end\n";
    return text.str();
}

struct World {
    World() : folder("explosion_bench"), game(u_RefPtr<EffectGame>::adopt(new EffectGame(false))) {
        Tools::init();
        scene = u_RefPtr<qx_Scene>::adopt(new qx_Scene(game.get(), "bench", true));
        game->giveObject(u_RefPtr<wire_Object>(scene.get()));
        game->commit();
        const std::string text = folder.file("sphere.txt"), path = folder.file("sphere");
        std::ofstream(text) << sphereFolder();
        if (std::system((std::string(VORN_BIN_DIR) + "/levelbuild '" + text + "' '" + path + "' > /dev/null").c_str()) != 0)
            return;
        auto* sphere = new qx_CharacterModelType("sphere", scene.get(), true);
        game->giveObject(u_RefPtr<wire_Object>(sphere));
        const std::string block = "filename = \"" + path + "\"";
        GodFileReader().readBuffer(sphere, block.data(), int32_t(block.size()));
        const std::string types =
            "@ExplosionEffect \"boom\" { model = \"sphere\" life_span = -1 growth_factor = 0.001 pulse_frequency = 1 explosion_scale = 1000000 }";
        ModelEffectRoot root(game.get(), scene.get());
        GodFileReader().readBuffer(&root, types.data(), int32_t(types.size()));
        game->commit();
        type = dynamic_cast<qx_ExplosionType*>(scene->getEffectType("boom"));
        if (type) type->resolveReferences();
    }
    ScratchFolder folder;
    u_RefPtr<EffectGame> game;
    u_RefPtr<qx_Scene> scene;
    qx_ExplosionType* type = nullptr;
};

World& world() {
    static World* w = new World;
    return *w;
}

void perPoint(benchmark::State& state) {
    state.counters["per_point"] = benchmark::Counter(double(state.iterations()) * kPoints,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ExplosionFrame(benchmark::State& state) {
    World& w = world();
    if (!w.type) {
        state.SkipWithError("the explosion's model did not build");
        return;
    }
    auto effect = u_RefPtr<qx_Effect>::adopt(w.type->newEffect(JointPose(Quaternion{0, 0, 0, 1}, vec3{0, 0, 0}, 0, 0, 0),
                                                               nullptr, -1));
    w.game->giveObject(u_RefPtr<wire_Object>(effect.get()));
    w.game->commit();
    auto* e = static_cast<qx_Explosion*>(effect.get());
    if (e->pointCount() != kPoints) {
        state.SkipWithError("the explosion has no points to grow");
        return;
    }
    const u_Time tick = u_Time(std::llround(kFrame * gameClock().ticksPerSecond));
    for (auto _ : state) {
        e->ageTo(e->lastTime() + tick);
        benchmark::DoNotOptimize(e->scales().data());
    }
    perPoint(state);
    e->destroy();
    w.game->commit();
}
BENCHMARK(BM_ExplosionFrame);

// The same sums with nothing around them: scale by growth plus the pulse's
// sine from a table at whole degrees, the point scaled.
void BM_PlainLoop(benchmark::State& state) {
    std::vector<float> source(4 * kPoints), points(4 * kPoints), scales(kPoints, 0.0f), clip(kPoints, 1.0e6f);
    for (int i = 0; i < 4 * kPoints; ++i) source[size_t(i)] = float(i % 97) - 48;
    float sines[360];
    for (int d = 0; d < 360; ++d) sines[d] = float(std::sin(d * 0.017453292));
    const float growth = 0.001f, dt = float(kFrame), lumpStep = 5.0f * 360.0f / kPoints, rate = 360.0f;
    double elapsed = 0;
    for (auto _ : state) {
        elapsed += kFrame;
        for (int i = 0; i < kPoints; ++i) {
            float& s = scales[size_t(i)];
            const float target = clip[size_t(i)];
            float step = growth * dt;
            if (s < target) {
                const double a = (double(i) * lumpStep + elapsed) * rate;
                const std::int64_t d = std::int64_t(a) % 360;
                step += target * 0.5f * dt * 0.5f * (1 + sines[d < 0 ? d + 360 : d]);
            }
            s = std::min(s + step, target);
            const float* p = &source[size_t(4 * i)];
            float* q = &points[size_t(4 * i)];
            q[0] = p[0] * s;
            q[1] = p[1] * s;
            q[2] = p[2] * s;
        }
        benchmark::DoNotOptimize(points.data());
    }
    perPoint(state);
}
BENCHMARK(BM_PlainLoop);

}  // namespace

BENCHMARK_MAIN();
