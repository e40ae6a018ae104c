// The owner's trigger machine of a fire mode: a held automatic trigger
// fires once a period, an empty magazine that reloads itself, a charged
// shot that goes once its delay has passed, a shot on release only after
// the least charge, an empty weapon that clicks and switches to another,
// and the zoom of a weapon's magnification.
#include <gtest/gtest.h>

#include "tvx/players/tests/console_armoury.h"

namespace {

struct Triggers : ConsoleArmoury {
    // Steps of dt with the primary trigger held or not.
    void hold(bool down, int steps, float dt = 0.1f) {
        press(kActionFire1, down);
        for (int i = 0; i < steps; ++i) c->updateFireModes(dt);
    }
    void ready(int32_t slot, int32_t ammo) {
        pp->setAmmo(0, ammo, false);
        own({slot});
        pp->selectWeapon(slot);
        c->switchTimer = 0.0f;
    }
    tvx_PlayerControllerVersion& v() { return *c->state(); }
};

constexpr const char* kAuto =
    "@Mode \"Primary\" { weapon_type = \"ray\" fire_period = 0.2 weapon_ammo_index = 0 weapon_auto_fire = 1 }";
constexpr const char* kMagazine =
    "@Mode \"Primary\" { weapon_type = \"ray\" fire_period = 0.1 weapon_ammo_index = 0 ammo_count = 2"
    " auto_reload = 1 weapon_reload_time = 0.5 }";
constexpr const char* kCharged =
    "@Mode \"Primary\" { weapon_type = \"ray\" fire_period = 0.1 weapon_auto_fire = 0 delayed_fire = 1"
    " weapon_fire_delay = 0.25 }";
constexpr const char* kOnRelease =
    "@Mode \"Primary\" { weapon_type = \"ray\" fire_period = 0.1 weapon_auto_fire = 0 delayed_fire = 1"
    " fire_on_release = 1 min_chargeup_time = 0.25 }";

}  // namespace

TEST_F(Triggers, AHeldAutomaticTriggerFiresOnceAPeriodAndASingleShotOnlyOnAPress) {
    make(false, {kAuto, "@Mode \"Primary\" { weapon_type = \"ray\" fire_period = 0.1 weapon_auto_fire = 0 }"});
    ready(0, 50);
    hold(true, 10);
    // The first at once (the period is due after a switch), then one every
    // 0.2 s of the 1 s held.
    EXPECT_EQ(v().fireCount0, 6);
    EXPECT_EQ(v().triggerCount0, 1);
    EXPECT_EQ(v().fireHeld0, 3);
    hold(false, 1);
    EXPECT_EQ(v().fireHeld0, 0);
    ready(1, 50);
    hold(true, 10);
    EXPECT_EQ(v().fireCount0, 7);
    // A client only counts its shots: the ammunition is the server's.
    EXPECT_EQ(pp->getAmmo(0), 50);
}

TEST_F(Triggers, AnEmptyMagazineReloadsItselfOnTheServer) {
    make(true, {kMagazine});
    ready(0, 10);
    ASSERT_EQ(pp->magazineRounds(0, 0), 2);
    // An automatic mode empties its magazine within the period's time.
    hold(true, 1);
    EXPECT_EQ(v().fireCount0, 2);
    EXPECT_EQ(pp->getAmmo(0), 8);
    EXPECT_EQ(pp->magazineRounds(0, 0), 0);
    hold(true, 1);
    EXPECT_EQ(v().reloadCount0, 1);
    EXPECT_EQ(pp->magazineRounds(0, 0), 2);
    EXPECT_FLOAT_EQ(c->reloadTimer, 0.5f);
    // Nothing fires, clicks or selects while it reloads.
    hold(true, 3);
    EXPECT_EQ(v().fireCount0, 2);
    EXPECT_EQ(v().emptyClickCount0, 0);
}

TEST_F(Triggers, AChargedShotGoesOnceItsDelayHasPassed) {
    make(false, {kCharged});
    ready(0, 0);
    hold(true, 2);
    EXPECT_EQ(v().preFireCount0, 1);
    EXPECT_EQ(v().fireCount0, 0);
    hold(true, 2);
    EXPECT_EQ(v().fireCount0, 1);
    // The charge ends with the shot; the next starts while held.
    EXPECT_EQ(v().preFireCount0, 1);
    hold(true, 1);
    EXPECT_EQ(v().preFireCount0, 2);
    // A charge goes on after the trigger is let go.
    hold(false, 3);
    EXPECT_EQ(v().fireCount0, 2);
}

TEST_F(Triggers, AShotOnReleaseNeedsTheLeastCharge) {
    make(false, {kOnRelease});
    ready(0, 0);
    hold(true, 2);
    hold(false, 1);
    EXPECT_EQ(v().fireCount0, 0);
    hold(true, 4);
    EXPECT_EQ(v().fireCount0, 0);
    hold(false, 1);
    EXPECT_EQ(v().fireCount0, 1);
}

TEST_F(Triggers, AnEmptyWeaponClicksThenSwitchesToAnotherThatCanFire) {
    make(true, {kAuto, kAuto, "@Mode \"Primary\" { weapon_type = \"ray\" fire_period = 0.1 }"});
    own({0, 2});
    pp->setAmmo(0, 0, false);
    pp->selectWeapon(0);
    c->switchTimer = 0.0f;
    game->settings().autochange = false;
    hold(true, 1);
    EXPECT_EQ(v().emptyClickCount0, 1);
    EXPECT_EQ(v().fireHeld0, 1);
    hold(false, 1);
    EXPECT_EQ(selected(), 0);
    // With automatic changes the first fresh press after a selection only
    // clicks; the next one switches.
    game->settings().autochange = true;
    hold(true, 1);
    EXPECT_EQ(v().emptyClickCount0, 2);
    EXPECT_EQ(selected(), 0);
    hold(false, 1);
    hold(true, 1);
    EXPECT_EQ(selected(), 2);
}

TEST_F(Triggers, TheZoomOfAWeaponsMagnification) {
    make(true, {"zoom_mag = 4 @Mode \"Primary\" { weapon_type = \"ray\" }",
                 "zoom_mag = 1 @Mode \"Primary\" { weapon_type = \"ray\" }"});
    ready(0, 0);
    EXPECT_FLOAT_EQ(c->getZoomFov(), 22.5f);
    own({1});
    c->switchTimer = 0.0f;
    ASSERT_TRUE(c->selectWeaponSlot(1, true, -1));
    EXPECT_FLOAT_EQ(c->getZoomFov(), 0.0f);
    weapons[1]->zoom_mag = 50;
    EXPECT_FLOAT_EQ(c->getZoomFov(), 0.0f);
    weapons[1]->zoom_mag = 200;
    EXPECT_FLOAT_EQ(c->getZoomFov(), 45.0f);
    pp->selectWeapon(-1);
    EXPECT_FLOAT_EQ(c->getZoomFov(), 30.0f);
}
