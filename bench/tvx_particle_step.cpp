// One step of 100,000 particles, in nanoseconds per particle: the particle
// system's step without and with collision against a level (a room with a
// thin wall, every particle casting its ray), beside a plain loop doing the
// same arithmetic over the same slots (velocity, position, life), the limit.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/std_streams.h"
#include "tvx/effects/tests/particle_level.h"
#include "tvx/effects/tests/particle_world.h"
// The probe class of the framework's tests, which the test world builds.
#include "tvx/framework/tests/probe_class.cpp"

namespace {

// The engine library points the standard streams at its log as it loads;
// the figures go where the benchmark was started.
const bool kStreamsBack = (plat::restoreStandardStreams(), true);

constexpr int32_t kParticles = 100000;
constexpr float kStep = 1.0f / 60.0f;

ParticleWorld& world() {
    static ParticleWorld* w = new ParticleWorld;
    return *w;
}

ParticleLevel& level() {
    static ParticleLevel* l = new ParticleLevel;
    return *l;
}

// A cloud started inside the room: spread start velocities, gravity, long
// lives; with collision the particles bounce inside the room.
ParticleSystemRef cloud(bool collide) {
    world().scene->useCollision(level().collision());
    std::vector<std::pair<const char*, const char*>> keys{
        {"init_wld_vel_min", "-200,-200,-100"}, {"init_wld_vel_max", "200,200,300"}, {"wld_acc", "g"},
        {"duration", "100000"},                 {"bounciness", "#0.9"}};
    if (collide) keys.push_back({"clip_particle", "#1"});
    ParticleSystemRef s = world().type(collide ? "colliding" : "free", keys)->createSystem(kParticles, 0);
    s->setOrigin(JointPose(Quaternion{0, 0, 0, 1}, vec3{70, 50, 50}, 0, 0, 0));
    for (int32_t i = 0; i < kParticles; ++i) s->emit(nullptr, i);
    s->advance(0.0f, nullptr, nullptr);
    return s;
}

void perParticle(benchmark::State& state) {
    state.counters["per_particle"] = benchmark::Counter(double(state.iterations()) * kParticles,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Step(benchmark::State& state) {
    const bool collide = state.range(0) != 0;
    if (collide && !level().ok()) {
        state.SkipWithError("the level did not build");
        return;
    }
    ParticleSystemRef s = cloud(collide);
    for (auto _ : state) s->advance(kStep, nullptr, nullptr);
    perParticle(state);
}
BENCHMARK(BM_Step)->Arg(0)->ArgName("collide")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step)->Arg(1)->ArgName("collide")->Unit(benchmark::kMillisecond);

// The limit: the same slots, the same sums, nothing else.
void BM_PlainLoop(benchmark::State& state) {
    ParticleSystemRef s = cloud(false);
    Particle* const slots = s->particles();
    const vec3 a = s->acceleration();
    for (auto _ : state) {
        for (int32_t i = 0; i < kParticles; ++i) {
            Particle& p = slots[i];
            if (!p.alive) continue;
            p.velocity.x += a.x * kStep;
            p.velocity.y += a.y * kStep;
            p.velocity.z += a.z * kStep;
            p.position.x += p.velocity.x * kStep;
            p.position.y += p.velocity.y * kStep;
            p.position.z += p.velocity.z * kStep;
            if (p.life >= 0) {
                p.life -= kStep;
                if (p.life < 0) p.life = 0;
            }
        }
        benchmark::ClobberMemory();
    }
    perParticle(state);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
