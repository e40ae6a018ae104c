// The weapon a dying player drops: a one-shot pickup of the weapon's model
// thrown from where the player fell, giving at most the ammunition the
// player had, landing with its pickup display on, taken up to the taker's
// most.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "tvx/combat/items/item_controller.h"
#include "tvx/framework/api_clock.h"
#include "tvx/rules/tests/spawn_level.h"

using spawn_level::Arena;

namespace {

// The fixture supplies its own weapon and player descriptions, and its helpers find the pickups in
// the world and step them. The test follows one pistol through its life: its owner dies, the world
// commits the new pickup, the pickup flies and lands, and a second player touches it. The
// ammunition numbers are chosen so that both limits apply, the victim's count on dropping and the
// taker's maximum on taking.
struct DroppedWeapons : Arena {
    void writeFiles() override {
        const std::string folder = std::string(VORN_GAME_DIR) + "/tvx";
        // weapons.god names a model file under this folder, so the game's weapon models are copied
        // into the scratch folder too.
        std::filesystem::copy(folder + "/models/weapons", packs.scratch.file("models/weapons"),
                              std::filesystem::copy_options::recursive);
        write("weapons.god",
              "@Weapon \"Pistol\" { filename = \"models\\\\weapons\\\\pistol.mf\" give_weapon = \"Pistol\" "
              "give_ammo_type = 0 give_ammo_count = 24 bbox_min_z = -8 bbox_max_z = 8 "
              "@Mode \"Primary\" { weapon_type = \"ray\" weapon_ammo_index = 0 } }\n");
        // The player starts with 20 of ammunition type 0, fewer than the 24 the pistol gives, and
        // may hold 30.
        write("models/players/player.god", R"(@Player "player" {
  filename = "soldier.mf"
  bbox_min_x = -16 bbox_max_x = 16 bbox_min_y = -16 bbox_max_y = 16 bbox_min_z = -40 bbox_max_z = 40
  weapon_slot = "1,Pistol"
  max_ammo_count = "0,30"
  @Spawn "default" { default_weapon = "Pistol" start_weapons = "Pistol" ammo_count = "0,20" }
}
)");
    }
    std::vector<tvx_ItemController*> items() {
        std::vector<tvx_ItemController*> out;
        // The walk covers all the world's objects. The cast drops those of other kinds, and items
        // that are already dead are left out.
        for (unsigned i = wire_World_objectsBegin(game->world()); i < wire_World_objectsEnd(game->world());
             i = wire_World_objectsNext(game->world(), i))
            if (auto* it = dynamic_cast<tvx_ItemController*>(game->getObject(i)); it && !it->isDead())
                out.push_back(it);
        return out;
    }
    void step(tvx_ItemController* it, double seconds) {
        const u_Time to = it->targetStepTime() + u_Time(std::llround(seconds * gameClock().ticksPerSecond));
        // The model ages before its controller, so the controller's step sees the motion up to the
        // same time.
        if (qx_Model* m = it->getModel()) m->ageTo(to);
        it->ageTo(to);
        it->updateMotion();
    }
};

}  // namespace

TEST_F(DroppedWeapons, ADyingPlayersWeaponFliesLandsAndIsTakenUpToTheTakersMost) {
    tvx_Player* victim = standing("west", "victim");
    ASSERT_NE(victim, nullptr);
    tvx_PrivatePlayer* vp = victim->privatePlayer.get();
    ASSERT_TRUE(vp->ownsWeapon(1));
    ASSERT_EQ(vp->getAmmo(0), 20);
    // Read before the death, since the pickup has to start from this place.
    const vec3 fell = positionOf(victim->liveModel());
    victim->die();
    // Objects added by the death are pending until the world commits them, and items() walks the
    // world's objects.
    wire_World_commitAddDel(game->world());
    std::vector<tvx_ItemController*> dropped = items();
    ASSERT_EQ(dropped.size(), 1u);
    tvx_ItemController* weapon = dropped[0];
    EXPECT_TRUE(weapon->oneShot);
    EXPECT_EQ(weapon->expiryTimer, 30.0);
    EXPECT_EQ(weapon->damageImmunity, 1.0);
    // The type gives 24; the player had 20.
    EXPECT_EQ(weapon->giveAmmoCount, 20);
    EXPECT_EQ(weapon->reportMask, 1);
    qx_ModelVersion* mv = weapon->getModel()->state();
    EXPECT_EQ(mv->velocity.z, 150.0f);
    EXPECT_FALSE(mv->state & qx_ModelVersion::kPickupDisplay);
    EXPECT_EQ(mv->position.x, fell.x);
    // Waits up to four seconds for the display flag, which is off during the flight and comes on
    // with the landing.
    for (int i = 0; i < 200 && !(mv->state & qx_ModelVersion::kPickupDisplay); ++i) step(weapon, 0.02);
    EXPECT_TRUE(mv->state & qx_ModelVersion::kPickupDisplay);
    EXPECT_EQ(mv->velocity.z, 0.0f);
    // The pistol's box reaches 8 below its origin, so on the floor at 0 the origin lies at 8.
    EXPECT_NEAR(mv->position.z, 8.0f, 1.0f);

    tvx_Player* taker = standing("east", "taker");
    ASSERT_NE(taker, nullptr);
    tvx_PrivatePlayer* tp = taker->privatePlayer.get();
    // 25 held and 20 in the pickup would make 45. The player's maximum cuts this to 30.
    tp->setAmmo(0, 25, false);
    u_WeakPtr<tvx_ItemController> held(weapon);
    rules->onItemTouched(taker, weapon);
    EXPECT_EQ(tp->getAmmo(0), 30);
    EXPECT_FALSE(weapon->available);
    // A taken one-shot pickup goes at its second step, so one step would not be enough. The weak
    // pointer tells the end without touching the item.
    step(weapon, 0.02);
    step(weapon, 0.02);
    EXPECT_TRUE(held.isDead());
}
