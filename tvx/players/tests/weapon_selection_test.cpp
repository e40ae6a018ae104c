// Which slot a player's controller selects: the weapon keys (none while a
// reload runs, nothing for the slot already held), the next and previous
// weapon round the owned slots, automatic switches after a pickup only to
// a higher slot, and the other usable weapon, higher slots first.
#include <gtest/gtest.h>

#include "tvx/players/tests/console_armoury.h"

namespace {

struct Selection : ConsoleArmoury {
    void SetUp() override {
        // On the server, where a selection is the private player's.
        make(true, std::vector<std::string>(12, "@Mode \"Primary\" { weapon_type = \"ray\" weapon_ammo_index = 0 }"));
        pp->setAmmo(0, 50, false);
    }
};

}  // namespace

TEST_F(Selection, NextAndPreviousGoRoundTheOwnedSlots) {
    own({2, 5, 9});
    pp->selectWeapon(5);
    for (int32_t expected : {9, 2, 5}) {
        EXPECT_TRUE(c->selectNextWeapon(true));
        EXPECT_EQ(selected(), expected);
    }
    for (int32_t expected : {2, 9}) {
        EXPECT_TRUE(c->selectPreviousWeapon(true));
        EXPECT_EQ(selected(), expected);
    }
    // With nothing selected the search starts past slot 0 and before 11.
    own({0, 11});
    pp->selectWeapon(-1);
    EXPECT_TRUE(c->selectNextWeapon(true));
    EXPECT_EQ(selected(), 2);
    pp->selectWeapon(-1);
    EXPECT_TRUE(c->selectPreviousWeapon(true));
    EXPECT_EQ(selected(), 9);
}

TEST_F(Selection, NoSlotIsSelectedWhileAReloadRuns) {
    own({1, 3});
    pp->selectWeapon(1);
    c->reloadTimer = 0.5f;
    EXPECT_FALSE(c->selectWeaponSlot(3, true, -1));
    EXPECT_FALSE(c->selectNextWeapon(true));
    EXPECT_EQ(selected(), 1);
    // A running switch does not block.
    c->reloadTimer = 0.0f;
    c->switchTimer = 0.5f;
    EXPECT_TRUE(c->selectWeaponSlot(3, true, -1));
    EXPECT_EQ(selected(), 3);
    // The slot held already, one not owned and one past the last.
    EXPECT_FALSE(c->selectWeaponSlot(3, true, -1));
    EXPECT_FALSE(c->selectWeaponSlot(4, true, -1));
    for (int32_t slot : {-1, 12, 40, 255}) EXPECT_FALSE(c->selectWeaponSlot(slot, true, -1));
    EXPECT_EQ(selected(), 3);
}

TEST_F(Selection, TheWeaponKeysPickTheirSlot) {
    own({3, 6});
    pp->selectWeapon(6);
    press(tvx_Action(kActionWeapon0 + 3), true);
    c->weaponKeys();
    EXPECT_EQ(selected(), 3);
    // Pressing it again while it is held does nothing.
    c->weaponKeys();
    EXPECT_EQ(selected(), 3);
    // The next-weapon key goes first.
    press(kActionNextWeapon, true);
    c->weaponKeys();
    EXPECT_EQ(selected(), 6);
    // A key for a slot not owned does nothing.
    press(kActionNextWeapon, false);
    press(tvx_Action(kActionWeapon0 + 3), false);
    press(tvx_Action(kActionWeapon0 + 4), true);
    c->weaponKeys();
    EXPECT_EQ(selected(), 6);
}

TEST_F(Selection, APickupSwitchesOnlyToAHigherSlotAndTheOtherWeaponPrefersHigher) {
    own({1, 4, 7});
    pp->selectWeapon(4);
    c->autoSwitchOnPickup(1);
    EXPECT_EQ(selected(), 4);
    c->autoSwitchOnPickup(7);
    EXPECT_EQ(selected(), 7);
    game->settings().autopickup = false;
    pp->selectWeapon(1);
    c->autoSwitchOnPickup(4);
    EXPECT_EQ(selected(), 1);
    pp->selectWeapon(4);
    EXPECT_TRUE(c->selectOtherWeapon(false, -1));
    EXPECT_EQ(selected(), 7);
    // Only a slot whose weapon can fire, when asked.
    pp->selectWeapon(4);
    pp->setAmmo(0, 0, false);
    EXPECT_FALSE(c->selectOtherWeaponWithAmmo());
    EXPECT_FALSE(c->selectOtherWeapon(false, -1));
    EXPECT_TRUE(c->selectOtherWeapon(true, -1));
    EXPECT_EQ(selected(), 7);
}
