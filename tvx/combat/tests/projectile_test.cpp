// Projectile types and projectiles in flight: their keys, their flight in
// the level (walls, bounces, rest, expiry), what they hit and how, what
// they leave behind, and their records.
#include <gtest/gtest.h>

#include <cmath>

#include "tvx/combat/tests/combat_level.h"
#include "tvx/combat/tvx_damage_types.h"
#include "tvx/combat/tvx_explosion_type.h"
#include "tvx/combat/tvx_projectile_controller.h"
#include "tvx/combat/tvx_projectile_type.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/api_clock.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/framework/tests/object_records.h"
#include "tvx/rules/tvx_object_factory.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/collision_material.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/scene/model_bound.h"

namespace {

using combat_doubles::Target;
using combat_level::Level;

// Flies projectiles by hand, without a running world. A test describes types, calls launch for a
// controller with its model, and calls step, which moves the shared time on and ages and moves
// each projectile listed. The helpers hand out plain pointers, while the vectors below hold the
// references that keep those objects readable until TearDown, even once a projectile has ended.
struct Projectiles : Level {
    void SetUp() override {
        Level::SetUp();
        // A fatal assertion in Level::SetUp returns from that function alone, so without this
        // check the set-up would go on with a level that is only partly built.
        if (HasFatalFailure()) return;
        time = gameClock().sample();
    }
    // Projectiles go first, then the models they fly, then the types of those models, and the
    // level they were all made in goes last. Many projectiles have already ended within their
    // test, hence the isDead checks before destroy.
    void TearDown() override {
        for (auto& p : flying)
            if (!p->isDead()) p->destroy();
        flying.clear();
        for (auto& m : models)
            if (!m->isDead()) m->destroy();
        models.clear();
        types.clear();
        dummyType.reset();
        Level::TearDown();
    }
    // The default name is "rocket"; a test that uses several types names each, so that its failure
    // messages can tell them apart. Explosions and damage volumes named in the text must already
    // be in the scene, because their references are looked up while the text is read.
    tvx_ProjectileModelType* projectileType(const std::string& text, const char* name = "rocket") {
        // A plain reference: the type took its scene's as it was made.
        types.push_back(u_RefPtr<tvx_ProjectileModelType>(new tvx_ProjectileModelType(name, scene, true)));
        // Zero gravity keeps a flight straight: at 400 units a second, a step of a twentieth of a
        // second moves the projectile 20 units along its velocity, which the distances in the
        // tests count on.
        describe(*types.back(), "gravity = 0\n" + text);
        return types.back().get();
    }
    // Adds the explosion to the scene under its name, which is how a projectile type's keys find
    // it. Call this before projectileType: a name that is not found leaves the type's reference
    // null.
    tvx_ExplosionType* explosion(const std::string& text, const char* name) {
        auto type = u_RefPtr<tvx_ExplosionType>::adopt(new tvx_ExplosionType(name, scene));
        describe(*type, text);
        scene->addExplosionType(type.get());
        return type.get();
    }
    // A projectile of the type flying from the point with the velocity.
    tvx_ProjectileController* launch(tvx_ProjectileModelType* type, const vec3& at, const vec3& velocity,
                                     wire_Object* shooter = nullptr) {
        TransformRecord where{Quaternion{0, 0, 0, 1}, at};
        u_RefPtr<qx_Model> model = type->spawnModel(&where);
        // EXPECT rather than ASSERT, since a fatal assertion can only stand in a function that
        // returns void; the null return below then stops the launch.
        EXPECT_TRUE(model);
        if (!model) return nullptr;
        scene->addModel(model.get());
        models.push_back(model);
        qx_ModelVersion* state = model->state();
        // The base values are set together with the current ones, so the motion starts from the
        // same point and velocity whichever of the two it is worked out from.
        state->position = state->basePosition = at;
        state->velocity = state->baseVelocity = velocity;
        state->acceleration.setZero();
        // Its flight starts now: the steps count from here.
        time = gameClock().sample();
        // The time is shared by the whole fixture and each launch samples the clock anew, so
        // projectiles meant to fly together are launched before the first step.
        state->resetMotionAt(time);
        // The vector takes over the reference the controller was born with. It is stored before
        // setModel, so TearDown still destroys it if that call fails.
        flying.push_back(u_RefPtr<tvx_ProjectileController>::adopt(new tvx_ProjectileController(shooter, nullptr, true)));
        tvx_ProjectileController* p = flying.back().get();
        EXPECT_TRUE(p->setModel(model.get()));
        return p;
    }
    // A target standing in the box with a model of a character type that
    // can be hurt.
    Target* standing(const float box[6]) {
        // Made on first use and then shared by the targets of the test.
        if (!dummyType) {
            dummyType = u_RefPtr<qx_CharacterModelType>(new qx_CharacterModelType("dummy", scene, true));
            describe(*dummyType, "hit_points = 100\n");
        }
        Target* t = targetIn(box);
        const vec3 centre{(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2};
        t->bodyJoint = std::make_unique<ModelJoint>();
        t->bodyJoint->setPosition(centre);
        TransformRecord where{Quaternion{0, 0, 0, 1}, centre};
        u_RefPtr<qx_Model> model = dummyType->spawnModel(&where);
        EXPECT_TRUE(model);
        if (!model) return t;
        scene->addModel(model.get());
        model->state()->position = centre;
        models.push_back(model);
        t->setModel(model.get());
        return t;
    }
    // Steps of a twentieth of a second, each projectile in turn, as the
    // world's frame moves them.
    void step(std::initializer_list<tvx_ProjectileController*> list, int steps = 1) {
        for (int i = 0; i < steps; ++i) {
            // The time counts clock ticks, so a step is a twentieth of the ticks in a second.
            time += u_Time(gameClock().ticksPerSecond / 20);
            for (tvx_ProjectileController* p : list) {
                // Checked on each turn and not just once, because an earlier projectile in the
                // list can end a later one within the same step.
                if (ended(p) || !p->getModel()) continue;
                p->ageTo(time);
                p->getModel()->state()->ageTo(time);
                p->updateMotion();
            }
        }
    }
    void step(tvx_ProjectileController* p, int steps = 1) { step({p}, steps); }
    // Either sign counts as ended: the controller reports itself dead, or the wire object beneath
    // it has been destroyed.
    static bool ended(tvx_ProjectileController* p) {
        return p->isDead() || wire_Object_isDestroyed_const(p->object());
    }

    u_Time time = 0;
    std::vector<u_RefPtr<tvx_ProjectileModelType>> types;
    std::vector<u_RefPtr<tvx_ProjectileController>> flying;
    // The world's hold on the models.
    std::vector<u_RefPtr<qx_Model>> models;
    // Null until the first call of standing in a test.
    u_RefPtr<qx_CharacterModelType> dummyType;
};

// Keys and result words match by exact case. "Stick" is not recognised and leaves the default,
// detonate, and "Expire_time = 9" does not touch the 2 set by expire_time.
TEST_F(Projectiles, TheTypesKeysAreExactAndTheirNumbersTruncate) {
    explosion("radius = 10\n", "boom");
    tvx_ProjectileModelType* t = projectileType(
        "projectile_impact_damage = 12.9\nprojectile_impact_stamina = -3.7\nexpire_time = 2\nmax_bounce = 2.5\n"
        "world_impact_result = \"Stick\"\nplayer_impact_result = \"ignore\"\nremote_detonation = -0.5\n"
        "expire_explosion = \"boom\"\nworld_impact_explosion = \"missing\"\nflight_anim = \"spin\"\n"
        "impact_notify = 0\nExpire_time = 9\n");
    // Whole-number fields drop the fraction towards zero: 12.9 gives 12, -3.7 gives -3 and a
    // max_bounce of 2.5 gives 2.
    EXPECT_EQ(t->impactDamage, 12);
    EXPECT_EQ(t->impactStamina, -3);
    EXPECT_FLOAT_EQ(t->expireTime, 2.0f);
    EXPECT_EQ(t->maxBounce, 2);
    EXPECT_EQ(t->worldImpactResult, kImpactDetonate) << "Stick is not stick";
    EXPECT_EQ(t->playerImpactResult, kImpactIgnore);
    // A flag is on for a number other than zero and is not truncated first: -0.5 turns it on,
    // though cut to a whole number it would be 0.
    EXPECT_TRUE(t->remoteDetonation);
    // The projectile type takes expire_explosion for its own reference, already resolved here, and
    // the inherited field of nearly the same name stays empty.
    EXPECT_EQ(t->projectileExpireExplosion.get(), scene->findExplosionType("boom"));
    EXPECT_TRUE(t->expireExplosion.empty()) << "the character type's key is not set";
    EXPECT_FALSE(t->worldImpactExplosion);
    EXPECT_EQ(t->flightAnim, "spin");
    EXPECT_FALSE(t->impactNotify);
    tvx_ProjectileModelType* plain = projectileType("remote_detonation = 0.0\n", "pellet");
    EXPECT_FALSE(plain->remoteDetonation);
    EXPECT_EQ(plain->impactDamageTypeMask, 0xFFFFFFFFu) << "all damage bits by default";
    EXPECT_EQ(plain->worldImpactResult, kImpactDetonate);
    EXPECT_TRUE(plain->impactNotify);
}

}  // namespace

namespace {

// Types of the tests: 4-unit boxes without gravity.
constexpr const char* kSmallBox =
    "bbox_min_x = -2\nbbox_max_x = 2\nbbox_min_y = -2\nbbox_max_y = 2\nbbox_min_z = -2\nbbox_max_z = 2\n";

// Both explosions have the same radius and differ only in health, 10 against 1000, so the size of
// the bystander's hit tells which one went off.
TEST_F(Projectiles, ARocketDetonatesOnTheWallWithItsWorldImpactExplosion) {
    explosion("health = 10\nradius = 100\n", "blast");
    explosion("health = 1000\nradius = 100\n", "fizzle");
    tvx_ProjectileModelType* rocket = projectileType(std::string(kSmallBox) +
        "world_impact_explosion = \"blast\"\nexpire_explosion = \"fizzle\"\n");
    // The box lies at y -30 to -20, clear of the rocket's path, whose own box spans y -2 to 2. The
    // bystander can therefore be hurt by the blast but not by a direct touch.
    const float near[6] = {20, -30, -5, 30, -20, 5};
    Target* bystander = targetIn(near);
    combat_doubles::Player* shooter = player();
    tvx_ProjectileController* p = launch(rocket, vec3{0, 0, 0}, vec3{400, 0, 0}, shooter);
    ASSERT_NE(p, nullptr);
    // At most 20 steps, one second of flight, so a rocket that never lands fails the test instead
    // of hanging it.
    for (int i = 0; i < 20 && !ended(p); ++i) step(p);
    EXPECT_TRUE(ended(p));
    ASSERT_EQ(bystander->hits.size(), 1u) << "the blast went off by the wall";
    EXPECT_GT(bystander->hits[0].amounts[0], 0.0f);
    EXPECT_LT(bystander->hits[0].amounts[0], 10.0f) << "the world impact's, not the expiry's";
    EXPECT_EQ(bystander->hits[0].attacker, shooter->controller);
}

TEST_F(Projectiles, AGrenadeBouncesOffTheWallAndExpiresWithItsExplosion) {
    explosion("health = 10\nradius = 60\n", "pop");
    tvx_ProjectileModelType* grenade = projectileType(std::string(kSmallBox) +
        "world_impact_result = \"bounce\"\nbounciness = 0.5\nexpire_time = 0.5\nexpire_explosion = \"pop\"\n");
    const float near[6] = {-30, -5, -5, -20, 5, 5};
    Target* bystander = targetIn(near);
    tvx_ProjectileController* p = launch(grenade, vec3{0, 0, 0}, vec3{400, 0, 0});
    ASSERT_NE(p, nullptr);
    // Four steps are 0.2 s, in which 400 units a second covers up to 80 units: enough to reach the
    // wall and turn back, and still short of the 0.5 s expiry.
    step(p, 4);
    ASSERT_FALSE(ended(p)) << "a bounce does not end it";
    EXPECT_LT(p->getModel()->state()->velocity.x, 0.0f) << "it comes back off the wall";
    EXPECT_FALSE(p->stopped);
    EXPECT_TRUE(bystander->hits.empty());
    // Ten more steps bring the flight to 0.7 s, past its expire_time.
    step(p, 10);
    EXPECT_TRUE(ended(p)) << "expired after half a second";
    EXPECT_EQ(bystander->hits.size(), 1u);
}

TEST_F(Projectiles, AStickingProjectileStopsAtTheWallExplodesThereAndStaysItsTime) {
    explosion("health = 10\nradius = 100\n", "splat");
    tvx_ProjectileModelType* sticky = projectileType(std::string(kSmallBox) +
        "world_impact_result = \"stick\"\nbounciness = 0.5\nexpire_time = 1\nworld_impact_explosion = \"splat\"\n");
    const float near[6] = {20, -30, -5, 30, -20, 5};
    Target* bystander = targetIn(near);
    tvx_ProjectileController* p = launch(sticky, vec3{0, 0, 0}, vec3{400, 0, 0});
    ASSERT_NE(p, nullptr);
    // The type asks for a bounciness of 0.5, yet the projectile starts with 0, because the stick
    // result overrides it when the projectile takes its model.
    EXPECT_EQ(p->bounciness, 0.0f) << "stick forces it to 0";
    step(p, 5);
    ASSERT_FALSE(ended(p));
    EXPECT_TRUE(p->stopped);
    // Sticking sets off the world impact explosion once and does not end the projectile, which
    // rests on the wall until its expire_time.
    EXPECT_EQ(bystander->hits.size(), 1u);
    const float x = p->getModel()->state()->position.x;
    step(p, 5);
    EXPECT_FLOAT_EQ(p->getModel()->state()->position.x, x) << "it stays where it stuck";
    // This makes 30 steps in all, 1.5 s, past the expire_time of 1.
    step(p, 20);
    EXPECT_TRUE(ended(p));
}

// A max_bounce of 0 means no limit, so 50 bounces do not end that projectile. A limit of 2 still
// allows the second bounce and ends the flight at the third.
TEST_F(Projectiles, ItExpiresOnceItHasBouncedMoreThanItsMaximum) {
    tvx_ProjectileModelType* none = projectileType("max_bounce = 0\nexpire_time = 100\n", "none");
    tvx_ProjectileModelType* two = projectileType("max_bounce = 2\nexpire_time = 100\n", "two");
    struct Case {
        tvx_ProjectileModelType* type;
        int32_t bounces;
        bool expires;
    } cases[] = {{none, 0, false}, {none, 50, false}, {two, 2, false}, {two, 3, true}};
    for (const Case& c : cases) {
        tvx_ProjectileController* p = launch(c.type, vec3{-1000, float(c.bounces), 0}, vec3{0, 0, 0});
        ASSERT_NE(p, nullptr);
        // The count is set by hand on a projectile that does not move. With an expire_time of 100,
        // only the bounce limit can end it in the single step that follows.
        p->bounceCount = c.bounces;
        step(p);
        EXPECT_EQ(ended(p), c.expires) << c.type->name() << " after " << c.bounces;
    }
}

// An area is left at expiry only by a projectile that can bounce and has come to rest. The cases
// take away one condition at a time: a bouncer still moving at 1 unit a second leaves none, nor
// does a resting dud without bounciness.
TEST_F(Projectiles, AtExpiryABouncerAtRestLiesInTheRestOrientationAndLeavesItsArea) {
    explosion("radius = 1\n", "pop");
    auto gas = u_RefPtr<tvx_DamageVolumeType>::adopt(new tvx_DamageVolumeType("gas", scene));
    scene->addDamageVolumeType(gas.get());
    // An expire_time of 0.01 is shorter than one step of 0.05 s, so the first step ends each
    // projectile.
    const std::string common = "expire_explosion = \"pop\"\ndamage_volume = \"gas\"\nexpire_time = 0.01\n";
    tvx_ProjectileModelType* bouncer = projectileType(common + "bounciness = 0.5\n", "bouncer");
    tvx_ProjectileModelType* dud = projectileType(common, "dud");
    ASSERT_EQ(bouncer->damageVolume.get(), gas.get());
    struct Case {
        tvx_ProjectileModelType* type;
        vec3 velocity;
        bool leavesArea;
    } cases[] = {{bouncer, {0, 0, 0}, true}, {bouncer, {0, 0, 1}, false}, {dud, {0, 0, 0}, false}};
    for (const Case& c : cases) {
        // Each case counts the areas in the scene, so those of the case before must go first.
        scene->clearDamage();
        tvx_ProjectileController* p = launch(c.type, vec3{-1000, 0, 0}, c.velocity);
        ASSERT_NE(p, nullptr);
        step(p);
        ASSERT_TRUE(ended(p));
        ASSERT_EQ(scene->damageVolumes().size(), c.leavesArea ? 1u : 0u) << c.type->name();
        if (c.leavesArea) {
            auto* area = static_cast<tvx_DamageVolume*>(scene->damageVolumes()[0].get());
            EXPECT_NEAR(area->frame.q.x, tvx_ProjectileController::kRestOrientation.x, 1e-6);
            EXPECT_NEAR(area->frame.q.w, tvx_ProjectileController::kRestOrientation.w, 1e-6);
            // A quaternion holds the sine of half the angle, and for a quarter turn that is sin 45
            // degrees, about 0.7071. The sign is dropped here because the comparison with
            // kRestOrientation has already covered it.
            EXPECT_NEAR(std::fabs(area->frame.q.x), 0.7071068f, 1e-5) << "a quarter turn about x";
        }
    }
}

TEST_F(Projectiles, TheQuarterTurnTakesYToMinusZAndZToY) {
    mat3 m;
    tvx_ProjectileController::kRestOrientation.toMatrix(m);
    // Columns are the images of the axes.
    EXPECT_NEAR(m.m[1], 0.0f, 1e-6);
    EXPECT_NEAR(m.m[4], 0.0f, 1e-6);
    // The matrix lies row by row, so entries 1, 4 and 7 form the second column, the image of y:
    // (0, 0, -1).
    EXPECT_NEAR(m.m[7], -1.0f, 1e-6);
    // Entry 5 is the middle of the third column: z turns to +y.
    EXPECT_NEAR(m.m[5], 1.0f, 1e-6);
}

// The shooter's multiplier scales the health damage alone: 12 times 1.5 gives 18, while the
// stamina damage stays at 3 and the push is worked out from the plain 12.
TEST_F(Projectiles, ADirectHitDamagesReportsAndPushesAndItsAreaCreditsTheShooter) {
    auto fire = u_RefPtr<tvx_DamageVolumeType>::adopt(new tvx_DamageVolumeType("fire", scene));
    scene->addDamageVolumeType(fire.get());
    tvx_ProjectileModelType* dart = projectileType(std::string(kSmallBox) +
        "projectile_impact_damage = 12\nprojectile_impact_stamina = 3\nplayer_damage_volume = \"fire\"\n");
    // The dart's front starts at x = -598 and the near face is at -510, so at 20 units a step it
    // touches within the fifth step.
    const float box[6] = {-510, -10, -10, -490, 10, 10};
    Target* victim = standing(box);
    player(victim);
    combat_doubles::Player* shooter = player();
    // Set before the launch, because the projectile already carries the multiplier as its
    // healthScale when launch returns.
    shooter->offensiveHealth = 1.5f;
    tvx_ProjectileController* p = launch(dart, vec3{-600, 0, 0}, vec3{400, 0, 0}, shooter);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->healthScale, 1.5f);
    for (int i = 0; i < 20 && !ended(p); ++i) step(p);
    EXPECT_TRUE(ended(p));
    ASSERT_EQ(victim->hits.size(), 1u);
    EXPECT_FLOAT_EQ(victim->hits[0].amounts[0], 18.0f);
    EXPECT_FLOAT_EQ(victim->hits[0].amounts[1], 3.0f);
    EXPECT_EQ(victim->hits[0].attacker, shooter->controller);
    EXPECT_EQ(victim->hits[0].typeMask, 0xFFFFFFFFu);
    ASSERT_EQ(victim->hitReports.size(), 1u);
    EXPECT_FLOAT_EQ(victim->hitReports[0], 18.0f);
    ASSERT_EQ(victim->pushes.size(), 1u);
    EXPECT_NEAR(victim->pushes[0].x, 36.0f, 1e-3) << "three times the unscaled damage, along the flight";
    // Without a player impact explosion the hit expires it, and the area it
    // leaves still credits the shooter.
    ASSERT_EQ(scene->damageVolumes().size(), 1u);
    // The area names the shooting player itself as attacker, whereas the direct hit above names
    // that player's controller.
    EXPECT_EQ(static_cast<tvx_DamageVolume*>(scene->damageVolumes()[0].get())->attacker.get(), shooter);
}

// Pellets belong to one shot when they share a shooter and a creationFrame; such pellets ignore
// each other. The two fly head on from 40 units apart, each moving 20 a step, so they meet in the
// first step.
TEST_F(Projectiles, PelletsOfOneShotPassEachOtherAndOthersHit) {
    tvx_ProjectileModelType* pellet = projectileType(std::string(kSmallBox) + "hit_points = 5\n", "pellet");
    combat_doubles::Player* shooter = player();
    for (bool sameShot : {true, false}) {
        tvx_ProjectileController* a = launch(pellet, vec3{-600, 100, 0}, vec3{400, 0, 0}, shooter);
        tvx_ProjectileController* b = launch(pellet, vec3{-560, 100, 0}, vec3{-400, 0, 0}, shooter);
        ASSERT_TRUE(a && b);
        // Both were launched in the same frame, so moving one frame number on is enough to make
        // them two shots.
        if (!sameShot) b->creationFrame = a->creationFrame + 1;
        step({a, b}, 4);
        // Of two shots the one whose step finds the touch hits the other.
        EXPECT_EQ(ended(a) || ended(b), !sameShot) << (sameShot ? "one shot" : "two shots");
        // Survivors are removed, so that the next pair, launched from the same points, meets only
        // each other.
        if (!ended(a)) a->destroy();
        if (!ended(b)) b->destroy();
    }
}

TEST_F(Projectiles, ForItsFirstHalfSecondAProjectilePassesItsShooter) {
    tvx_ProjectileModelType* slow = projectileType(std::string(kSmallBox) + "projectile_impact_damage = 5\n", "slow");
    const float box[6] = {-520, -20, -20, -480, 20, 20};
    Target* body = standing(box);
    combat_doubles::Player* shooter = player(body);
    // The projectile knows its shooter's body by the model, so the player must own the very model
    // the target stands with.
    shooter->model = body->getModel();
    // It starts at the middle of the box and moves 4 units a second. After 14 steps it has gone
    // 2.8 units and is still inside, so only the end of the launch can change whether the touch
    // counts.
    tvx_ProjectileController* p = launch(slow, vec3{-500, 0, 0}, vec3{4, 0, 0}, shooter);
    ASSERT_NE(p, nullptr);
    // The step that begins past 0.5 s (the twelfth) ends the launch once
    // its own touches are past.
    step(p, 12);
    EXPECT_FALSE(ended(p));
    EXPECT_TRUE(body->hits.empty());
    EXPECT_FALSE(p->launching);
    step(p, 2);
    EXPECT_TRUE(ended(p));
    EXPECT_EQ(body->hits.size(), 1u);
}

TEST_F(Projectiles, ASurfaceThatAbsorbsProjectilesTakesTheHitButNothingGoesOff) {
    explosion("health = 10\nradius = 500\n", "blast");
    tvx_ProjectileModelType* rocket = projectileType(std::string(kSmallBox) +
        "projectile_impact_damage = 7\nworld_impact_explosion = \"blast\"\n");
    const float far[6] = {-900, -10, -10, -880, 10, 10};
    Target* bystander = targetIn(far);
    // Its material lies on face 0 only and the other faces have none, so the face written into the
    // impact record decides whether the wall absorbs.
    struct Absorbing : Target {
        qx_CollisionMat* getBoundMaterial(const qx_ModelBound*, int32_t face) override {
            return face == 0 ? &material : nullptr;
        }
        qx_CollisionMat material{"soft", nullptr};
    };
    for (bool absorbs : {true, false}) {
        targets.push_back(u_RefPtr<Target>::adopt(new Absorbing));
        auto* wall = static_cast<Absorbing*>(targets.back().get());
        v_GODValue one;
        one.number = 1.0f;
        wall->material.setProperty("absorb_projectiles", &one, kGodNumber);
        const float box[6] = {-810, -10, -10, -790, 10, 10};
        bodies.push_back(std::make_unique<combat_doubles::Body>(scene->collisionSystem(), wall, box, 1));
        tvx_ProjectileController* p = launch(rocket, vec3{-850, 0, 0}, vec3{0, 0, 0});
        ASSERT_NE(p, nullptr);
        // The impact is built by hand and passed straight to handleImpact, because a real touch
        // would not let the test choose the face. The rocket itself stands still.
        tvx_ProjectileController::ImpactRecord record;
        record.touched = u_RefPtr<qx_BoundedController>(wall);
        record.ray.bound = bodies.back()->bound;
        record.face = absorbs ? 0 : 1;
        // The point lies one unit in front of the wall's near face at x = -810, and the bystander,
        // some 70 units away, is well within the blast's radius of 500.
        record.ray.hit.point[0] = -811;
        // The bystander serves both rounds, so its hits from the round before are dropped.
        bystander->hits.clear();
        p->handleImpact(record);
        EXPECT_TRUE(ended(p));
        ASSERT_EQ(wall->hits.size(), 1u) << "the direct damage is dealt either way";
        EXPECT_FLOAT_EQ(wall->hits[0].amounts[0], 7.0f);
        EXPECT_EQ(bystander->hits.size(), absorbs ? 0u : 1u);
    }
}

TEST_F(Projectiles, OnlyNegativeHitPointsShortenTheLifetime) {
    tvx_ProjectileModelType* tough = projectileType("hit_points = 10\nexplosion_delay = 0.25\nexpire_time = 5\n", "tough");
    tvx_ProjectileModelType* soft = projectileType("expire_time = 5\n", "soft");
    struct Case {
        tvx_ProjectileModelType* type;
        float damage;
        double lifetime;
    } cases[] = {{tough, 10.0f, 5.0}, {tough, 10.5f, double(0.25f)}, {soft, 1000.0f, 5.0}};
    for (const Case& c : cases) {
        tvx_ProjectileController* p = launch(c.type, vec3{-1000, 0, 0}, vec3{0, 0, 0});
        ASSERT_NE(p, nullptr);
        DamageRecord hit;
        hit.amounts[0] = c.damage;
        p->takeDamage(&hit);
        EXPECT_DOUBLE_EQ(p->lifetime, c.lifetime) << c.type->name() << " " << c.damage;
    }
}

TEST_F(Projectiles, KillingItLeavesItsAreaAtOnceAndEndsItAfterTheDelay) {
    auto gas = u_RefPtr<tvx_DamageVolumeType>::adopt(new tvx_DamageVolumeType("gas", scene));
    scene->addDamageVolumeType(gas.get());
    tvx_ProjectileModelType* mine = projectileType(
        "damage_volume = \"gas\"\nexplosion_delay = 0.1\nremote_detonation = 1\n", "mine");
    combat_doubles::Player* shooter = player();
    tvx_ProjectileController* p = launch(mine, vec3{-1000, 0, 0}, vec3{0, 0, 0}, shooter);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isRemoteDetonation());
    p->kill(nullptr);
    // No step has been taken yet, so the area comes from the kill itself and not from the expiry
    // that follows.
    ASSERT_EQ(scene->damageVolumes().size(), 1u);
    EXPECT_EQ(static_cast<tvx_DamageVolume*>(scene->damageVolumes()[0].get())->attacker.get(), shooter);
    // The type keeps the delay as a float, so the expected value is 0.1f widened to double, which
    // is not equal to 0.1.
    EXPECT_DOUBLE_EQ(p->lifetime, double(0.1f));
    // Three steps are 0.15 s, past the delay of 0.1.
    step(p, 3);
    EXPECT_TRUE(ended(p));
}

TEST_F(Projectiles, ASavedRecordMidFlightKeepsItsAgeAndStateAndACutOneBuildsNothing) {
    tvx_ProjectileModelType* grenade =
        projectileType(std::string(kSmallBox) + "bounciness = 0.25\nhit_points = 8\nexpire_time = 3\n", "grenade");
    // The source is held only weakly by the projectile, so this reference must last until the
    // record has been written and read back.
    auto launcher = u_RefPtr<combat_doubles::Player>::adopt(new combat_doubles::Player);
    combat_doubles::Player* shooter = player();
    shooter->offensiveHealth = 2.0f;
    tvx_ProjectileController* p = launch(grenade, vec3{-1000, 0, 0}, vec3{0, 0, 10}, shooter);
    ASSERT_NE(p, nullptr);
    p->source = u_WeakPtr<wire_Object>(launcher.get());
    step(p, 3);
    // 300 does not fit in one byte, so a record that kept the count in a byte would fail the
    // comparison below.
    p->bounceCount = 300;
    const ObjectRecord record = recordOf(p, true);
    ASSERT_TRUE(record.whole);
    ASSERT_TRUE(record.slotsFilled);
    tvx_ObjectFactory factory;
    u_RefPtr<wire_Object> made = remake(factory, tvx_ProjectileController::kClassId, record, true);
    auto* back = dynamic_cast<tvx_ProjectileController*>(made.get());
    ASSERT_NE(back, nullptr);
    EXPECT_DOUBLE_EQ(back->age, p->age);
    EXPECT_DOUBLE_EQ(back->lifetime, 3.0);
    EXPECT_FLOAT_EQ(back->bounciness, 0.25f);
    EXPECT_FLOAT_EQ(back->hitPoints, 8.0f);
    EXPECT_FLOAT_EQ(back->healthScale, 2.0f);
    EXPECT_EQ(back->bounceCount, 300);
    EXPECT_EQ(back->launching, p->launching);
    EXPECT_EQ(back->source.get(), launcher.get());
    back->destroy();
    // Cut to n bytes, from an empty record upward, the record must give no object at all rather
    // than a partly filled one.
    for (size_t n = 0; n + 1 < record.bytes.size(); ++n)
        EXPECT_FALSE(remake(factory, tvx_ProjectileController::kClassId, record, n, true)) << n;
}

TEST_F(Projectiles, ATypesRecordsCarryItsFieldsAndItsFlightAnimation) {
    tvx_ProjectileModelType* t = projectileType(
        "projectile_impact_damage = 30\nimpact_damage_type = \"fire\"\nmax_bounce = 4\nflight_anim = \"spin\"\n"
        "world_impact_result = \"bounce\"\nplayer_impact_result = \"ignore\"\ncontinuous_explosion_period = 0.25\n"
        "remote_detonation = 1\norient_effect_to_model = 1\nimpact_notify = 0\n",
        "spinner");
    tvx_ObjectFactory factory;
    // The saved record carries all the fields checked here. The one for a peer carries flightAnim,
    // but leaves impactDamage and worldImpactResult at their defaults although the type has 30 and
    // bounce.
    for (bool fromSave : {true, false}) {
        const ObjectRecord record = recordOf(t, fromSave);
        ASSERT_TRUE(record.whole) << fromSave;
        u_RefPtr<wire_Object> made = remake(factory, tvx_ProjectileModelType::kClassId, record, fromSave);
        auto* back = dynamic_cast<tvx_ProjectileModelType*>(made.get());
        ASSERT_NE(back, nullptr) << fromSave;
        EXPECT_EQ(back->flightAnim, "spin") << "a client plays it";
        if (fromSave) {
            EXPECT_EQ(back->impactDamage, 30);
            // Compared with the original's mask, since the bits depend on how the damage type's
            // name is looked up.
            EXPECT_EQ(back->impactDamageTypeMask, t->impactDamageTypeMask);
            EXPECT_EQ(back->maxBounce, 4);
            EXPECT_EQ(back->worldImpactResult, kImpactBounce);
            EXPECT_EQ(back->playerImpactResult, kImpactIgnore);
            EXPECT_FLOAT_EQ(back->continuousExplosionPeriod, 0.25f);
            EXPECT_TRUE(back->remoteDetonation);
            EXPECT_TRUE(back->orientEffectToModel);
            EXPECT_FALSE(back->impactNotify);
        } else {
            // A peer gets the defaults of the projectile's own fields.
            EXPECT_EQ(back->impactDamage, 0);
            EXPECT_EQ(back->worldImpactResult, kImpactDetonate);
        }
        back->destroy();
        for (size_t n = 0; n + 1 < record.bytes.size(); ++n)
            EXPECT_FALSE(remake(factory, tvx_ProjectileModelType::kClassId, record, n, fromSave)) << n;
    }
}

TEST_F(Projectiles, ASaveAndLoadMidFlightKeepsItsAgeAndItsShooter) {
    // Makes the test's scratch folder the working folder, so flight.sav is written and read there.
    InFolder in(packs.scratch.path());
    tvx_ProjectileModelType* rocket = projectileType(std::string(kSmallBox) + "expire_time = 9\n");
    auto shooter = u_RefPtr<tvx_Player>::adopt(new tvx_Player(nullptr, true));
    game->giveObject(u_RefPtr<wire_Object>(shooter.get()));
    tvx_ProjectileController* p = launch(rocket, vec3{-1000, 0, 0}, vec3{0, 100, 0}, shooter.get());
    ASSERT_NE(p, nullptr);
    // The type, the model and the projectile are given to the game as the shooter was, so that the
    // save covers them all and the references between them can be restored.
    game->giveObject(u_RefPtr<wire_Object>(rocket));
    game->giveObject(u_RefPtr<wire_Object>(p->getModel()));
    game->giveObject(u_RefPtr<wire_Object>(p));
    step(p, 3);
    // Copied now, because p is destroyed before the comparison after the load.
    const double age = p->age;
    ASSERT_GT(age, 0.1);
    ASSERT_TRUE(game->saveGame("flight.sav"));
    // The flight ends here; the save brings it back into the same game.
    for (auto& f : flying) f->destroy();
    for (auto& m : models) m->destroy();
    // The fixture's own references go too, so that nothing of the old flight is kept alive and
    // TearDown does not meet these objects again.
    flying.clear();
    models.clear();
    for (auto& t : types) t->destroy();
    types.clear();
    shooter->destroy();
    shooter.reset();
    // The world takes in the pending changes and then removes the dead objects before the load, so
    // that the searches below find only what the save brought back.
    wire_World_commitAddDel(game->world());
    wire_World_delDeadObjects(game->world());
    combat_level::LevelGame* loaded = game.get();
    ASSERT_TRUE(loaded->loadGame("flight.sav"));
    const auto flights = loaded->objectsOf<tvx_ProjectileController>();
    ASSERT_EQ(flights.size(), 1u);
    tvx_ProjectileController* back = flights[0];
    EXPECT_DOUBLE_EQ(back->age, age);
    EXPECT_DOUBLE_EQ(back->lifetime, 9.0);
    ASSERT_FALSE(back->shooter.isDead());
    EXPECT_NE(dynamic_cast<tvx_Player*>(back->shooter.get()), nullptr);
    // The projectile's shooter must be the very player that was loaded, not merely an object of
    // the same class.
    EXPECT_EQ(back->shooter.get(), loaded->objectsOf<tvx_Player>().front());
    ASSERT_NE(back->liveType(), nullptr);
    EXPECT_EQ(back->liveType()->name(), "rocket");
    // Back in the level, it flies on with a bound of its own.
    time = back->targetStepTime();
    // The motion restarts from the projectile's own step time, so the next step covers a twentieth
    // of a second from where the saved flight left off.
    back->getModel()->state()->resetMotionAt(time);
    step(back);
    EXPECT_NE(back->bound(), nullptr);
    EXPECT_GT(back->age, age);
    // The loaded objects are in none of the fixture's vectors, so TearDown would not destroy them.
    for (wire_Object* o : loaded->objectsOf<wire_Object>())
        if (dynamic_cast<tvx_ProjectileController*>(o) || dynamic_cast<tvx_Player*>(o) ||
            dynamic_cast<tvx_PrivatePlayer*>(o))
            o->destroy();
}

}  // namespace
