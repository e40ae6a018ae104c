// The game module's per-frame mathematics side by side with glm on the same
// data: quaternion products, quaternion to matrix and back, matrix times
// vector, 3x4 transform composition and reversal (orthonormal and general).
// A joint pose's interpolation, which works its arc out in double precision,
// stands beside glm's slerp in float and in double (`glm::dquat`).
// Each benchmark runs our pass and glm's pass over the same 1024 inputs in
// every iteration, each side first in turn, and reports the median ratio
// `ours/glm` (below 1: ours is faster), which holds while the machine's
// load swings, and each side's nanoseconds per operation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#define GLM_FORCE_RADIANS
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/std_streams.h"
#include "tvx/framework/quaternion.h"
#include "tvx/framework/transform.h"
#include "tvx/models/joint_pose_ops.h"

namespace {

// The engine library points the standard streams at its log as it loads;
// the figures go where the benchmark was started.
const bool kStreamsBack = (plat::restoreStandardStreams(), true);

constexpr int kCount = 1024;

struct Data {
    std::vector<Quaternion> qa, qb, qout;
    std::vector<glm::quat> ga, gb, gout;
    std::vector<mat3> ma, mout;
    std::vector<glm::mat3> gma, gmout;
    std::vector<vec3> v, vout;
    std::vector<glm::vec3> gv, gvout;
    std::vector<Transform> ta, tb, tg, tout;
    struct GlmTransform {
        glm::mat3 r;
        glm::vec3 t;
    };
    std::vector<GlmTransform> gta, gtb, gtg, gtout;
    std::vector<JointPose> pa, pb, pout;
    struct GlmPose {
        glm::quat q;
        glm::vec3 p;
    };
    std::vector<GlmPose> gpa, gpb, gpout;
    struct GlmPoseD {
        glm::dquat q;
        glm::dvec3 p;
    };
    std::vector<GlmPoseD> dpa, dpb, dpout;
    std::vector<float> t;

    Data() {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> u(-1, 1);
        for (int i = 0; i < kCount; ++i) {
            const glm::quat a = glm::normalize(glm::quat(u(rng), u(rng), u(rng), u(rng)));
            const glm::quat b = glm::normalize(glm::quat(u(rng), u(rng), u(rng), u(rng)));
            ga.push_back(a);
            gb.push_back(b);
            qa.push_back(Quaternion{a.x, a.y, a.z, a.w});
            qb.push_back(Quaternion{b.x, b.y, b.z, b.w});
            mat3 m, n;
            qa.back().toMatrix(m);
            qb.back().toMatrix(n);
            // Scaled columns, so that the general inverse has work to do.
            m.setColumn(0, m.column(0).mulScalar(1.5f));
            ma.push_back(m);
            glm::mat3 g;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) g[c][r] = m.at(r, c);
            gma.push_back(g);
            v.push_back(vec3{u(rng) * 100, u(rng) * 100, u(rng) * 100});
            gv.push_back(glm::vec3(v.back().x, v.back().y, v.back().z));
            Transform t{n, vec3{u(rng), u(rng), u(rng)}};
            Transform s{m, vec3{u(rng), u(rng), u(rng)}};
            qa.back().toMatrix(s.rotation);
            ta.push_back(s);
            tb.push_back(t);
            gta.push_back(toGlm(s));
            gtb.push_back(toGlm(t));
            tg.push_back(Transform{m, s.position});
            gtg.push_back(toGlm(tg.back()));
            pa.push_back(JointPose(qa.back(), s.position, 1, 0, 0));
            pb.push_back(JointPose(qb.back(), t.position, 1, 0, 0));
            gpa.push_back({a, gta.back().t});
            gpb.push_back({b, gtb.back().t});
            dpa.push_back({glm::dquat(a), glm::dvec3(gpa.back().p)});
            dpb.push_back({glm::dquat(b), glm::dvec3(gpb.back().p)});
            this->t.push_back(0.5f * (u(rng) + 1));
        }
        pout.resize(kCount);
        gpout.resize(kCount);
        dpout.resize(kCount);
        qout.resize(kCount);
        gout.resize(kCount);
        mout.resize(kCount);
        gmout.resize(kCount);
        vout.resize(kCount);
        gvout.resize(kCount);
        tout.resize(kCount);
        gtout.resize(kCount);
    }

    static GlmTransform toGlm(const Transform& t) {
        GlmTransform g;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) g.r[c][r] = t.rotation.at(r, c);
        g.t = glm::vec3(t.position.x, t.position.y, t.position.z);
        return g;
    }
};

Data& data() {
    static Data d;
    return d;
}

// Runs both passes over the inputs every iteration, each side's step called
// with the input's index; reports the median ratio.
template <class Ours, class Theirs>
void beside(benchmark::State& state, const Ours& ours, const Theirs& theirs) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    double oursNs = 0, theirsNs = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        auto timed = [](const auto& step) {
            const auto t0 = Clock::now();
            for (size_t i = 0; i < size_t(kCount); ++i) step(i);
            benchmark::ClobberMemory();
            return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        };
        double a, b;
        if (oursFirst) {
            a = timed(ours);
            b = timed(theirs);
        } else {
            b = timed(theirs);
            a = timed(ours);
        }
        oursFirst = !oursFirst;
        oursNs += a;
        theirsNs += b;
        ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    const double n = double(state.iterations()) * kCount;
    state.counters["ours/glm"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["ours_ns"] = oursNs / n;
    state.counters["glm_ns"] = theirsNs / n;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount * 2);
}

void BM_QuaternionProduct(benchmark::State& state) {
    Data& d = data();
    const auto ours = [&](size_t i) { d.qout[i].setProduct(d.qa[i], d.qb[i]); };
    const auto theirs = [&](size_t i) { d.gout[i] = d.ga[i] * d.gb[i]; };
    beside(state, ours, theirs);
}
BENCHMARK(BM_QuaternionProduct);

void BM_QuaternionToMatrix(benchmark::State& state) {
    Data& d = data();
    const auto ours = [&](size_t i) { d.qa[i].toMatrix(d.mout[i]); };
    const auto theirs = [&](size_t i) { d.gmout[i] = glm::mat3_cast(d.ga[i]); };
    beside(state, ours, theirs);
}
BENCHMARK(BM_QuaternionToMatrix);

void BM_MatrixToQuaternion(benchmark::State& state) {
    Data& d = data();
    const auto ours = [&](size_t i) { d.qout[i].fromMatrix(d.tb[i].rotation); };
    const auto theirs = [&](size_t i) { d.gout[i] = glm::quat_cast(d.gtb[i].r); };
    beside(state, ours, theirs);
}
BENCHMARK(BM_MatrixToQuaternion);

void BM_MatrixVector(benchmark::State& state) {
    Data& d = data();
    const auto ours = [&](size_t i) { d.ma[i].transform(d.vout[i], d.v[i]); };
    const auto theirs = [&](size_t i) { d.gvout[i] = d.gma[i] * d.gv[i]; };
    beside(state, ours, theirs);
}
BENCHMARK(BM_MatrixVector);

// One matrix over many vectors, as a joint's transform over a mesh's points.
void BM_OneMatrixManyVectors(benchmark::State& state) {
    Data& d = data();
    const mat3 m = d.ma[0];
    const glm::mat3 g = d.gma[0];
    const auto ours = [&](size_t i) { m.transform(d.vout[i], d.v[i]); };
    const auto theirs = [&](size_t i) { d.gvout[i] = g * d.gv[i]; };
    beside(state, ours, theirs);
}
BENCHMARK(BM_OneMatrixManyVectors);

void BM_TransformCompose(benchmark::State& state) {
    Data& d = data();
    const auto ours = [&](size_t i) { composeTransforms(d.tout[i], d.ta[i], d.tb[i]); };
    const auto theirs = [&](size_t i) {
        const auto& a = d.gta[i];
        const auto& b = d.gtb[i];
        d.gtout[i] = {a.r * b.r, a.r * b.t + a.t};
    };
    beside(state, ours, theirs);
}
BENCHMARK(BM_TransformCompose);

void BM_TransformReverseOrthonormal(benchmark::State& state) {
    Data& d = data();
    const auto ours = [&](size_t i) { reverseTransform(d.tout[i], d.ta[i], true); };
    const auto theirs = [&](size_t i) {
        const glm::mat3 rt = glm::transpose(d.gta[i].r);
        d.gtout[i] = {rt, -(rt * d.gta[i].t)};
    };
    beside(state, ours, theirs);
}
BENCHMARK(BM_TransformReverseOrthonormal);

void BM_TransformReverseGeneral(benchmark::State& state) {
    Data& d = data();
    const auto ours = [&](size_t i) { reverseTransform(d.tout[i], d.tg[i], false); };
    const auto theirs = [&](size_t i) {
        const glm::mat3 inv = glm::inverse(d.gtg[i].r);
        d.gtout[i] = {inv, -(inv * d.gtg[i].t)};
    };
    beside(state, ours, theirs);
}
BENCHMARK(BM_TransformReverseGeneral);

// Our pose interpolation beside glm's slerp and mix over poses of the given
// precision.
template <class GlmPoses>
void poseSlerpBeside(benchmark::State& state, const GlmPoses& from, const GlmPoses& to, GlmPoses& out) {
    Data& d = data();
    const auto ours = [&](size_t i) { jointpose::slerp(d.pout[i], d.pa[i], d.t[i], d.pb[i]); };
    const auto theirs = [&](size_t i) {
        using Scalar = decltype(out[i].q.w);
        const Scalar t = d.t[i];
        out[i] = {glm::slerp(from[i].q, to[i].q, t), glm::mix(from[i].p, to[i].p, t)};
    };
    beside(state, ours, theirs);
}

void BM_JointPoseSlerp(benchmark::State& state) {
    Data& d = data();
    poseSlerpBeside(state, d.gpa, d.gpb, d.gpout);
}
BENCHMARK(BM_JointPoseSlerp);

void BM_JointPoseSlerpDouble(benchmark::State& state) {
    Data& d = data();
    poseSlerpBeside(state, d.dpa, d.dpb, d.dpout);
}
BENCHMARK(BM_JointPoseSlerpDouble);

}  // namespace

BENCHMARK_MAIN();
