// The owner's notices of what it picked up, from the private state that
// arrives: new weapons by their base type's name, raised armour, more
// ammunition unless it came silently (a loadout), none for ammunition
// spent, and ammunition for the empty weapon in hand reloading it once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tvx/framework/tests/log_file.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/players/tests/fire_world.h"

namespace {

// The private state `from` holds in the groups of `mask`, as an update
// carries it.
std::vector<char> updateOf(tvx_PrivatePlayerVersion* from, unsigned mask) {
    auto sent = u_RefPtr<tvx_PrivatePlayerVersion>::adopt(static_cast<tvx_PrivatePlayerVersion*>(from->clone()));
    sent->setGroupMask(0);
    std::vector<char> bytes(size_t(sent->serializeLength(from, mask)));
    std::vector<char*> fixups(size_t(sent->fixupCount(from, mask)) + 1);
    char* c = bytes.data();
    char** f = fixups.data();
    writeVarUint(&c, mask);
    sent->_serializeVersion(from, &c, &f, from, mask);
    bytes.resize(size_t(c - bytes.data()));
    return bytes;
}

constexpr unsigned kAmmo0 = 1u << 2, kArmour0 = 1u << 24, kWeapons = 1u << 30;

struct Pickups : FireWorld {
    void SetUp() override {
        FireWorld::SetUp();
        ASSERT_TRUE(ok);
        weapon("Gun", "@Mode \"Primary\" { weapon_type = \"ray\" weapon_ammo_index = 0 ammo_count = 12 }");
        own = weapon("Trooper_Gun", "inherit(\"Gun\")");
        type = playerType("Trooper", "weapon_slot = \"1,Trooper_Gun\" max_ammo_count = \"0,250\"");
        owner = spawn(type);
        // The server's copy, standing apart from the owner's controller.
        server = hold(new tvx_PrivatePlayer(nullptr, true));
    }
    // The server's state in the groups of the mask arrives at the owner.
    void deliver(unsigned mask) {
        const std::vector<char> u = updateOf(server->state(), mask);
        const char* at = u.data();
        ASSERT_TRUE(owner.inv().unserialize(0, &at, u.data() + u.size(), ~0u));
        ASSERT_EQ(at, u.data() + u.size());
    }
    tvx_WeaponModelType* own = nullptr;
    tvx_PlayerModelType* type = nullptr;
    Rig owner;
    tvx_PrivatePlayer* server = nullptr;
};

}  // namespace

// Each delivery's log lines, the log given back before anything is
// checked.
struct Delivered {
    std::string log;
    int count(const std::string& needle) const {
        int n = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
        return n;
    }
};

TEST_F(Pickups, SilentAmmunitionGivesNoNoticeButNewWeaponsAndArmourDo) {
    tvx_PrivatePlayerVersion& s = *server->state();
    auto deliverLogged = [&](unsigned mask) {
        LogFile log("view-pickups");
        deliver(mask);
        return Delivered{log.text()};
    };
    // A loadout: the weapon, the armour and the ammunition all at once,
    // the ammunition silently.
    s.ownedWeapons = 1u << 1;
    s.armourLevel0 = 40;
    s.ammo0 = 24 * 2 + 1;
    const Delivered loadout = deliverLogged(kWeapons | kArmour0 | kAmmo0);
    EXPECT_EQ(loadout.count("Picked up Gun"), 1) << "the base type's name: " << loadout.log;
    EXPECT_EQ(loadout.count("Picked up Armor0"), 1);
    EXPECT_EQ(loadout.count("Picked up Ammo0"), 0);
    EXPECT_EQ(owner.inv().ammo0, 48) << "kept without the silent bit";
    // A weapon owned already, a slot the type has no weapon in: no notice.
    s.ownedWeapons = (1u << 1) | (1u << 5);
    EXPECT_EQ(deliverLogged(kWeapons).count("Picked up"), 0);
    EXPECT_EQ(owner.inv().ownedWeapons, (1u << 1) | (1u << 5));
    // Ammunition spent gives none, more does.
    s.ammo0 = 30 * 2;
    EXPECT_EQ(deliverLogged(kAmmo0).count("Picked up Ammo0"), 1);
    for (int count : {29, 20, 0}) {
        s.ammo0 = count * 2;
        EXPECT_EQ(deliverLogged(kAmmo0).count("Picked up"), 0) << count;
    }
    s.ammo0 = 5 * 2;
    EXPECT_EQ(deliverLogged(kAmmo0).count("Picked up Ammo0"), 1);
}

TEST_F(Pickups, AmmunitionForTheEmptyWeaponInHandReloadsItOnce) {
    // In hand while it had ammunition, then emptied.
    owner.pp->setAmmo(0, 12, false);
    owner.pp->giveWeapon(1, true);
    owner.pp->selectWeapon(1);
    owner.pp->setAmmo(0, 0, false);
    owner.pp->magazineRounds(1, 0) = 0;
    owner.controller->switchTimer = 0.0f;  // long since in hand
    ASSERT_EQ(owner.controller->currentWeaponType(), own);
    const uint8_t reloads = owner.controller->state()->reloadCount0;
    tvx_PrivatePlayerVersion& s = *server->state();
    s.ammo0 = 30 * 2;
    deliver(kAmmo0);
    EXPECT_EQ(owner.controller->state()->reloadCount0, uint8_t(reloads + 1));
    // The reload done and the magazine spent again: more ammunition while
    // some is held asks for nothing.
    owner.controller->reloadTimer = 0.0f;
    owner.pp->magazineRounds(1, 0) = 0;
    s.ammo0 = 40 * 2;
    deliver(kAmmo0);
    EXPECT_EQ(owner.controller->state()->reloadCount0, uint8_t(reloads + 1)) << "only from none";
}
