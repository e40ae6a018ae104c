// Firing on the server: a client's counted shots fired no faster than the
// fire period and the ammunition allow, rays that hurt the player they
// meet and stop at walls, shots from an eye the server cannot believe
// starting from its own, frozen shooters, the fire rate of power-ups, the
// detonator of a primary mode and a secondary one's timed detonation, and
// the zoomed field of view.
#include <gtest/gtest.h>

#include <cmath>

#include "tvx/combat/tvx_projectile_controller.h"
#include "tvx/combat/tvx_projectile_type.h"
#include "tvx/framework/api_clock.h"
#include "tvx/players/tests/fire_world.h"

namespace {

struct Firing : FireWorld {
    void SetUp() override {
        FireWorld::SetUp();
        ASSERT_TRUE(ok);
        gun = weapon("Gun", "zoom_mag = 4 @Mode \"Primary\" { weapon_type = \"ray\" fire_period = 0.2"
                            " weapon_ray_damage = 10 weapon_ammo_index = 0 weapon_ray_length = 2000 }"
                            "@Mode \"Secondary\" { weapon_type = \"detonator\" fire_period = 0.2 }");
        blaster = weapon("Blaster", "@Mode \"Primary\" { weapon_type = \"detonator\" weapon_ray_damage = 7 }");
        type = playerType("Trooper", "weapon_slot = \"0,Gun\" weapon_slot = \"1,Blaster\" max_ammo_count = \"0,250\"");
        // The shooter faces +y, the target 300 further on.
        shooter = spawn(type, vec3{-500, -500, 0});
        target = spawn(type, vec3{-500, -200, 0});
        arm(shooter, 0);
    }
    void arm(Rig& r, int32_t slot, int32_t ammo = 100) {
        r.pp->setAmmo(0, ammo, false);
        r.pp->giveWeapon(slot, true);
        r.pp->selectWeapon(slot);
        r.controller->setViewYaw(0);
        r.controller->setViewPitch(0);
        r.controller->updateEyeState();
    }
    tvx_WeaponModelType *gun = nullptr, *blaster = nullptr;
    tvx_PlayerModelType* type = nullptr;
    Rig shooter, target;
};

}  // namespace

TEST_F(Firing, ARayHurtsThePlayerItMeetsAndSpendsAmmunition) {
    shooter.controller->fire(0);
    EXPECT_FLOAT_EQ(target.controller->getHealth(), 90);
    EXPECT_EQ(shooter.pp->getAmmo(0), 99);
    EXPECT_EQ(target.player->lastAttacker.get(), shooter.player);
    // Behind the wall (x 50 to 60, open for y 20 to 40) nobody is hit.
    Rig beyond = spawn(type, vec3{200, -500, 0});
    shooter.controller->setViewYaw(float(3 * M_PI / 2));
    shooter.controller->updateEyeState();
    shooter.controller->fire(0);
    EXPECT_FLOAT_EQ(beyond.controller->getHealth(), 100);
    EXPECT_EQ(shooter.pp->getAmmo(0), 98);
}

TEST_F(Firing, CountedShotsAreFiredNoFasterThanThePeriodAndTheAmmunitionAllow) {
    tvx_PlayerControllerVersion* v = shooter.controller->state();
    // Five shots reported at once, 100 ms frames of a 200 ms period.
    shooter.controller->requestedFireCount[0] = uint8_t(v->fireCount0 + 5);
    shooter.controller->catchUpRemoteFire(0.1f);
    EXPECT_EQ(v->fireCount0, 1);
    EXPECT_FLOAT_EQ(target.controller->getHealth(), 90);
    for (int i = 0; i < 10; ++i) shooter.controller->catchUpRemoteFire(0.1f);
    EXPECT_EQ(v->fireCount0, 5);
    EXPECT_FLOAT_EQ(target.controller->getHealth(), 50);
    // A counter that jumps by 255 fires what the ammunition covers.
    shooter.pp->setAmmo(0, 2, false);
    shooter.controller->requestedFireCount[0] = uint8_t(v->fireCount0 + 255);
    for (int i = 0; i < 20; ++i) shooter.controller->catchUpRemoteFire(1.0f);
    EXPECT_EQ(v->fireCount0, 7);
    EXPECT_EQ(shooter.controller->requestedFireCount[0], v->fireCount0);
    EXPECT_FLOAT_EQ(target.controller->getHealth(), 30);
}

TEST_F(Firing, AFrozenShooterFiresNothing) {
    shooter.controller->setPausedFlag(true);
    shooter.controller->fire(0);
    EXPECT_FLOAT_EQ(target.controller->getHealth(), 100);
    EXPECT_EQ(shooter.pp->getAmmo(0), 100);
}

TEST_F(Firing, AnEyeFarFromTheServersOwnIsNotBelieved) {
    vec3 eye;
    float yaw = 0, pitch = 0;
    // A local controller's recorded eye is its own.
    shooter.controller->state()->queue.eyePosition = vec3{-500, -500, 50};
    shooter.controller->serverShotOrigin(eye, yaw, pitch);
    EXPECT_EQ(eye, (vec3{-500, -500, 50}));
    // A shot from behind the wall starts at the eye.
    vec3 launch{100, -500, 0};
    EXPECT_FALSE(shooter.controller->launchPointClear(vec3{-500, -500, 0}, launch));
    EXPECT_EQ(launch, (vec3{-500, -500, 0}));
    launch = vec3{-480, -500, 0};
    EXPECT_TRUE(shooter.controller->launchPointClear(vec3{-500, -500, 0}, launch));
    EXPECT_EQ(launch, (vec3{-480, -500, 0}));
}

TEST_F(Firing, APrimaryDetonatorFiresRays) {
    arm(shooter, 1);
    EXPECT_EQ(blaster->getFireMode(0)->weapon_type, tvx_fireMode::kRay);
    blaster->getFireMode(0)->weapon_type = tvx_fireMode::kDetonator;
    shooter.controller->fire(0);
    EXPECT_FLOAT_EQ(target.controller->getHealth(), 93);
}

TEST_F(Firing, TheZoomedFieldOfViewOfTheMagnification) {
    struct Case {
        int32_t magnification;
        float fov;
    };
    for (const Case& c : {Case{100, 0.0f}, Case{400, 22.5f}, Case{50, 0.0f}, Case{200, 45.0f}}) {
        SCOPED_TRACE(c.magnification);
        gun->zoom_mag = c.magnification;
        EXPECT_FLOAT_EQ(shooter.controller->getZoomFov(), c.fov);
    }
    shooter.pp->selectWeapon(-1);
    EXPECT_FLOAT_EQ(shooter.controller->getZoomFov(), 30.0f);
}

TEST_F(Firing, APowerUpsFireRateShortensThePeriod) {
    tvx_PlayerControllerVersion* v = shooter.controller->state();
    shooter.player->fireRateMul = 2.0f;
    shooter.controller->requestedFireCount[0] = uint8_t(v->fireCount0 + 10);
    for (int i = 0; i < 10; ++i) shooter.controller->catchUpRemoteFire(0.1f);
    // A 0.1 s period: one a frame.
    EXPECT_EQ(v->fireCount0, 10);
    // A rate that is no number, or none, leaves the period as it is.
    for (float rate : {0.0f, -1.0f, std::nanf("")}) {
        shooter.player->fireRateMul = rate;
        EXPECT_FLOAT_EQ(shooter.controller->firePeriod(*gun->getFireMode(0), 200), 0.2f);
    }
}

TEST_F(Firing, ADetonatorSetsOffTheShootersRocketsAfterItsTimeUnlessAborted) {
    describe<tvx_ProjectileModelType>("rocket", "gravity = 0 remote_detonation = 1 expire_time = 60"
                                                " bbox_min_x = -2 bbox_max_x = 2 bbox_min_y = -2 bbox_max_y = 2"
                                                " bbox_min_z = -2 bbox_max_z = 2");
    auto* launcher = weapon("Launcher", "detonation_time = 0.5 @Mode \"Primary\" { weapon_type = \"projectile\""
                                        " weapon_projectile = \"rocket\" weapon_projectile_velocity = 1 }"
                                        "@Mode \"Secondary\" { weapon_type = \"detonator\" }");
    auto* bomber = playerType("Bomber", "weapon_slot = \"0,Launcher\"");
    Rig r = spawn(bomber, vec3{-800, -800, 0});
    r.pp->giveWeapon(0, true);
    r.pp->selectWeapon(0);
    r.controller->updateEyeState();
    r.controller->fire(0);
    wire_World_commitAddDel(game->world());
    auto rockets = r.controller->ownDetonatable();
    ASSERT_EQ(rockets.size(), 1u);
    r.controller->fire(1);
    EXPECT_FLOAT_EQ(r.controller->detonationTimer, 0.5f);
    r.controller->catchUpRemoteFire(0.3f);
    EXPECT_GT(rockets[0]->lifetime, 30.0);
    r.controller->catchUpRemoteFire(0.3f);
    EXPECT_EQ(r.controller->detonationTimer, 0.0f);
    EXPECT_LT(rockets[0]->lifetime, 30.0);
    // Aborted: the next rocket flies on.
    r.controller->fire(0);
    wire_World_commitAddDel(game->world());
    rockets = r.controller->ownDetonatable();
    ASSERT_FALSE(rockets.empty());
    r.controller->fire(1);
    ASSERT_NE(r.controller->detonationTimer, 0.0f);
    r.controller->abortDetonationOnDeath();
    EXPECT_EQ(r.controller->detonationTimer, 0.0f);
    r.controller->catchUpRemoteFire(1.0f);
    EXPECT_GT(rockets.back()->lifetime, 30.0);
    for (tvx_ProjectileController* p : game->objectsOf<tvx_ProjectileController>()) {
        if (qx_Model* m = p->getModel()) m->destroy();
        p->destroy();
    }
    (void)launcher;
}

// A player's type needs no hit points or blood effect to be hurt: its
// health takes the hit, from a rocket as from a ray.
TEST_F(Firing, ARocketHurtsThePlayerItMeets) {
    describe<tvx_ProjectileModelType>("rocket", "gravity = 0 projectile_impact_damage = 25 expire_time = 5"
                                                " bbox_min_x = -2 bbox_max_x = 2 bbox_min_y = -2 bbox_max_y = 2"
                                                " bbox_min_z = -2 bbox_max_z = 2");
    weapon("Launcher", "@Mode \"Primary\" { weapon_type = \"projectile\" weapon_projectile = \"rocket\""
                       " weapon_projectile_velocity = 600 weapon_ammo_index = 1 }");
    auto* bomber = playerType("Bomber", "weapon_slot = \"0,Launcher\" max_ammo_count = \"1,100\"");
    ASSERT_EQ(bomber->hitPoints, -1.0f);
    Rig r = spawn(bomber, vec3{-800, -800, 0});
    Rig aimedAt = spawn(bomber, vec3{-800, -500, 0});
    r.pp->setAmmo(1, 5, false);
    r.pp->giveWeapon(0, true);
    r.pp->selectWeapon(0);
    r.controller->updateEyeState();
    r.controller->fire(0);
    EXPECT_EQ(r.pp->getAmmo(1), 4);
    wire_World_commitAddDel(game->world());
    std::vector<tvx_ProjectileController*> flying = game->objectsOf<tvx_ProjectileController>();
    ASSERT_EQ(flying.size(), 1u);
    u_RefPtr<tvx_ProjectileController> rocket(flying[0]);
    // Twentieths of a second, as the world's frames move it: 300 units take
    // half a second.
    u_Time time = gameClock().sample();
    for (int i = 0; i < 20 && !rocket->isDead() && !wire_Object_isDestroyed_const(rocket->object()); ++i) {
        time += u_Time(gameClock().ticksPerSecond / 20);
        qx_Model* m = rocket->getModel();
        if (!m) break;
        rocket->ageTo(time);
        m->state()->ageTo(time);
        rocket->updateMotion();
    }
    EXPECT_TRUE(rocket->isDead() || wire_Object_isDestroyed_const(rocket->object())) << "it ends on the player";
    EXPECT_FLOAT_EQ(aimedAt.controller->getHealth(), 75);
    EXPECT_EQ(aimedAt.player->lastAttacker.get(), r.player);
}
