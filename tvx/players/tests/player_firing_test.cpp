// Firing on the server: a client's counted shots fired no faster than the
// fire period and the ammunition allow, rays that hurt the player they
// meet and stop at walls, shots from an eye the server cannot believe
// starting from its own, frozen shooters, the detonator of a primary mode
// and the zoomed field of view.
#include <gtest/gtest.h>

#include <cmath>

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
