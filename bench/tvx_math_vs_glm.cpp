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

// Runs both passes every iteration; reports the median ratio.
template <class Ours, class Theirs>
void beside(benchmark::State& state, Ours ours, Theirs theirs) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    double oursNs = 0, theirsNs = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        auto timed = [](auto& pass) {
            const auto t0 = Clock::now();
            pass();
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
    beside(
        state,
        [&] {
            for (int i = 0; i < kCount; ++i) d.qout[size_t(i)].setProduct(d.qa[size_t(i)], d.qb[size_t(i)]);
        },
        [&] {
            for (int i = 0; i < kCount; ++i) d.gout[size_t(i)] = d.ga[size_t(i)] * d.gb[size_t(i)];
        });
}
BENCHMARK(BM_QuaternionProduct);

void BM_QuaternionToMatrix(benchmark::State& state) {
    Data& d = data();
    beside(
        state,
        [&] {
            for (int i = 0; i < kCount; ++i) d.qa[size_t(i)].toMatrix(d.mout[size_t(i)]);
        },
        [&] {
            for (int i = 0; i < kCount; ++i) d.gmout[size_t(i)] = glm::mat3_cast(d.ga[size_t(i)]);
        });
}
BENCHMARK(BM_QuaternionToMatrix);

void BM_MatrixToQuaternion(benchmark::State& state) {
    Data& d = data();
    beside(
        state,
        [&] {
            for (int i = 0; i < kCount; ++i) d.qout[size_t(i)].fromMatrix(d.tb[size_t(i)].rotation);
        },
        [&] {
            for (int i = 0; i < kCount; ++i) d.gout[size_t(i)] = glm::quat_cast(d.gtb[size_t(i)].r);
        });
}
BENCHMARK(BM_MatrixToQuaternion);

void BM_MatrixVector(benchmark::State& state) {
    Data& d = data();
    beside(
        state,
        [&] {
            for (int i = 0; i < kCount; ++i) d.ma[size_t(i)].transform(d.vout[size_t(i)], d.v[size_t(i)]);
        },
        [&] {
            for (int i = 0; i < kCount; ++i) d.gvout[size_t(i)] = d.gma[size_t(i)] * d.gv[size_t(i)];
        });
}
BENCHMARK(BM_MatrixVector);

// One matrix over many vectors, as a joint's transform over a mesh's points.
void BM_OneMatrixManyVectors(benchmark::State& state) {
    Data& d = data();
    const mat3 m = d.ma[0];
    const glm::mat3 g = d.gma[0];
    beside(
        state,
        [&] {
            for (int i = 0; i < kCount; ++i) m.transform(d.vout[size_t(i)], d.v[size_t(i)]);
        },
        [&] {
            for (int i = 0; i < kCount; ++i) d.gvout[size_t(i)] = g * d.gv[size_t(i)];
        });
}
BENCHMARK(BM_OneMatrixManyVectors);

void BM_TransformCompose(benchmark::State& state) {
    Data& d = data();
    beside(
        state,
        [&] {
            for (int i = 0; i < kCount; ++i) composeTransforms(d.tout[size_t(i)], d.ta[size_t(i)], d.tb[size_t(i)]);
        },
        [&] {
            for (int i = 0; i < kCount; ++i) {
                const auto& a = d.gta[size_t(i)];
                const auto& b = d.gtb[size_t(i)];
                d.gtout[size_t(i)] = {a.r * b.r, a.r * b.t + a.t};
            }
        });
}
BENCHMARK(BM_TransformCompose);

void BM_TransformReverseOrthonormal(benchmark::State& state) {
    Data& d = data();
    beside(
        state,
        [&] {
            for (int i = 0; i < kCount; ++i) reverseTransform(d.tout[size_t(i)], d.ta[size_t(i)], true);
        },
        [&] {
            for (int i = 0; i < kCount; ++i) {
                const auto& a = d.gta[size_t(i)];
                const glm::mat3 rt = glm::transpose(a.r);
                d.gtout[size_t(i)] = {rt, -(rt * a.t)};
            }
        });
}
BENCHMARK(BM_TransformReverseOrthonormal);

void BM_TransformReverseGeneral(benchmark::State& state) {
    Data& d = data();
    beside(
        state,
        [&] {
            for (int i = 0; i < kCount; ++i) reverseTransform(d.tout[size_t(i)], d.tg[size_t(i)], false);
        },
        [&] {
            for (int i = 0; i < kCount; ++i) {
                const auto& g = d.gtg[size_t(i)];
                const glm::mat3 inv = glm::inverse(g.r);
                d.gtout[size_t(i)] = {inv, -(inv * g.t)};
            }
        });
}
BENCHMARK(BM_TransformReverseGeneral);

void BM_JointPoseSlerp(benchmark::State& state) {
    Data& d = data();
    beside(
        state,
        [&] {
            for (int i = 0; i < kCount; ++i)
                jointpose::slerp(d.pout[size_t(i)], d.pa[size_t(i)], d.t[size_t(i)], d.pb[size_t(i)]);
        },
        [&] {
            for (int i = 0; i < kCount; ++i) {
                const auto& a = d.gpa[size_t(i)];
                const auto& b = d.gpb[size_t(i)];
                const float t = d.t[size_t(i)];
                d.gpout[size_t(i)] = {glm::slerp(a.q, b.q, t), glm::mix(a.p, b.p, t)};
            }
        });
}
BENCHMARK(BM_JointPoseSlerp);

void BM_JointPoseSlerpDouble(benchmark::State& state) {
    Data& d = data();
    beside(
        state,
        [&] {
            for (int i = 0; i < kCount; ++i)
                jointpose::slerp(d.pout[size_t(i)], d.pa[size_t(i)], d.t[size_t(i)], d.pb[size_t(i)]);
        },
        [&] {
            for (int i = 0; i < kCount; ++i) {
                const auto& a = d.dpa[size_t(i)];
                const auto& b = d.dpb[size_t(i)];
                const double t = d.t[size_t(i)];
                d.dpout[size_t(i)] = {glm::slerp(a.q, b.q, t), glm::mix(a.p, b.p, t)};
            }
        });
}
BENCHMARK(BM_JointPoseSlerpDouble);

}  // namespace

BENCHMARK_MAIN();
