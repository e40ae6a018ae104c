// Player movement steps in the demo's hall (its floor, four walls and the
// pillar, as the level's collision boxes), three ways side by side: the
// player controller's whole step on a client (input, physics, the sweep
// through the collision system, the queue), the bare sweep of the same
// bound by the same moves (the collision's own limit), and Bullet's
// kinematic character controller over the same boxes' triangles. Each
// iteration is 1,000 steps at 60 Hz of a player running a wide circle that
// takes it into the walls and round the pillar.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/std_streams.h"
#include "tvx/framework/api_clock.h"
#include "tvx/models/controller_scene.h"
#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/models/model_version.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/models/eighth_grid.h"
#include "tvx/players/movement/player_bounds.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/nbody_system.h"
#include "vorn2/wire_world.h"

namespace {

// The comma expression makes the call during static initialisation, before the main that
// BENCHMARK_MAIN defines prints anything; the stored true only gives the variable a value.
const bool kStreamsBack = (plat::restoreStandardStreams(), true);

// Steps per benchmark iteration; the per-step counters divide by it, so all three loops must run
// exactly this many.
constexpr int kSteps = 1000;
constexpr double kFrame = 1.0 / 60.0;
// Units per second, shared by the three benchmarks: 400 / 60 gives about 6.67 units for an
// unhindered step, the figure to hold units_per_step against.
constexpr float kRunSpeed = 400;

// The demo hall's collision: floor, south, north, west and east walls, the
// pillar (minimum x, y, z, maximum x, y, z).
const std::array<std::array<float, 6>, 6> kLevel = {{
    {-50, -50, -50, 2050, 1050, 0},
    {-50, -50, 0, 2050, 0, 400},
    {-50, 1000, 0, 2050, 1050, 400},
    {-50, 0, 0, 0, 1000, 400},
    {2000, 0, 0, 2050, 1000, 400},
    {900, 400, 0, 1100, 600, 300},
}};

// The way the player faces at step i: a circle of about 30 s.
float yawAt(int i) { return float(i) * 0.0035f; }

// A client game with no display. The construct and destroy hooks go straight to wire_World's
// versions, bypassing tvx_Game's own.
class BenchGame : public tvx_Game {
public:
    BenchGame() {
        client_ = true;
        // Called from the constructor's body, so virtual calls already reach the overrides below.
        // The member's false initialiser has run by then and cannot overwrite this result.
        constructed = wire_World_construct(world());
    }
    bool preConstruct() override { return wire_World::preConstruct(); }
    bool postConstruct() override { return wire_World::postConstruct(); }
    void preDestroy() override { wire_World::preDestroy(); }
    bool createDisplay(int, int, int) override { return false; }
    bool constructed = false;
};

// The least scene a controller can be attached to: it hands out the collision system, drops
// pending touches and has no scene controller.
class HallScene : public ControllerScene {
public:
    NBodySystem* collisionSystem() override { return &system; }
    void addPendingTouch(qx_BoundedController*) override {}
    qx_ModelController* sceneController() override { return nullptr; }
    NBodySystem system;
};

struct PlayerType : tvx_PlayerModelType {
    PlayerType() : tvx_PlayerModelType("player", nullptr, true) {
        // Maximum before minimum on each axis, the reverse of the tvx_TypeBox in the bare sweep.
        // Both describe a box 32 by 32 by 72 about its centre, and must be changed together to
        // stay comparable.
        const int32_t box[6] = {16, -16, 16, -16, 36, -36};
        for (int i = 0; i < 6; ++i) record().box[i] = box[i];
        run_speed = int32_t(kRunSpeed);
        walk_speed = 150;
        jump_speed = 320;
        climb_ability = 0;
        min_fall_vel = 600;
        non_damage_fall_vel = 400;
        fall_health_damage = 50;
        fall_stamina_damage = 20;
        jump_stamina = 4;
        crouch_speed_adj = 0.5f;
    }
};

// The world shared by the controller and bare sweep benchmarks. The level vector owns the bounds
// while the collision system is given plain pointers; growing the vector moves only the
// unique_ptrs, so those pointers stay valid.
struct Hall {
    Hall() : game(u_RefPtr<BenchGame>::adopt(new BenchGame)) {
        for (const auto& b : kLevel) {
            level.push_back(std::make_unique<qx_ModelBound>(b.data(), NBodyObject::kFixed, 1, 0, 1));
            scene.system.add(level.back().get());
            level.back()->update();
        }
        type = u_RefPtr<PlayerType>::adopt(new PlayerType);
    }
    HallScene scene;
    std::vector<std::unique_ptr<qx_ModelBound>> level;
    u_RefPtr<BenchGame> game;
    u_RefPtr<PlayerType> type;
};

// Built on first use and deliberately never deleted, so no game or scene teardown runs at process
// exit. Whatever a benchmark leaves in it is seen by the next one.
Hall& hall() {
    static Hall* h = new Hall;
    return *h;
}

// The rate of steps inverted, which is time per step: one iteration of 1,000 steps in 2 ms reports
// 2 microseconds.
void perStep(benchmark::State& state) {
    state.counters["per_step"] =
        benchmark::Counter(double(state.iterations()) * kSteps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlayerControllerSteps(benchmark::State& state) {
    Hall& h = hall();
    if (!h.game->constructed) {
        state.SkipWithError("the game did not construct");
        return;
    }
    auto model = u_RefPtr<qx_Model>::adopt(new qx_Model(h.type.get(), false, nullptr, true));
    // The box reaches 36 below its centre, so the feet start a quarter unit above the floor at z
    // 0. At x 500 the start is well clear of the pillar, which begins at x 900.
    model->state()->position = vec3{500, 500, 36.25f};
    model->state()->resetMotion();
    model->setScene(&h.scene);
    auto c = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("p", true));
    auto p = u_RefPtr<tvx_Player>::adopt(new tvx_Player(c.get(), true));
    c->setPlayer(p.get());
    c->setPrivatePlayer(p->privatePlayer.get());
    if (!c->setModel(model.get())) {
        state.SkipWithError("the player's bound was refused");
        return;
    }
    c->gravity = -800;
    // Set once and left on: the steps below change only the view's yaw, so the player runs forward
    // throughout.
    h.game->action(kActionFwd).value = 1;
    h.game->action(kActionFast).value = 1;
    // Rounded to whole clock ticks, so the step is 1/60 s only as nearly as the clock's resolution
    // allows.
    const u_Time tick = u_Time(std::llround(kFrame * gameClock().ticksPerSecond));
    // The clock is read only here; each step then adds one tick. Simulated time thus advances
    // equally however fast the loop runs.
    u_Time now = gameClock().sample();
    // Carries on across iterations. A turn takes 2 pi / 0.0035, about 1,795 steps, so one
    // iteration covers a little over half of it and successive iterations meet different parts of
    // the hall.
    int i = 0;
    double moved = 0;
    for (auto _ : state) {
        for (int k = 0; k < kSteps; ++k, ++i) {
            // A copy, taken before the position changes, so that the distance below is what the
            // player really covered, including any loss against a wall.
            const vec3 before = model->state()->position;
            c->state()->queue.viewYaw = yawAt(i);
            now += tick;
            c->ageTo(now);
            c->updateMotion();
            c->processInteractions();
            c->processMoves();
            moved += model->state()->position.sub(before).length();
        }
    }
    perStep(state);
    // The distance a step covers, to see that the walk is the same.
    state.counters["units_per_step"] = moved / (double(state.iterations()) * kSteps);
    c->destroy();
    p->destroy();
}
BENCHMARK(BM_PlayerControllerSteps)->Unit(benchmark::kMillisecond);

// The same bound swept by the moves a run gives, with nothing of the
// controller around it.
void BM_BoundSweepOnly(benchmark::State& state) {
    Hall& h = hall();
    const tvx_TypeBox box{-16, 16, -16, 16, -36, 36};
    // Owned by this function, although the shared collision system also gets the pointer.
    auto* b = new qx_ModelIsotheticBound(flatPoints(standingPoints(box)), 0x4000, 2, 1, 7);
    BoundTransform t;
    const float start[3] = {500, 500, 36.25f};
    t.setPosition(start);
    b->setTransform(&t, true, false);
    h.scene.system.add(b);
    b->update();
    int i = 0;
    double moved = 0;
    for (auto _ : state) {
        for (int k = 0; k < kSteps; ++k, ++i) {
            const float yaw = yawAt(i);
            const float* at = b->transform()->position;
            const float step = float(kRunSpeed * kFrame);
            // Yaw 0 runs along +y, as in the Bullet loop. From y 500 the first target is 506.667,
            // which snapping brings onto a multiple of 0.125. The height is carried over
            // unchanged, as no gravity is applied here.
            float to[3] = {at[0] - std::sin(yaw) * step, at[1] + std::cos(yaw) * step, at[2]};
            snapToEighth(to);
            // Copied out because the pointer leads into the bound's own transform, which the sweep
            // is about to change.
            const vec3 before{at[0], at[1], at[2]};
            b->translateTo(to, 1.0f);
            const float* now = b->transform()->position;
            moved += vec3{now[0], now[1], now[2]}.sub(before).length();
        }
    }
    perStep(state);
    state.counters["units_per_step"] = moved / (double(state.iterations()) * kSteps);
    // The system outlives this benchmark, so the bound must leave it before being deleted or the
    // system would keep a dangling pointer.
    h.scene.system.remove(b);
    delete b;
}
BENCHMARK(BM_BoundSweepOnly)->Unit(benchmark::kMillisecond);

void BM_BulletCharacterSteps(benchmark::State& state) {
    btTriangleMesh mesh;
    // Corner numbers are bit sets: 4 picks the maximum x, 2 the maximum y, 1 the maximum z. Corner
    // 5 of the floor is therefore (2050, -50, 0). Each row goes round one face, which is split
    // along its first-to-third diagonal, giving 12 triangles a box.
    static const int kQuads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& b : kLevel) {
        btVector3 c[8];
        for (int v = 0; v < 8; ++v) c[v] = btVector3(b[v & 4 ? 3 : 0], b[v & 2 ? 4 : 1], b[v & 1 ? 5 : 2]);
        for (const auto& q : kQuads) {
            mesh.addTriangle(c[q[0]], c[q[1]], c[q[2]]);
            mesh.addTriangle(c[q[0]], c[q[2]], c[q[3]]);
        }
    }
    // The shape refers to the mesh without copying it, so the mesh has to be declared first and
    // outlive it.
    btBvhTriangleMeshShape levelShape(&mesh, true);
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &config);
    btGhostPairCallback ghostPairs;
    // Bullet's ghost objects learn of their overlaps through this callback, so it is installed
    // before the ghost is added to the world.
    broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
    btCollisionObject levelObject;
    levelObject.setCollisionShape(&levelShape);
    world.addCollisionObject(&levelObject, btBroadphaseProxy::StaticFilter,
                             btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    // A capsule of the player's size: 32 across, 72 high, standing on z.
    btCapsuleShapeZ capsule(16, 40);
    btPairCachingGhostObject ghost;
    btTransform start;
    start.setIdentity();
    // The same start as the other two: the capsule's 40 is the length between its cap centres, so
    // it reaches 20 + 16 = 36 below the origin.
    start.setOrigin(btVector3(500, 500, 36.25f));
    ghost.setWorldTransform(start);
    ghost.setCollisionShape(&capsule);
    ghost.setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
    world.addCollisionObject(&ghost, btBroadphaseProxy::CharacterFilter,
                             btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
    // The 16 is the step height, the tallest ledge the character climbs; the vector makes z the up
    // axis.
    btKinematicCharacterController character(&ghost, &capsule, 16, btVector3(0, 0, 1));
    character.setGravity(btVector3(0, 0, -800));
    character.setJumpSpeed(320);
    character.setMaxSlope(btRadians(45));
    int i = 0;
    double moved = 0;
    for (auto _ : state) {
        for (int k = 0; k < kSteps; ++k, ++i) {
            const btVector3 before = ghost.getWorldTransform().getOrigin();
            const float yaw = yawAt(i);
            const float step = float(kRunSpeed * kFrame);
            // Bullet takes a displacement per step here, not a velocity, hence the speed already
            // multiplied by the frame time.
            character.setWalkDirection(btVector3(-std::sin(yaw) * step, std::cos(yaw) * step, 0));
            // Called directly because a plain btCollisionWorld has no simulation step that would
            // run the character.
            character.updateAction(&world, btScalar(kFrame));
            moved += (ghost.getWorldTransform().getOrigin() - before).length();
        }
    }
    perStep(state);
    state.counters["units_per_step"] = moved / (double(state.iterations()) * kSteps);
    // Both objects are declared after the world and so are destroyed before it; removing them
    // first keeps the world's destructor from walking dead objects. The callback is cleared last,
    // as removal still drops pairs through it.
    world.removeCollisionObject(&ghost);
    world.removeCollisionObject(&levelObject);
    broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(nullptr);
}
BENCHMARK(BM_BulletCharacterSteps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
