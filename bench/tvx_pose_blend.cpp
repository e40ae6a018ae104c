// Sampling and blending skeletons: 1,000 models of 60 joints, each playing
// two looping animations (one track a joint), stepped by the animation
// sequencer: per joint, each animation's key is found, its cached poses
// interpolated along the shorter arc, the two blended by weight, normalised
// and set as the joint's pose. Beside it, the limit: the same
// slerp-and-lerp arithmetic over the same cached key poses as one plain
// loop, writing each joint's blended rotation and position as a transform
// into an array; and that loop again taking each key pair's arc from the
// tracks' cache, as the sequencer does (limit_arcs). Each iteration steps
// the three once, in turn first, and reports the median ratios ours/limit
// and ours/limit_arcs and each side's nanoseconds per joint.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/std_streams.h"
#include "tvx/framework/transform.h"
#include "tvx/models/anim_sequencer.h"
#include "tvx/models/animation.h"
#include "tvx/models/model_joint.h"

namespace {

// The engine library points the standard streams at its log as it loads;
// the report goes where the benchmark was started.
const bool kStreamsBack = (plat::restoreStandardStreams(), true);

constexpr int kModels = 1000;
constexpr int kJoints = 60;
constexpr int kKeys = 31;  // 30 spans of 1/30 s: a 1-second loop
constexpr double kStep = 1.0 / 60;

std::string jointName(int j) {
    char name[16];
    std::snprintf(name, sizeof name, "j%d", j);
    return name;
}

void fillAnimation(Animation& a, float amplitude, float drift) {
    a.blendIn = a.blendOut = 0;
    for (int j = 0; j < kJoints; ++j) {
        AnimTrack* t = a.addTrack(jointName(j).c_str());
        t->duration = 1.0;
        t->loop = 1;
        for (int k = 0; k < kKeys; ++k) {
            AnimKey key;
            key.time = k / double(kKeys - 1);
            const float phase = float(k) / (kKeys - 1) * 6.2831853f + float(j) * 0.1f;
            key.angles = vec3{amplitude * std::sin(phase), amplitude * 0.5f * std::cos(phase), drift * float(j) * 0.01f};
            key.position = vec3{float(j), std::sin(phase) * drift, 0};
            t->keys.push_back(key);
        }
    }
    a.finishTracks();
    for (auto& t : a.tracks) t->buildPoseCache(ModelJoint::kDefaultRotationCode);
}

// A chain of joints, each named for its track.
struct Skeleton {
    Skeleton() {
        for (int j = 0; j < kJoints; ++j) {
            joints.push_back(std::make_unique<ModelJoint>());
            joints.back()->setName(jointName(j).c_str());
            if (j) joints.back()->setParent(joints[size_t(j - 1)].get());
        }
    }
    ~Skeleton() {
        for (int j = kJoints - 1; j > 0; --j) joints[size_t(j)]->setParent(nullptr, nullptr);
    }
    std::vector<std::unique_ptr<ModelJoint>> joints;
};

// The shorter-arc interpolation and the weight blend written out plainly.
inline void slerpInto(Quaternion& out, const Quaternion& a, const Quaternion& b, float t) {
    double c = a.dot(b);
    double sign = 1;
    if (c < 0) {
        c = -c;
        sign = -1;
    }
    double s0 = 1 - t, s1 = t;
    if (c < 0.9999) {
        const double omega = std::acos(c), s = std::sin(omega);
        s0 = std::sin((1 - t) * omega) / s;
        s1 = std::sin(t * omega) / s;
    }
    s1 *= sign;
    out = Quaternion{float(a.x * s0 + b.x * s1), float(a.y * s0 + b.y * s1), float(a.z * s0 + b.z * s1),
                     float(a.w * s0 + b.w * s1)};
}

// The same over an arc taken before.
inline void slerpInto(Quaternion& out, const Quaternion& a, const Quaternion& b, float t, const PoseArc& arc) {
    double c = arc.d;
    double sign = 1;
    if (c < 0) {
        c = -c;
        sign = -1;
    }
    double s0 = 1 - t, s1 = t;
    if (c < 0.9999) {
        s0 = std::sin((1 - t) * arc.theta) / arc.sinTheta;
        s1 = std::sin(t * arc.theta) / arc.sinTheta;
    }
    s1 *= sign;
    out = Quaternion{float(a.x * s0 + b.x * s1), float(a.y * s0 + b.y * s1), float(a.z * s0 + b.z * s1),
                     float(a.w * s0 + b.w * s1)};
}

struct Sides {
    Animation walk, wave;
    std::vector<std::unique_ptr<Skeleton>> skeletons;
    std::vector<std::unique_ptr<AnimSequencer>> sequencers;
    std::vector<double> playTimes[2];  // each plain loop's play time per model
    std::vector<Transform> limitOut;   // the plain loops' blended poses
    Sides() {
        fillAnimation(walk, 0.6f, 1.0f);
        fillAnimation(wave, 0.3f, -2.0f);
        limitOut.resize(size_t(kModels) * kJoints);
        for (int m = 0; m < kModels; ++m) {
            skeletons.push_back(std::make_unique<Skeleton>());
            sequencers.push_back(std::make_unique<AnimSequencer>(skeletons.back()->joints[0].get()));
            sequencers.back()->play(&walk);
            sequencers.back()->play(&wave);
            const double start = (m % 97) / 97.0;
            sequencers.back()->step(start, true);
            for (auto& p : playTimes) p.push_back(start);
        }
    }
    void ours() {
        for (auto& s : sequencers) s->step(kStep, true);
    }
    void limit() { plainLoop<false>(); }
    void limitArcs() { plainLoop<true>(); }
    template <bool keptArcs>
    void plainLoop() {
        for (int m = 0; m < kModels; ++m) {
            double& t = playTimes[keptArcs][size_t(m)];
            t += kStep;
            if (t >= 1.0) t -= 1.0;
            const double at = t * (kKeys - 1);
            const int key = std::min(int(at), kKeys - 2);
            const float f = float(at - key);
            for (int j = 0; j < kJoints; ++j) {
                const AnimTrack& a = *walk.tracks[size_t(j)];
                const AnimTrack& b = *wave.tracks[size_t(j)];
                Quaternion qa, qb;
                if (keptArcs) {
                    slerpInto(qa, a.poseCache[size_t(key)].q, a.poseCache[size_t(key + 1)].q, f, a.poseArcs[size_t(key)]);
                    slerpInto(qb, b.poseCache[size_t(key)].q, b.poseCache[size_t(key + 1)].q, f, b.poseArcs[size_t(key)]);
                } else {
                    slerpInto(qa, a.poseCache[size_t(key)].q, a.poseCache[size_t(key + 1)].q, f);
                    slerpInto(qb, b.poseCache[size_t(key)].q, b.poseCache[size_t(key + 1)].q, f);
                }
                const vec3& pa0 = a.poseCache[size_t(key)].position;
                const vec3& pa1 = a.poseCache[size_t(key + 1)].position;
                const vec3& pb0 = b.poseCache[size_t(key)].position;
                const vec3& pb1 = b.poseCache[size_t(key + 1)].position;
                Transform& out = limitOut[size_t(m) * kJoints + size_t(j)];
                Quaternion q;
                slerpInto(q, qa, qb, 0.5f);
                const double n = std::sqrt(q.dot(q));
                q = Quaternion{float(q.x / n), float(q.y / n), float(q.z / n), float(q.w / n)};
                q.toMatrix(out.rotation);
                out.position = vec3{0.5f * (pa0.x + f * (pa1.x - pa0.x)) + 0.5f * (pb0.x + f * (pb1.x - pb0.x)),
                                    0.5f * (pa0.y + f * (pa1.y - pa0.y)) + 0.5f * (pb0.y + f * (pb1.y - pb0.y)),
                                    0.5f * (pa0.z + f * (pa1.z - pa0.z)) + 0.5f * (pb0.z + f * (pb1.z - pb0.z))};
            }
        }
    }
};

Sides& sides() {
    static Sides s;
    return s;
}

double seconds(void (Sides::*step)()) {
    const auto start = std::chrono::steady_clock::now();
    (sides().*step)();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SampleAndBlend(benchmark::State& state) {
    void (Sides::*const steps[3])() = {&Sides::ours, &Sides::limit, &Sides::limitArcs};
    std::vector<double> ratios, arcRatios, times[3];
    int first = 0;
    for (auto _ : state) {
        double t[3];
        for (int k = 0; k < 3; ++k) {
            const int side = (first + k) % 3;
            t[side] = seconds(steps[side]);
        }
        first = (first + 1) % 3;
        benchmark::DoNotOptimize(sides().limitOut.data());
        ratios.push_back(t[0] / t[1]);
        arcRatios.push_back(t[0] / t[2]);
        for (int k = 0; k < 3; ++k) times[k].push_back(t[k]);
        state.SetIterationTime(t[0] + t[1] + t[2]);
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double perJoint = 1e9 / (double(kModels) * kJoints);
    state.counters["ours/limit"] = median(ratios);
    state.counters["ours/limit_arcs"] = median(arcRatios);
    state.counters["ours_ns_per_joint"] = median(times[0]) * perJoint;
    state.counters["limit_ns_per_joint"] = median(times[1]) * perJoint;
    state.counters["limit_arcs_ns_per_joint"] = median(times[2]) * perJoint;
}
BENCHMARK(BM_SampleAndBlend)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
