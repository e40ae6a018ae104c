// Sampling and blending skeletons: 1,000 models of 60 joints, each playing
// two looping animations (one track a joint), posed two ways the game has:
// by the animation sequencer over plain joint trees, and by the models'
// own frame update, where each animation is an animation controller whose
// joint controls sample its tracks and the model blends their poses onto
// its joints. Per joint, each animation's key is found, its cached poses
// interpolated along the shorter arc, the two blended by weight,
// normalised and set as the joint's pose. Beside them, the limit: the same
// slerp-and-lerp arithmetic (the same inline routines) over the same cached
// key poses as one plain loop, writing each joint's blended rotation and
// position as a transform into an array; and that loop again taking each
// key pair's arc from the tracks' cache, as both of ours do (limit_arcs);
// and the limit of the whole per-joint work the posing has to do, also one
// plain loop (limit_posing): per track the search for its key from where
// the model's last frame found it and the fraction between the keys, the
// scaled pose between the cached poses over the kept arc, the weights, both
// poses blended by weight with their scales, normalised, and written as the
// joint's scaled transform.
// The animations are ".dan" files the content tool builds, read once into
// the game's animation list; every side starts model m at phase
// (m % 97) / 97 and steps 1/60 s a frame. Each iteration steps the five
// once, in turn first, and reports the median ratios and each side's
// nanoseconds per joint.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "platform/files.h"
#include "platform/std_streams.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/effects/tests/effect_world.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/framework/tools.h"
#include "tvx/framework/transform.h"
#include "tvx/models/anim_controller.h"
#include "tvx/models/anim_sequencer.h"
#include "tvx/models/animation.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/joint_pose_ops.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/typed_joint.h"
#include "tvx/scene/level_scene.h"

namespace {

// The engine library points the standard streams at its log as it loads;
// the report goes where the benchmark was started.
const bool kStreamsBack = (plat::restoreStandardStreams(), true);

constexpr int kModels = 1000;
constexpr int kJoints = 60;
constexpr int kSpans = 30;
constexpr int kSpanMs = 33;  // a loop of 0.99 s
constexpr double kLoop = kSpans * kSpanMs / 1000.0;
constexpr double kStep = 1.0 / 60;

std::string jointName(int j) {
    char name[16];
    std::snprintf(name, sizeof name, "j%d", j);
    return name;
}

// One looping track a joint, keys every 33 ms, no fades.
std::string animationText(float amplitude, float drift) {
    std::ostringstream text;
    text.precision(9);
    text << "animation\nblend 0 0\n";
    for (int j = 0; j < kJoints; ++j) {
        text << "track " << jointName(j) << " duration " << kSpans * kSpanMs << " loop 1\n";
        for (int k = 0; k <= kSpans; ++k) {
            const float phase = float(k) / kSpans * 6.2831853f + float(j) * 0.1f;
            text << "key " << k * kSpanMs << ' ' << float(j) << ' ' << std::sin(phase) * drift << " 0 "
                 << amplitude * std::sin(phase) << ' ' << amplitude * 0.5f * std::cos(phase) << ' '
                 << drift * float(j) * 0.01f << '\n';
        }
    }
    return text.str();
}

// A chain of joints, each named for its track, hanging from the first.
std::string folderText() {
    std::string text = "modelfolder\njoint j0\n";
    for (int j = 1; j < kJoints; ++j) text += "joint " + jointName(j) + " under " + jointName(j - 1) + " at 1 0 0\n";
    return text + "anims\nwalk.dan walk\nwave.dan wave\nend\n";
}

// The same chain as plain joints, for the sequencer.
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

bool build(const ScratchFolder& folder, const std::string& name, const std::string& text) {
    std::ofstream(folder.file(name + ".txt")) << text;
    return runLevelbuild(folder.file(name + ".txt"), folder.file(name)) == 0;
}

struct Sides {
    ScratchFolder folder{"pose_blend_bench"};
    u_RefPtr<EffectGame> game = u_RefPtr<EffectGame>::adopt(new EffectGame(false));
    u_RefPtr<qx_Scene> scene;
    Animation* walk = nullptr;
    Animation* wave = nullptr;
    std::vector<std::unique_ptr<Skeleton>> skeletons;
    std::vector<std::unique_ptr<AnimSequencer>> sequencers;
    std::vector<u_RefPtr<qx_Model>> models;
    u_Time frameTime = 0, frameTicks = 0;
    std::vector<double> playTimes[2];  // each plain loop's play time per model
    // The posing limit's own per model: each animation's play time and the
    // key its tracks were found at.
    struct Play {
        double time[2];
        size_t key[2];
    };
    std::vector<Play> plays;
    std::vector<Transform> limitOut;   // the plain loops' blended poses
    std::string fault;

    Sides() {
        Tools::init();
        scene = u_RefPtr<qx_Scene>::adopt(new qx_Scene(game.get(), "bench", true));
        game->giveObject(u_RefPtr<wire_Object>(scene.get()));
        game->commit();
        if (!build(folder, "walk.dan", animationText(0.6f, 1.0f)) ||
            !build(folder, "wave.dan", animationText(0.3f, -2.0f)) || !build(folder, "rig", folderText())) {
            fault = "the content tool did not build the rig";
            return;
        }
        qx_ModelType::closeAnimationList();
        {
            InFolder in(folder.path());
            qx_ModelType::openAnimationList();
        }
        auto* type = new qx_CharacterModelType("rig", scene.get(), true);
        game->giveObject(u_RefPtr<wire_Object>::adopt(type));
        const std::string block = "filename = \"" + folder.file("rig") + "\"";
        GodFileReader().readBuffer(type, block.data(), int32_t(block.size()));
        game->commit();
        const AnimTable& table = type->animations();
        const int32_t walkAt = table.find("walk", true), waveAt = table.find("wave", true);
        walk = walkAt >= 0 ? table.get(walkAt) : nullptr;
        wave = waveAt >= 0 ? table.get(waveAt) : nullptr;
        if (!walk || !wave || walk->tracks.size() != size_t(kJoints) || wave->tracks.size() != size_t(kJoints)) {
            fault = "the rig's animations did not load";
            return;
        }
        for (Animation* a : {walk, wave})
            for (auto& t : a->tracks) {
                t->buildPoseCache(ModelJoint::kDefaultRotationCode);
                if (t->poseCache.size() != size_t(kSpans + 1)) fault = "a track lost keys";
            }
        limitOut.resize(size_t(kModels) * kJoints);
        for (int m = 0; m < kModels; ++m) {
            const double phase = (m % 97) / 97.0, start = phase * kLoop;
            skeletons.push_back(std::make_unique<Skeleton>());
            sequencers.push_back(std::make_unique<AnimSequencer>(skeletons.back()->joints[0].get()));
            sequencers.back()->play(walk);
            sequencers.back()->play(wave);
            sequencers.back()->step(start, true);
            for (auto& p : playTimes) p.push_back(start);
            plays.push_back({{start, start}, {0, 0}});
            models.push_back(scene->newModel(type));
            qx_Model* model = models.back().get();
            for (const char* name : {"walk", "wave"})
                if (qx_AnimController* c = model ? model->playAnimation(name, 1.0f) : nullptr) c->setPhase(float(phase));
        }
        game->commit();
        frameTime = gameClock().sample();
        frameTicks = u_Time(std::llround(kStep * gameClock().ticksPerSecond));
        controllers();
        // Every joint of every model takes both animations' poses.
        for (auto& m : models) {
            std::vector<ModelJoint*> joints;
            if (m && m->rootJoint()) m->rootJoint()->collectByType(joints, -1);
            int driven = 0;
            for (ModelJoint* j : joints)
                if (auto* typed = dynamic_cast<qx_Joint*>(j); typed && !typed->controls().empty())
                    driven += int(typed->controls().begin()->second.size());
            if (joints.size() != size_t(kJoints) || driven != 2 * kJoints) fault = "a model is not posed by both animations";
        }
    }
    void sequencer() {
        for (auto& s : sequencers) s->step(kStep, true);
    }
    // The models' frame update, as the world runs it each frame.
    void controllers() {
        frameTime += frameTicks;
        for (auto& m : models) m->ageTo(frameTime);
    }
    void limit() { plainLoop<false>(); }
    void limitPosing() {
        using namespace jointpose;
        const Animation* played[2] = {walk, wave};
        for (int m = 0; m < kModels; ++m) {
            Play& play = plays[size_t(m)];
            for (double& t : play.time) t += kStep;
            size_t found[2] = {play.key[0], play.key[1]};
            for (int j = 0; j < kJoints; ++j) {
                ScaledJointPose poses[2];
                for (int a = 0; a < 2; ++a) {
                    const AnimTrack& track = *played[a]->tracks[size_t(j)];
                    const AnimKey* keys = track.keys.data();
                    const size_t n = track.keys.size();
                    // A looping track's time goes round at its duration.
                    double t = play.time[a];
                    if (t >= track.duration) t -= track.duration;
                    size_t k = play.key[a];
                    if (k >= n || keys[k].time > t) k = 0;
                    while (k + 1 < n && keys[k + 1].time <= t) ++k;
                    const size_t next = k + 1 < n ? k + 1 : 0;
                    const double nextTime = k + 1 < n ? keys[k + 1].time : track.duration + keys[0].time;
                    const double span = nextTime - keys[k].time;
                    const float f = span > 0 ? float(std::clamp((t - keys[k].time) / span, 0.0, 1.0)) : 0.0f;
                    ScaledJointPose& pose = poses[a];
                    track.interpolate(pose, k, f, next);
                    pose.weight *= track.weight;
                    found[a] = k;
                }
                accumulate(poses[0], poses[1]);
                ScaledJointPose& pose = poses[0];
                const double n = std::sqrt(pose.q.dot(pose.q));
                if (pose.weight >= 0.01f && n > 0)
                    pose.q = Quaternion{float(pose.q.x / n), float(pose.q.y / n), float(pose.q.z / n),
                                        float(pose.q.w / n)};
                mat3 r;
                pose.q.toMatrix(r);
                const float* e = r.m;
                const float sx = pose.scale.x, sy = pose.scale.y, sz = pose.scale.z;
                Transform& out = limitOut[size_t(m) * kJoints + size_t(j)];
                out.rotation = mat3{{e[0] * sx, e[1] * sy, e[2] * sz, e[3] * sx, e[4] * sy, e[5] * sz, e[6] * sx,
                                     e[7] * sy, e[8] * sz}};
                out.position = pose.position;
            }
            for (int a = 0; a < 2; ++a) {
                play.key[a] = found[a];
                if (play.time[a] >= played[a]->tracks[0]->duration) play.time[a] -= played[a]->tracks[0]->duration;
            }
        }
    }
    void limitArcs() { plainLoop<true>(); }
    template <bool keptArcs>
    void plainLoop() {
        using namespace jointpose;
        for (int m = 0; m < kModels; ++m) {
            double& t = playTimes[keptArcs][size_t(m)];
            t += kStep;
            if (t >= kLoop) t -= kLoop;
            const double at = t / kLoop * kSpans;
            const int key = std::min(int(at), kSpans - 1);
            const float f = float(at - key);
            for (int j = 0; j < kJoints; ++j) {
                const AnimTrack& a = *walk->tracks[size_t(j)];
                const AnimTrack& b = *wave->tracks[size_t(j)];
                const JointPose& a0 = a.poseCache[size_t(key)];
                const JointPose& a1 = a.poseCache[size_t(key + 1)];
                const JointPose& b0 = b.poseCache[size_t(key)];
                const JointPose& b1 = b.poseCache[size_t(key + 1)];
                const PoseArc arcA = keptArcs ? a.poseArcs[size_t(key)] : arcBetween(a0.q, a1.q);
                const PoseArc arcB = keptArcs ? b.poseArcs[size_t(key)] : arcBetween(b0.q, b1.q);
                double s0, s1;
                arc::weights(arcA, f, s0, s1);
                const Quaternion qa = arc::mix(a0.q, s0, a1.q, s1);
                arc::weights(arcB, f, s0, s1);
                const Quaternion qb = arc::mix(b0.q, s0, b1.q, s1);
                const vec3 pa = arc::lerp(a0.position, f, a1.position);
                const vec3 pb = arc::lerp(b0.position, f, b1.position);
                // Equal weights: the second pose weighs a half.
                arc::weights(arcBetween(qa, qb), 0.5, s0, s1);
                Quaternion q = arc::mix(qa, s0, qb, s1);
                const double n = std::sqrt(q.dot(q));
                q = Quaternion{float(q.x / n), float(q.y / n), float(q.z / n), float(q.w / n)};
                Transform& out = limitOut[size_t(m) * kJoints + size_t(j)];
                q.toMatrix(out.rotation);
                out.position = arc::lerp(pa, 0.5f, pb);
            }
        }
    }
};

Sides& sides() {
    static Sides* s = new Sides;
    return *s;
}

double seconds(void (Sides::*step)()) {
    const auto start = std::chrono::steady_clock::now();
    (sides().*step)();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SampleAndBlend(benchmark::State& state) {
    if (!sides().fault.empty()) {
        state.SkipWithError(sides().fault.c_str());
        return;
    }
    enum { kSequencer, kControllers, kLimit, kLimitArcs, kLimitPosing, kSides };
    constexpr int kLimits = kSides - kLimit;
    void (Sides::*const steps[kSides])() = {&Sides::sequencer, &Sides::controllers, &Sides::limit,
                                            &Sides::limitArcs, &Sides::limitPosing};
    std::vector<double> times[kSides], ratios[2][kLimits];
    int first = 0;
    for (auto _ : state) {
        double t[kSides];
        for (int k = 0; k < kSides; ++k) {
            const int side = (first + k) % kSides;
            t[side] = seconds(steps[side]);
        }
        first = (first + 1) % kSides;
        benchmark::DoNotOptimize(sides().limitOut.data());
        for (int ours = 0; ours < 2; ++ours)
            for (int l = 0; l < kLimits; ++l) ratios[ours][l].push_back(t[ours] / t[kLimit + l]);
        double total = 0;
        for (int k = 0; k < kSides; ++k) {
            times[k].push_back(t[k]);
            total += t[k];
        }
        state.SetIterationTime(total);
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double perJoint = 1e9 / (double(kModels) * kJoints);
    const char* names[kSides] = {"sequencer", "controllers", "limit", "limit_arcs", "limit_posing"};
    for (int ours = 0; ours < 2; ++ours)
        for (int l = 0; l < kLimits; ++l)
            state.counters[std::string(names[ours]) + "/" + names[kLimit + l]] = median(ratios[ours][l]);
    for (int k = 0; k < kSides; ++k) state.counters[std::string(names[k]) + "_ns_per_joint"] = median(times[k]) * perJoint;
}
BENCHMARK(BM_SampleAndBlend)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
