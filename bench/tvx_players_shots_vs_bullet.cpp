// A server firing shots on the game's level (a hall with a wall and a
// gap) at 16 players standing on both sides of the wall: each iteration is
// 1,000 whole shots of a weapon of 12 rays with 3 attempts each (the aim,
// the rays through the collision system with the shot's filter, the damage
// to the players they meet, the ammunition). Beside it, Bullet's ray test
// over the same wall boxes and the players' same 17-point hulls, with the
// same 12 x 3 rays per shot, each ray's attempts ending at the first
// player it meets as the shot's do.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/combat_level.h"
#include "engine/runtime/shared/god_reader.h"
#include "platform/std_streams.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/damage/player_combat.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/refcount.h"

namespace {

const bool kStreamsBack = (plat::restoreStandardStreams(), true);

constexpr int kShots = 1000;
constexpr int kPlayers = 16;
constexpr int kRays = 12;
constexpr int kAttempts = 3;
constexpr float kLength = 2000;
constexpr float kSpread = 0.05f;

struct Armed {
    tvx_PlayerController* controller;
    tvx_Player* player;
};

// The shooter at (-600, 30, 0) faces the wall's gap; the players stand in
// a fan before it, half short of the wall and half beyond it.
struct Range {
    Range() {
        scene = hall.scene;
        setCombatPlayers(&playerCombat());
        const std::string gun = "@Mode \"Primary\" { weapon_type = \"ray\" weapon_ray_number = " +
                                std::to_string(kRays) + " attempts_per_ray = " + std::to_string(kAttempts) +
                                " weapon_ray_length = " + std::to_string(int(kLength)) +
                                " weapon_ray_spread = " + std::to_string(kSpread) + " weapon_ray_damage = 1 }";
        weapon = u_RefPtr<tvx_WeaponModelType>::adopt(new tvx_WeaponModelType("Gun", scene, true));
        GodFileReader().readBuffer(weapon.get(), gun.data(), int32_t(gun.size()));
        type = u_RefPtr<tvx_PlayerModelType>::adopt(new tvx_PlayerModelType("Trooper", scene, true));
        const int32_t box[6] = {16, -16, 16, -16, 36, -36};
        for (int i = 0; i < 6; ++i) type->record().box[i] = box[i];
        type->setWeaponSlot(0, weapon.get());
        shooter = spawn(vec3{-600, 30, 0});
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> side(-150, 150);
        for (int i = 0; i < kPlayers; ++i) {
            const float x = i % 2 ? -300.0f + 20.0f * float(i) : 200.0f + 20.0f * float(i);
            targets.push_back(spawn(vec3{x, 30 + side(rng), 0}));
            targets.back().player->state()->cheats = tvx_Player::kGod;
        }
        shooter.player->state()->cheats = tvx_Player::kUnlimitedAmmo;
        shooter.player->privatePlayer->giveWeapon(0, true);
        shooter.player->privatePlayer->selectWeapon(0);
        // Facing +x: the yaw turns from +y towards -x.
        shooter.controller->setViewYaw(float(3 * M_PI / 2));
        shooter.controller->updateEyeState();
    }
    Armed spawn(const vec3& at) {
        auto c = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("p", true));
        auto p = u_RefPtr<tvx_Player>::adopt(new tvx_Player(c.get(), true));
        c->setPlayer(p.get());
        c->setPrivatePlayer(p->privatePlayer.get());
        const TransformRecord where{Quaternion{0, 0, 0, 1}, at};
        auto m = u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(type.get(), &where, true));
        m->state()->position = at;
        m->state()->resetMotion();
        scene->addModel(m.get());
        if (!c->setModel(m.get())) std::abort();
        p->setScene(scene);
        p->state()->model = u_WeakPtr<qx_Model>(m.get());
        const tvx_PackRange h{float(type->min_health), float(type->max_health)};
        const tvx_PackRange s{float(type->min_stamina), float(type->maxStamina)};
        p->privatePlayer->state()->setHealth(100, &h);
        // Not passed out: a hit counts once.
        p->privatePlayer->state()->setStamina(100, &s, 0);
        held.push_back(u_RefPtr<wire_Object>(c.get()));
        held.push_back(u_RefPtr<wire_Object>(p.get()));
        held.push_back(u_RefPtr<wire_Object>(m.get()));
        hulls.push_back(c->boundPoints);
        centres.push_back(at);
        return {c.get(), p.get()};
    }
    bench_level::WalledHall hall{"shotbench"};
    tvx_Scene* scene = nullptr;
    u_RefPtr<tvx_WeaponModelType> weapon;
    u_RefPtr<tvx_PlayerModelType> type;
    Armed shooter{};
    std::vector<Armed> targets;
    std::vector<u_RefPtr<wire_Object>> held;
    // Each player's bound points (relative to its position) and position;
    // the shooter's first.
    std::vector<std::vector<vec3>> hulls;
    std::vector<vec3> centres;
};

Range& range() {
    static Range* r = new Range;
    return *r;
}

// What the targets' models have taken so far (a ray's damage is 1).
double taken(const Range& r) {
    double hurt = 0;
    for (const Armed& t : r.targets) {
        auto* pm = dynamic_cast<tvx_PlayerModel*>(t.controller->livePlayerModel());
        hurt += pm ? pm->hitHealthDamage : 0.0f;
    }
    return hurt;
}

void BM_Shots(benchmark::State& state) {
    Range& r = range();
    const double before = taken(r);
    for (auto _ : state)
        for (int i = 0; i < kShots; ++i) r.shooter.controller->fire(0);
    const double hurt = taken(r) - before;
    state.counters["hits_per_shot"] = double(hurt) / double(state.iterations() * kShots);
    state.SetItemsProcessed(state.iterations() * kShots);
}

void BM_BulletRays(benchmark::State& state) {
    Range& r = range();
    bench_level::BulletHall b;
    for (size_t i = 1; i < r.hulls.size(); ++i) {
        auto* hull = new btConvexHullShape;
        for (const vec3& p : r.hulls[i]) hull->addPoint(btVector3(p.x, p.y, p.z), false);
        hull->recalcLocalAabb();
        b.add(hull, btVector3(r.centres[i].x, r.centres[i].y, r.centres[i].z), int(i));
    }
    b.world.updateAabbs();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0, 1);
    const btVector3 eye(r.centres[0].x, r.centres[0].y, r.centres[0].z);
    int hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kShots; ++i)
            for (int ray = 0; ray < kRays; ++ray)
                for (int attempt = 0; attempt < kAttempts; ++attempt) {
                    const btVector3 to = eye + btVector3(kLength, (unit(rng) - 0.5f) * kLength * kSpread,
                                                         (unit(rng) - 0.5f) * kLength * kSpread);
                    btCollisionWorld::ClosestRayResultCallback hit(eye, to);
                    b.world.rayTest(eye, to, hit);
                    if (hit.hasHit() && hit.m_collisionObject->getUserIndex() >= 0) {
                        ++hits;
                        break;
                    }
                }
    }
    state.counters["hits_per_shot"] = double(hits) / double(state.iterations() * kShots);
    state.SetItemsProcessed(state.iterations() * kShots);
}

}  // namespace

BENCHMARK(BM_Shots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletRays)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
