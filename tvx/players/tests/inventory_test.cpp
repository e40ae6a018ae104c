// What a player carries: ammunition up to its type's limits, weapons of the
// type's slots, magazines (one counter for a weapon that shares its
// ammunition), armour that replaces a lower level, starting loadouts, and
// out-of-range kinds and slots that read as nothing.
#include <gtest/gtest.h>

#include "tvx/players/tests/fire_world.h"

namespace {

// Builds one player with a small arsenal before each test, then drives its private player directly
// and checks the counters that come back. SetUp runs the base world's set-up first, then defines
// the weapons and armour, then the player type that refers to them by name, and last spawns the
// player into rig. The tests give, reload, spend and equip through rig.pp, and force particular
// states by writing to rig.inv(), to the cheat flags or through the references that magazineRounds
// and armourLevel return.
struct Inventory : FireWorld {
    void SetUp() override {
        FireWorld::SetUp();
        ASSERT_TRUE(ok);
        // Both modes draw on kind 0, so their magazines of 20 and 15 compete for the same carried
        // rounds.
        pistol = weapon("Pistol", "@Mode \"Primary\" { weapon_type = \"ray\" ammo_count = 20 weapon_ammo_index = 0 }"
                                  "@Mode \"Secondary\" { weapon_type = \"ray\" ammo_count = 15 weapon_ammo_index = 0 }");
        // A primary shot costs 2 rounds; the secondary sets no ammo_per_shot and costs 1.
        shared = weapon("Shotgun", "share_ammo = 1 @Mode \"Primary\" { weapon_type = \"ray\" ammo_count = 8"
                                   " weapon_ammo_index = 1 ammo_per_shot = 2 }"
                                   "@Mode \"Secondary\" { weapon_type = \"ray\" ammo_count = 8 weapon_ammo_index = 1 }");
        knife = weapon("Knife", "@Mode \"Primary\" { weapon_type = \"ray\" }");
        // With an ammunition kind but no ammo_count, this one fires straight from what is carried,
        // 5 rounds at a time.
        rifle = weapon("Rifle", "@Mode \"Primary\" { weapon_type = \"ray\" weapon_ammo_index = 2 ammo_per_shot = 5 }");
        vest = armour("Vest", "location = \"body\" hit_points = 50");
        loose = armour("Loose", "hit_points = 10");
        armour("Cape", "location = \"body\" hit_points = 5");
        // The loadout test relies on two details of the first spawn block: it asks for 500 of kind
        // 1 against a maximum of 30, and its default weapon is not among its start weapons. Kind
        // 2, the rifle's, has no maximum.
        type = playerType("Soldier",
                          "weapon_slot = \"2,Pistol\" weapon_slot = \"4,Shotgun\" weapon_slot = \"5,Knife\""
                          " weapon_slot = \"7,Rifle\" max_ammo_count = \"0,250\" max_ammo_count = \"1,30\""
                          " allowable_armour = \"Vest,Loose\""
                          "@Spawn \"default\" { ammo_count = \"0,40\" ammo_count = \"1,500\" start_weapons = \"Knife,Rifle\""
                          " default_weapon = \"Pistol\" start_armour = \"Vest,Cape\" }"
                          "@Spawn \"bare\" { default_weapon = \"Pistol\" }");
        rig = spawn(type);
    }
    tvx_WeaponModelType *pistol = nullptr, *shared = nullptr, *knife = nullptr, *rifle = nullptr;
    tvx_ArmourModelType *vest = nullptr, *loose = nullptr;
    tvx_PlayerModelType* type = nullptr;
    Rig rig;
};

}  // namespace

TEST_F(Inventory, AmmunitionStopsAtTheTypesMaximumAndOutOfRangeKindsHoldNothing) {
    tvx_PrivatePlayer& pp = *rig.pp;
    pp.setAmmo(0, 240, true);
    // 240 + 50 is cut to 250, and the result is still true because 10 rounds were added. The gift
    // also ends the silent state that setAmmo set.
    EXPECT_TRUE(pp.giveAmmo(0, 50));
    bool silent = true;
    EXPECT_EQ(pp.getAmmo(0, &silent), 250);
    EXPECT_FALSE(silent);
    EXPECT_FALSE(pp.giveAmmo(0, 50));
    // A kind the type sets no maximum for holds none.
    EXPECT_FALSE(pp.giveAmmo(9, 1000));
    for (int32_t kind : {-1, 10, 32, 255, -2147483647}) {
        SCOPED_TRACE(kind);
        EXPECT_FALSE(pp.giveAmmo(kind, 5));
        pp.setAmmo(kind, 5, false);
        EXPECT_EQ(pp.getAmmo(kind, &silent), 0);
        EXPECT_FALSE(silent);
    }
    EXPECT_EQ(pp.getAmmo(0), 250);
    EXPECT_EQ(pp.getAmmo(9), 0);
}

TEST_F(Inventory, WeaponsComeFromTheTypesSlotsAndOutOfRangeSlotsAreNotOwned) {
    tvx_PrivatePlayer& pp = *rig.pp;
    EXPECT_EQ(pp.firstOwnedWeapon(), -1);
    // Slot -1, which stands for no weapon, counts as owned, so a true result does not prove that
    // there is a weapon to use.
    EXPECT_TRUE(pp.ownsWeapon(-1));
    pp.giveWeapon(3, true);  // no weapon in that slot
    EXPECT_FALSE(pp.ownsWeapon(3));
    EXPECT_TRUE(pp.giveWeaponByName("Rifle"));
    EXPECT_FALSE(pp.giveWeaponByName("Rifle"));
    EXPECT_FALSE(pp.giveWeaponByName("Cannon"));
    EXPECT_TRUE(pp.ownsWeapon(7));
    EXPECT_EQ(pp.firstOwnedWeapon(), 7);
    // With all 32 bits set, only the check on the slot's range can refuse 12 and 31, not a clear
    // bit.
    rig.inv().ownedWeapons = 0xFFFFFFFFu;
    for (int32_t slot : {12, 31, 32, 40, -2, 255}) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(pp.ownsWeapon(slot));
        EXPECT_FALSE(pp.hasAmmoFor(slot, 0));
        // A negative slot is tried with a valid mode, and the other passes use slot 2 with mode 2,
        // one past the last. The 77 written through the reference must not reach either real
        // counter of slot 2.
        uint16_t& rounds = pp.magazineRounds(slot < 0 ? slot : 2, slot < 0 ? 0 : 2);
        rounds = 77;
        EXPECT_EQ(pp.magazineRounds(2, 0), 0);
        EXPECT_EQ(pp.magazineRounds(2, 1), 0);
    }
    // Slots past the last read as the last.
    pp.magazineRounds(11, 1) = 3;
    EXPECT_EQ(pp.magazineRounds(12, 1), 3);
}

TEST_F(Inventory, GainingAWeaponFillsItsMagazinesAndTheSecondaryCountsOnlyWhatThePrimaryLeaves) {
    tvx_PrivatePlayer& pp = *rig.pp;
    pp.setAmmo(0, 30, false);
    pp.giveWeapon(2, true);
    EXPECT_EQ(pp.magazineRounds(2, 0), 20);
    // Magazines hold part of the carried total, not rounds on top of it: 30 carried less 20 in the
    // primary leaves 10, short of the secondary's 15.
    EXPECT_EQ(pp.magazineRounds(2, 1), 10);
    pp.magazineRounds(2, 1) = 0;
    EXPECT_TRUE(pp.reload(2, 1));
    EXPECT_EQ(pp.magazineRounds(2, 1), 10);
    // The primary's 20 now account for everything carried, so nothing is left for the secondary.
    pp.setAmmo(0, 20, false);
    EXPECT_FALSE(pp.reload(2, 1));
    // A mode without a magazine has nothing to reload.
    pp.giveWeapon(5, true);
    EXPECT_FALSE(pp.reload(5, 0));
}

TEST_F(Inventory, AWeaponThatSharesAmmunitionReadsAndSpendsOneCounter) {
    tvx_PrivatePlayer& pp = *rig.pp;
    pp.setAmmo(1, 30, false);
    pp.giveWeapon(4, true);
    EXPECT_EQ(pp.magazineRounds(4, 0), 8);
    EXPECT_EQ(&pp.magazineRounds(4, 1), &pp.magazineRounds(4, 0));
    pp.magazineRounds(4, 0) = 5;
    // True here does not mean that rounds were added: the shared counter stays at 5.
    EXPECT_TRUE(pp.reload(4, 1));
    EXPECT_EQ(pp.magazineRounds(4, 0), 5);
    // A shot lowers the magazine and the carried total together: 5 to 3 and 30 to 28, then by 1
    // each for the secondary.
    pp.consumeAmmo(4, 0);
    EXPECT_EQ(pp.magazineRounds(4, 1), 3);
    EXPECT_EQ(pp.getAmmo(1), 28);
    pp.consumeAmmo(4, 1);
    EXPECT_EQ(pp.magazineRounds(4, 0), 2);
    EXPECT_EQ(pp.getAmmo(1), 27);
}

TEST_F(Inventory, WhetherAModeCanFireAndWhetherAReloadWouldHelp) {
    tvx_PrivatePlayer& pp = *rig.pp;
    // Owning all twelve slots leaves the outcome to the ammunition, the mode and whether the slot
    // has a weapon.
    rig.inv().ownedWeapons = 0xFFF;
    struct Case {
        const char* what;
        int32_t slot, mode, carried2, carried0, magazine;
        bool can;
        uint8_t helps;
    };
    const Case cases[] = {
        {"no ammunition kind", 5, 0, 0, 0, 0, true, 0},
        {"an undefined mode", 5, 1, 0, 0, 0, false, 0},
        {"a kind without a magazine, enough", 7, 0, 5, 0, 0, true, 0},
        {"a kind without a magazine, short", 7, 0, 4, 0, 0, false, 0},
        {"an empty magazine that a reload fills", 2, 0, 0, 12, 0, false, 1},
        {"an empty magazine and nothing carried", 2, 0, 0, 0, 0, false, 0},
        {"a loaded magazine", 2, 0, 0, 12, 3, true, 0},
        {"either mode", 2, -1, 0, 12, 0, false, 1},
        {"a slot without a weapon", 3, 0, 5, 5, 5, false, 0},
        {"a mode past the two", 2, 2, 0, 12, 3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Kind 2 has no maximum in the type, yet setAmmo stores the count; giveAmmo is the call
        // held to the limit.
        pp.setAmmo(2, c.carried2, false);
        pp.setAmmo(0, c.carried0, false);
        pp.magazineRounds(2, 0) = uint16_t(c.magazine);
        // The secondary is kept empty so that the case with mode -1, which accepts either mode,
        // depends on the primary and the carried rounds.
        pp.magazineRounds(2, 1) = 0;
        uint8_t helps = 0;
        EXPECT_EQ(pp.hasAmmoFor(c.slot, c.mode, &helps), c.can);
        EXPECT_EQ(helps, c.helps);
    }
    // Unlimited ammunition fires anything.
    rig.player->state()->cheats = tvx_Player::kUnlimitedAmmo;
    // Starting from 0, a 5-round shot must be allowed and must not take the count below zero.
    pp.setAmmo(2, 0, false);
    EXPECT_TRUE(pp.hasAmmoFor(7, 0));
    pp.consumeAmmo(7, 0);
    EXPECT_EQ(pp.getAmmo(2), 0);
}

TEST_F(Inventory, ArmourReplacesALowerLevelAndOneWithoutASlotIsRefused) {
    tvx_PrivatePlayer& pp = *rig.pp;
    const int32_t body = vest->location;
    ASSERT_GE(body, 0);
    pp.armourLevel(body) = 60;
    EXPECT_FALSE(pp.giveArmour("Vest"));
    EXPECT_EQ(pp.armourLevel(body), 60);
    pp.armourLevel(body) = 40;
    // The new level replaces the old one and is not added to it: 40 becomes 50, not 90.
    EXPECT_TRUE(pp.giveArmour("Vest"));
    EXPECT_EQ(pp.armourLevel(body), 50);
    EXPECT_EQ(rig.player->armourTypeIndex(body), vest->armourIndex);
    EXPECT_EQ(pp.totalArmour(), 50);
    // Loose names no location, so there is no slot to put it in; Cape's 5 points are below the 50
    // already worn.
    EXPECT_FALSE(pp.giveArmour("Loose"));
    EXPECT_FALSE(pp.giveArmour("Cape"));
    for (int32_t slot : {-1, 6, 200}) EXPECT_EQ(pp.armourLevel(slot), 0);
    EXPECT_EQ(rig.player->armourTypeIndex(6), tvx_Player::kNoArmour);
}

TEST_F(Inventory, TheLoadoutSelectsTheLowestOwnedSlotWhenItsDefaultIsNotOwned) {
    tvx_PrivatePlayer& pp = *rig.pp;
    testing::internal::CaptureStderr();
    pp.giveLoadout("");
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("Failed to give armour Cape to player Soldier"), std::string::npos);
    EXPECT_EQ(rig.inv().ownedWeapons, (1u << 5) | (1u << 7));
    // Pistol, the default, sits in slot 2, which the start weapons do not grant, so the choice
    // falls to Knife in slot 5 ahead of Rifle in slot 7.
    EXPECT_EQ(rig.inv().selectedSlot, 5);
    bool silent = false;
    EXPECT_EQ(pp.getAmmo(0, &silent), 40);
    EXPECT_TRUE(silent);
    // Loadout ammunition obeys the type's maximum as well: 500 becomes 30.
    EXPECT_EQ(pp.getAmmo(1), 30);
    EXPECT_EQ(pp.armourLevel(vest->location), 50);
    testing::internal::CaptureStderr();
    // A loadout replaces what was carried, so the earlier weapons and armour must go. Naming a
    // default weapon does not grant it, which leaves nothing to select.
    pp.giveLoadout("bare");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig.inv().ownedWeapons, 0u);
    EXPECT_EQ(rig.inv().selectedSlot, -1);
    EXPECT_EQ(pp.armourLevel(vest->location), 0);
    EXPECT_EQ(rig.player->armourTypeIndex(vest->location), tvx_Player::kNoArmour);
}
