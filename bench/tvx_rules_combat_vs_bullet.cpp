// The damage code's two steps a server takes every frame, on the game's
// level (a hall with a wall and a gap): an explosion over 200 damageables
// of four hit boxes each (the broad phase's query of the blast's box, then
// a line of sight to every hit box in range), and 1,000 projectiles taking
// one motion step each. Beside each, Bullet doing the same queries over
// the same level and boxes: its broad phase's box query and a ray test per
// hit box in range, and per projectile its box moved in the broad phase
// and a ray test along its move.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/combat_level.h"
#include "platform/std_streams.h"
#include "tvx/combat/tests/combat_doubles.h"
#include "tvx/combat/tvx_explosion_type.h"
#include "tvx/combat/tvx_projectile_controller.h"
#include "tvx/combat/tvx_projectile_type.h"
#include "tvx/framework/api_clock.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

// The engine library points the standard streams at its log as it loads;
// the figures go where the benchmark was started.
const bool kStreamsBack = (plat::restoreStandardStreams(), true);

constexpr int kDamageables = 200;
constexpr int kProjectiles = 1000;
constexpr float kBlastRadius = 300;

// The level, the damageables, their boxes and the blast, the same for
// both peers: the damageables stand on both sides of the wall round the
// blast at (0, 30, 0).
struct Arena {
    Arena() {
        scene = hall.scene;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> at(-250, 250);
        for (int i = 0; i < kDamageables; ++i) {
            const float x = at(rng), y = at(rng), z = at(rng) * 0.2f;
            const float box[6] = {x - 16, y - 16, z - 30, x + 16, y + 16, z + 30};
            boxes.push_back({box[0], box[1], box[2], box[3], box[4], box[5]});
            auto t = u_RefPtr<combat_doubles::Target>::adopt(new combat_doubles::Target);
            for (int h = 0; h < 4; ++h) {
                const vec3 centre{x + (h & 1 ? 6.0f : -6.0f), y, z + (h & 2 ? 20.0f : -20.0f)};
                t->addBox(centre, h);
                hitBoxes.push_back(centre);
            }
            bodies.push_back(std::make_unique<combat_doubles::Body>(scene->collisionSystem(), t.get(), box));
            targets.push_back(t);
        }
        blast = u_RefPtr<tvx_ExplosionType>::adopt(new tvx_ExplosionType("blast", scene));
        blast->health = 100;
        blast->radius = kBlastRadius;
        blast->impactNotify = false;
    }
    bench_level::WalledHall hall{"combatbench"};
    combat_doubles::Players hooks;
    tvx_Scene* scene = nullptr;
    std::vector<std::array<float, 6>> boxes;
    std::vector<vec3> hitBoxes;
    std::vector<u_RefPtr<combat_doubles::Target>> targets;
    std::vector<std::unique_ptr<combat_doubles::Body>> bodies;
    u_RefPtr<tvx_ExplosionType> blast;
};

Arena& arena() {
    static Arena* a = new Arena;
    return *a;
}

// Bullet's world of the same wall boxes and damageable boxes.
struct BulletArena : bench_level::BulletHall {
    explicit BulletArena(const Arena& a) {
        for (const auto& b : a.boxes) addBox(b.data());
    }
};

struct Collect : btBroadphaseAabbCallback {
    bool process(const btBroadphaseProxy* proxy) override {
        found.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
    std::vector<btCollisionObject*> found;
};

void BM_ExplosionOverDamageables(benchmark::State& state) {
    Arena& a = arena();
    const JointPose frame(Quaternion{0, 0, 0, 1}, vec3{0, 30, 0}, 0, 0, 0);
    size_t hits = 0;
    for (auto _ : state) {
        a.blast->explode(frame, nullptr, 1.0f, 1.0f);
        state.PauseTiming();
        for (auto& t : a.targets) {
            hits += t->hits.size();
            t->hits.clear();
        }
        state.ResumeTiming();
    }
    state.counters["hit_boxes_hurt"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kDamageables);
}

void BM_BulletQueryAndRays(benchmark::State& state) {
    Arena& a = arena();
    BulletArena b(a);
    b.world.updateAabbs();
    const btVector3 centre(0, 30, 0), reach(kBlastRadius, kBlastRadius, kBlastRadius);
    int hits = 0, rays = 0;
    for (auto _ : state) {
        Collect found;
        b.broadphase.aabbTest(centre - reach, centre + reach, found);
        // Each damageable's four hit boxes, as the area damage tests them.
        for (btCollisionObject* o : found.found) {
            const btVector3 mid = o->getWorldTransform().getOrigin();
            for (int h = 0; h < 4; ++h) {
                const btVector3 to = mid + btVector3(h & 1 ? 6.0f : -6.0f, 0, h & 2 ? 20.0f : -20.0f);
                if ((to - centre).length() >= kBlastRadius) continue;
                btCollisionWorld::ClosestRayResultCallback ray(centre, to);
                b.world.rayTest(centre, to, ray);
                hits += ray.hasHit() ? 1 : 0;
                ++rays;
            }
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["rays"] = double(rays) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kDamageables);
}

// The projectiles fly to and fro across the hall, away from the wall.
struct Volley {
    explicit Volley(Arena& a) {
        type = u_RefPtr<tvx_ProjectileModelType>(new tvx_ProjectileModelType("bolt", a.scene, true));
        type->gravity = 0;
        type->expireTime = 1e9f;
        // Bolts pass each other, as Bullet's boxes do: each step is the
        // flight's alone.
        type->playerImpactResult = kImpactIgnore;
        int32_t* box = type->record().box;  // max x, min x, max y, min y, max z, min z
        for (int k = 0; k < 6; ++k) box[k] = k % 2 ? -4 : 4;
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> at(-3000, -100), dir(-1, 1);
        time = gameClock().sample();
        for (int i = 0; i < kProjectiles; ++i) {
            TransformRecord where{Quaternion{0, 0, 0, 1}, vec3{at(rng), at(rng) + 1500, at(rng) * 0.1f}};
            u_RefPtr<qx_Model> model = type->spawnModel(&where);
            if (!model) std::abort();
            a.scene->addModel(model.get());
            qx_ModelVersion* s = model->state();
            s->position = s->basePosition = where.position;
            s->velocity = s->baseVelocity = vec3{dir(rng) * 300, dir(rng) * 300, 0};
            s->acceleration.setZero();
            s->resetMotionAt(time);
            auto p = u_RefPtr<tvx_ProjectileController>::adopt(new tvx_ProjectileController(nullptr, nullptr, true));
            models.push_back(model);
            // One placed too near another is refused, as the fire step's
            // would be.
            if (p->setModel(model.get())) flying.push_back(p);
        }
    }
    u_RefPtr<tvx_ProjectileModelType> type;
    std::vector<u_RefPtr<qx_Model>> models;
    std::vector<u_RefPtr<tvx_ProjectileController>> flying;
    u_Time time = 0;
};

void BM_ProjectilesStep(benchmark::State& state) {
    Arena& a = arena();
    static Volley* v = new Volley(a);
    const u_Time tick = u_Time(gameClock().ticksPerSecond / 60);
    int frame = 0;
    for (auto _ : state) {
        v->time += tick;
        // Every second the bolts turn back the way they came, so they stay
        // in the hall.
        const bool turn = ++frame % 60 == 0;
        for (auto& p : v->flying) {
            qx_Model* model = p->getModel();
            if (!model) continue;
            if (turn) {
                qx_ModelVersion* s = model->state();
                s->velocity = s->baseVelocity = s->velocity.mulScalar(-1.0f);
                s->resetMotionAt(v->time - tick);
            }
            p->ageTo(v->time);
            model->state()->ageTo(v->time);
            p->updateMotion();
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(v->flying.size()));
    state.counters["flying"] = double(v->flying.size());
}

void BM_BulletProjectilesStep(benchmark::State& state) {
    Arena& a = arena();
    BulletArena b(a);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> at(-3000, -100), dir(-1, 1);
    struct Bolt {
        btVector3 p, v;
        btCollisionObject* object;
    };
    std::vector<Bolt> bolts;
    btBoxShape bolt(btVector3(4, 4, 4));
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    for (int i = 0; i < kProjectiles; ++i) {
        objects.push_back(std::make_unique<btCollisionObject>());
        objects.back()->setCollisionShape(&bolt);
        const btVector3 p(at(rng), at(rng) + 1500, at(rng) * 0.1f);
        btTransform t;
        t.setIdentity();
        t.setOrigin(p);
        objects.back()->setWorldTransform(t);
        b.world.addCollisionObject(objects.back().get());
        bolts.push_back({p, btVector3(dir(rng) * 300, dir(rng) * 300, 0), objects.back().get()});
    }
    const float dt = 1.0f / 60.0f;
    int hits = 0, frame = 0;
    for (auto _ : state) {
        const bool turn = ++frame % 60 == 0;
        for (Bolt& x : bolts) {
            if (turn) x.v = -x.v;
            const btVector3 to = x.p + x.v * dt;
            btCollisionWorld::ClosestRayResultCallback ray(x.p, to);
            b.world.rayTest(x.p, to, ray);
            hits += ray.hasHit() ? 1 : 0;
            x.p = to;
            btTransform t;
            t.setIdentity();
            t.setOrigin(x.p);
            x.object->setWorldTransform(t);
            b.world.updateSingleAabb(x.object);
        }
        b.broadphase.calculateOverlappingPairs(&b.dispatcher);
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * kProjectiles);
}

}  // namespace

BENCHMARK(BM_ExplosionOverDamageables)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletQueryAndRays)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectilesStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletProjectilesStep)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
