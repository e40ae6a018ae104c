// A player taking damage: the fixed order of scaling (passed out, armour on
// the hit joint, the type's adjustment, the joint's damage map, which a
// computer opponent's hit skips), a hit spread over the mapped joints it
// touched, god players who only keep the bookkeeping, the direct kill,
// damage over time (and its saved record), and amounts that are no number.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/working_folder.h"
#include "tvx/combat/tvx_damage_types.h"
#include "tvx/players/tests/fire_world.h"

namespace {

// The base SetUp has to run first, since the type and the player are made in its world. If an
// ASSERT fails here, the test body does not run. The least health of -10 is what the direct kill
// is measured against.
struct Damage : FireWorld {
    void SetUp() override {
        FireWorld::SetUp();
        ASSERT_TRUE(ok);
        type = playerType("Grunt", "allowable_armour = \"Plate,Soft,Helm\" min_health = -10");
        rig = spawn(type);
    }
    float health() { return rig.controller->getHealth(); }
    float stamina() { return rig.controller->getStamina(); }
    // amounts[0] is the health damage and amounts[1] the stamina damage. Without a bound the hit
    // names no joint. The position is one the tests can recognise when it turns up in the model.
    DamageRecord hit(float h, float s, qx_ModelBound* at = nullptr) {
        DamageRecord d;
        d.typeMask = 1;
        d.amounts[0] = h;
        d.amounts[1] = s;
        d.hitBound = at;
        d.position = vec3{1, 2, 3};
        return d;
    }
    tvx_PlayerModelType* type = nullptr;
    Rig rig;
};

}  // namespace

TEST_F(Damage, APassedOutPlayerWithoutArmourTakesTwiceTheDamage) {
    tvx_PackRange s{float(type->min_stamina), float(type->maxStamina)};
    DamageRecord d = hit(10, 4);
    rig.controller->applyDamage(d, nullptr);
    EXPECT_FLOAT_EQ(health(), 90);
    EXPECT_FLOAT_EQ(stamina(), 96);
    // Stamina 0 is what makes the player passed out. The next hit counts double: 10 becomes 20 and
    // health goes from 90 to 70, 4 becomes 8 and stamina from 0 to -8.
    rig.inv().setStamina(0, &s, 0);
    // The record is built again, so that the second hit does not depend on what the first call
    // left in it.
    d = hit(10, 4);
    rig.controller->applyDamage(d, nullptr);
    EXPECT_FLOAT_EQ(health(), 70);
    EXPECT_FLOAT_EQ(stamina(), -8);
}

TEST_F(Damage, AComputerOpponentsHitIgnoresTheDamageMapOfTheJoint) {
    qx_ModelBound* head = rig.controller->addJoint(1, "head");
    mapJoint(type, 1, 3.0f, "head");
    Rig bot = spawn(type);
    DamageRecord d = hit(10, 0, head);
    // The attacker is a computer opponent, so the head's factor of 3 is skipped and 10 costs 10.
    // The same hit without an attacker costs 30, which takes health from 90 to 60.
    rig.controller->applyDamage(d, bot.player);
    EXPECT_FLOAT_EQ(health(), 90);
    // Without an attacker that is a computer opponent the map scales it.
    d = hit(10, 0, head);
    rig.controller->applyDamage(d, nullptr);
    EXPECT_FLOAT_EQ(health(), 60);
    // The second hit had no attacker, and that replaces the opponent remembered from the first.
    EXPECT_EQ(rig.player->lastAttacker.get(), nullptr);
    EXPECT_EQ(rig.model->hitJoint, 1);
}

TEST_F(Damage, AGodKeepsThePainBookkeepingButLosesNoHealth) {
    rig.player->state()->cheats = tvx_Player::kGod;
    Rig other = spawn(type);
    DamageRecord d = hit(25, 5);
    rig.controller->applyDamage(d, other.player);
    // Health stays, but the model still gets the amounts and the point of the hit, and the player
    // its attacker. The hit joint is -1 because the record named none.
    EXPECT_FLOAT_EQ(health(), 100);
    EXPECT_FLOAT_EQ(rig.model->hitHealthDamage, 25);
    EXPECT_FLOAT_EQ(rig.model->hitStaminaDamage, 5);
    EXPECT_EQ(rig.model->hitPoint, (vec3{1, 2, 3}));
    EXPECT_EQ(rig.model->hitJoint, -1);
    EXPECT_EQ(rig.player->lastAttacker.get(), other.player);
    // The special kill, which would otherwise set the least health, is stopped by the cheat as
    // well.
    rig.controller->killPlayer(0, true, vec3{0, 0, 0}, nullptr, 0);
    EXPECT_FLOAT_EQ(health(), 100);
}

TEST_F(Damage, AHitWithoutAJointIsSharedByTheMappedJointsItTouched) {
    rig.controller->addJoint(1);
    rig.controller->addJoint(2);
    rig.controller->addJoint(3);
    // No mapped joint touched: nothing.
    DamageRecord d = hit(40, 8);
    rig.controller->takeDamage(&d);
    // While the type maps none of the joints the hit is lost altogether. Once some are mapped, the
    // unmapped joint 2 takes its share too.
    EXPECT_FLOAT_EQ(health(), 100);
    mapJoint(type, 1, 1.0f);
    mapJoint(type, 3, 3.0f);
    rig.controller->takeDamage(&d);
    // Each joint takes a quarter before its own map: 10 (joint 2 is
    // unmapped), 10 x 1 and 10 x 3.
    EXPECT_FLOAT_EQ(health(), 100 - 10 - 10 - 30);
    // Stamina is split and scaled in the same way: a quarter of 8 is 2, so the joints take 2, 2
    // and 3 x 2, and 90 is left.
    EXPECT_FLOAT_EQ(stamina(), 100 - 2 - 2 - 6);
    // The record is the caller's as it was.
    EXPECT_FLOAT_EQ(d.amounts[0], 40);
    EXPECT_EQ(d.hitBound, nullptr);
}

TEST_F(Damage, TheDirectKillLeavesTheLeastHealthWhenSpecial) {
    rig.controller->killPlayer(4, true, vec3{5, 5, 5}, nullptr, 2);
    // The special kill goes down to the type's min_health. The damage noted is the whole way
    // there, from 100 to -10, hence 110; a plain kill stops at 0 and does not gib.
    EXPECT_FLOAT_EQ(health(), -10);
    EXPECT_TRUE(rig.model->forceGib);
    EXPECT_FLOAT_EQ(rig.model->hitHealthDamage, 110);
    EXPECT_EQ(rig.model->hitDamageTypes, 4u);
    EXPECT_EQ(rig.model->hitJoint, 2);
    Rig plain = spawn(type);
    plain.controller->killPlayer();
    EXPECT_FLOAT_EQ(plain.controller->getHealth(), 0);
    EXPECT_FALSE(plain.model->forceGib);
    // Dead already: nothing more.
    plain.player->state()->flags |= tvx_Player::kFlaggedDead;
    // With the dead flag set even a special kill does nothing; otherwise health would now be -10.
    plain.controller->killPlayer(0, true, vec3{0, 0, 0}, nullptr, 0);
    EXPECT_FLOAT_EQ(plain.controller->getHealth(), 0);
}

// The hit times `adjust` is taken from the armour's 30 points, and the player gets 0.8 of the hit.
// With 0.5 and 40, the armour loses 20 and keeps 10, and the player loses 32. With 1 and 50, the
// armour lacks 20 points, which are added in full to 0.8 x 50, so the player loses 60. Armour that
// reaches 0 is taken off, even without overflow.
TEST_F(Damage, ArmourAbsorbsWearsDownAndPassesItsOverflowOnUnscaled) {
    qx_ModelBound* chest = rig.controller->addJoint(4, "chest");
    struct Case {
        const char* what;
        float adjust, hit;
        int level;
        bool worn;
        float health;
    };
    // The armour lets 0.8 of what reaches the player through.
    const Case cases[] = {
        {"absorbed, the level left", 0.5f, 40, 10, true, 100 - 0.8f * 40},
        {"broken, with overflow", 1.0f, 50, 0, false, 100 - (0.8f * 50 + 20)},
        {"used up exactly", 1.0f, 30, 0, false, 100 - 0.8f * 30},
        {"no health damage", 1.0f, 0, 30, true, 100},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A name of its own for each case, since each needs an armour type with a different
        // adjustment.
        const std::string name = "Plate" + std::to_string(n++);
        auto* plate = armour(name.c_str(), "location = \"body\" hit_points = 30 add_protected_joint = \"chest\""
                                           " default_damage_adj = " + std::to_string(c.adjust) +
                                               " default_player_damage_adj = 0.8");
        Rig r = spawn(type);
        r.controller->addJoint(4, "chest");
        r.player->setArmour(plate->location, plate);
        ASSERT_EQ(r.pp->armourLevel(plate->location), 30);
        DamageRecord d = hit(c.hit, 10, r.controller->getBound(4));
        r.controller->applyDamage(d, nullptr);
        EXPECT_EQ(r.pp->armourLevel(plate->location), c.level);
        EXPECT_EQ(r.player->armourIn(plate->location) == plate, c.worn);
        EXPECT_NEAR(r.controller->getHealth(), c.health, 1e-4);
        // Stamina damage of 10 is cut to 8 only when there is health damage for the armour to
        // absorb. With none it arrives in full and does not wear the armour.
        EXPECT_NEAR(r.controller->getStamina(), c.hit == 0 ? 90 : 100 - 8, 1e-4);
    }
    (void)chest;
}

TEST_F(Damage, OfTwoArmoursOnOneJointTheLowerSlotTakesTheHit) {
    auto* helm = armour("Helm", "location = \"head\" hit_points = 40 add_protected_joint = \"neck\"");
    auto* soft = armour("Soft", "location = \"body\" hit_points = 40 add_protected_joint = \"neck\"");
    // What the test rests on: the body slot must come before the head slot, or the expected armour
    // would be the other one.
    ASSERT_LT(soft->location, helm->location);
    rig.controller->addJoint(6, "neck");
    // Put on in either order.
    rig.player->setArmour(helm->location, helm);
    // The lower slot is put on last, so a lookup that went by the order of putting on would find
    // the helmet.
    rig.player->setArmour(soft->location, soft);
    EXPECT_EQ(rig.player->getArmourForJoint(6), soft);
    DamageRecord d = hit(15, 0, rig.controller->getBound(6));
    rig.controller->applyDamage(d, nullptr);
    EXPECT_EQ(rig.pp->armourLevel(soft->location), 25);
    EXPECT_EQ(rig.pp->armourLevel(helm->location), 40);
}

TEST_F(Damage, AmountsThatAreNoNumberHurtNobody) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // One bad amount drops the whole record, not just itself: with minus infinity and 1, stamina
    // stays at 100 and not 99. Both entry points are tried, as each can be called directly.
    for (const auto& amounts : {std::pair{nan, 0.0f}, std::pair{0.0f, nan}, std::pair{inf, 0.0f}, std::pair{-inf, 1.0f}}) {
        DamageRecord d = hit(amounts.first, amounts.second);
        rig.controller->applyDamage(d, nullptr);
        rig.controller->takeDamage(&d);
        EXPECT_FLOAT_EQ(health(), 100);
        EXPECT_FLOAT_EQ(stamina(), 100);
    }
}

TEST_F(Damage, DamageOverTimeHurtsForTheTimeThatPassedUntilItEnds) {
    auto* burn = hold(new tvx_TrackedDamageType("burn", scene));
    burn->healthPerSecond = 10;
    burn->staminaPerSecond = 2;
    burn->duration = 0.5f;
    auto* running = hold(new tvx_TrackedDamage(burn, nullptr, -1));
    rig.pp->addTrackedDamage(running);
    rig.pp->updateTrackedDamage(0.3f);
    EXPECT_NEAR(health(), 97, 1e-4);
    // Only 0.2 of the 0.5 seconds are left, so this step of 0.3 costs 2 health and not 3. The
    // spent entry stays in the list until the next update removes it.
    rig.pp->updateTrackedDamage(0.3f);
    EXPECT_NEAR(health(), 95, 1e-4);
    EXPECT_EQ(rig.pp->trackedDamage.size(), 1u);
    rig.pp->updateTrackedDamage(0.3f);
    EXPECT_TRUE(rig.pp->trackedDamage.empty());
    EXPECT_NEAR(health(), 95, 1e-4);
    // Half a second at 2 a second, so the stamina loss is limited by the duration too.
    EXPECT_NEAR(stamina(), 99, 1e-4);
}

TEST_F(Damage, RunningDamageOverTimeComesBackWithASavedGame) {
    // The saved game is named without a path, so the working folder is moved to the scratch folder
    // for the length of the test.
    InFolder in(packs.scratch.path());
    auto* burn = hold(new tvx_TrackedDamageType("burn", scene));
    burn->healthPerSecond = 4;
    burn->duration = 3;
    // The running damage refers to its type, so the scene has to know the type for it to be saved
    // with the level and found again.
    scene->addTrackedDamageType(burn);
    auto saved = u_RefPtr<tvx_Player>::adopt(new tvx_Player(nullptr, true));
    game->giveObject(u_RefPtr<wire_Object>(saved.get()));
    auto running = u_RefPtr<tvx_TrackedDamage>::adopt(new tvx_TrackedDamage(burn, nullptr, 2));
    // Not the full duration of 3, so that damage which started over on loading would be noticed.
    running->timeLeft = 1.25f;
    saved->privatePlayer->addTrackedDamage(running.get());
    ASSERT_TRUE(game->saveGame("burning.sav"));
    // The player is destroyed, the test's own references are dropped and the world is flushed
    // before the load, so that the burning player found afterwards can only come from the saved
    // game.
    saved->destroy();
    saved.reset();
    running.reset();
    wire_World_commitAddDel(game->world());
    wire_World_delDeadObjects(game->world());
    ASSERT_TRUE(game->loadGame("burning.sav"));
    // The fixture's players are in the world as well, without any.
    std::vector<tvx_PrivatePlayer*> burning;
    for (tvx_PrivatePlayer* pp : game->objectsOf<tvx_PrivatePlayer>())
        if (!pp->trackedDamage.empty()) burning.push_back(pp);
    ASSERT_EQ(burning.size(), 1u);
    ASSERT_EQ(burning[0]->trackedDamage.size(), 1u);
    const tvx_TrackedDamage& back = *burning[0]->trackedDamage[0];
    EXPECT_FLOAT_EQ(back.timeLeft, 1.25f);
    EXPECT_EQ(back.joint, 2);
    EXPECT_FLOAT_EQ(back.healthPerSecond, 4);
    // The level's saved part brings its types back too.
    ASSERT_NE(back.type.get(), nullptr);
    EXPECT_EQ(back.type->name, "burn");
    // What the load made (the fixture's player came back as well) goes.
    for (tvx_Player* p : game->objectsOf<tvx_Player>())
        if (p != rig.player) p->destroy();
    // The fixture's own private half is spared, because rig still points at it.
    for (tvx_PrivatePlayer* pp : game->objectsOf<tvx_PrivatePlayer>())
        if (pp != rig.pp) pp->destroy();
}
