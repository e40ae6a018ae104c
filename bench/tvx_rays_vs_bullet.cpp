// Rays through a field of box-shaped bounds in the level's collision
// system, beside Bullet's ray test over the same boxes' triangles (a
// triangle-mesh shape with its bounding-volume tree). Both take the same
// segments and find the nearest hit.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "platform/std_streams.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/scene_collision.h"

namespace {

// The engine library points the standard streams at its log as it loads;
// the figures go where the benchmark was started.
const bool kStreamsBack = (plat::restoreStandardStreams(), true);

constexpr int kBoxes = 400;
constexpr int kRays = 1024;
constexpr float kSpace = 200;

struct Field {
    std::vector<std::array<float, 6>> boxes;
    std::vector<std::array<float, 6>> rays;  // start, end
    Field() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> at(0, kSpace), size(2, 10);
        for (int i = 0; i < kBoxes; ++i) {
            std::array<float, 6> b;
            for (int k = 0; k < 3; ++k) {
                b[size_t(k)] = at(rng);
                b[size_t(k) + 3] = b[size_t(k)] + size(rng);
            }
            boxes.push_back(b);
        }
        for (int i = 0; i < kRays; ++i) {
            std::array<float, 6> r;
            for (float& c : r) c = at(rng);
            rays.push_back(r);
        }
    }
};

const Field& field() {
    static Field f;
    return f;
}

void BM_ScenePSCastRay(benchmark::State& state) {
    const Field& f = field();
    qx_ScenePS scene(nullptr);
    std::vector<std::unique_ptr<qx_ModelBound>> bounds;
    for (const auto& b : f.boxes) {
        bounds.push_back(std::make_unique<qx_ModelBound>(b.data(), 0, 2, 0, 0));
        scene.add(bounds.back().get());
        bounds.back()->update();
    }
    int64_t hits = 0;
    size_t i = 0;
    for (auto _ : state) {
        const auto& r = f.rays[i++ % f.rays.size()];
        RayCastResult result;
        hits += !scene.castRay(result, r.data(), r.data() + 3, 2, false, nullptr, nullptr, nullptr);
    }
    state.counters["hit_share"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_BulletRayTest(benchmark::State& state) {
    const Field& f = field();
    btTriangleMesh mesh;
    static const int kQuads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& b : f.boxes) {
        btVector3 c[8];
        for (int v = 0; v < 8; ++v)
            c[v].setValue(v & 1 ? b[3] : b[0], v & 2 ? b[4] : b[1], v & 4 ? b[5] : b[2]);
        for (const auto& q : kQuads) {
            mesh.addTriangle(c[q[0]], c[q[1]], c[q[2]]);
            mesh.addTriangle(c[q[0]], c[q[2]], c[q[3]]);
        }
    }
    btBvhTriangleMeshShape shape(&mesh, true);
    btCollisionObject object;
    object.setCollisionShape(&shape);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    world.addCollisionObject(&object);
    world.updateAabbs();
    int64_t hits = 0;
    size_t i = 0;
    for (auto _ : state) {
        const auto& r = f.rays[i++ % f.rays.size()];
        btVector3 from(r[0], r[1], r[2]), to(r[3], r[4], r[5]);
        btCollisionWorld::ClosestRayResultCallback callback(from, to);
        world.rayTest(from, to, callback);
        hits += callback.hasHit();
    }
    world.removeCollisionObject(&object);
    state.counters["hit_share"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_ScenePSCastRay);
BENCHMARK(BM_BulletRayTest);

}  // namespace

BENCHMARK_MAIN();
