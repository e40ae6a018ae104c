// Weapon types and their fire modes: the "Weapon" and "Mode" keys and
// blocks, what a client builds from a weapon's creation data (alone, and
// as the heir of a weapon it has), and what a saved game gives back.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tvx/combat/tests/types_world.h"
#include "tvx/combat/types/armour_model_type.h"
#include "tvx/combat/types/type_sections.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/effects/tests/memory_chunks.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/rules/class_ids.h"
#include "tvx/rules/tvx_game.h"

namespace {

// Drives weapon types through the paths by which one comes to exist: parsed from description text,
// rebuilt on a client from creation data, reloaded from a saved game, or read from the game's own
// files. Tests written on this fixture first assert ok, because they use the scene, sounds and
// effects that TypesWorld sets up. They then build a weapon through weapon() and compare its
// fields, its modes from getFireMode(0) and getFireMode(1), and often the logged messages. Weapons
// of one test share one scene, so a later block can inherit from or name what an earlier step
// made.
struct Weapons : ::testing::Test, TypesWorld {
    tvx_WeaponModelType* weapon(const char* name, const std::string& block) {
        return describe<tvx_WeaponModelType>(name, block);
    }
    // Runs the step between starting and ending the capture, so the result holds just what that
    // step wrote. Google Test allows one stderr capture at a time, so a step must not start
    // another.
    static std::string stderrOf(const std::function<void()>& step) {
        testing::internal::CaptureStderr();
        step();
        return testing::internal::GetCapturedStderr();
    }
};

}  // namespace

// Each case parses one block into a fresh weapon and checks the result at once. Accessories are
// left to the end, since they need resolveReferences().
TEST_F(Weapons, TheWeaponBlockSetsItsKeysAndModes) {
    ASSERT_TRUE(ok);
    const std::string body = folder("gun.mf", {"Grip", "Barrel", "Muzzle"});
    // The base's add_accessory keys name these two types, and the accessory checks at the end look
    // them up in the scene by the same names.
    for (const char* name : {"scope", "strap"}) make<qx_CharacterModelType>(name);
    // The base has a Secondary mode and no Primary, so the inheritance case can tell a mode taken
    // from the parent from one the heir declares itself.
    auto* base = weapon("Gun_Base",
                        "filename = \"" + body + "\" @Mode \"Secondary\" { ammo_count = 4 }"
                        " add_accessory = \"scope\" add_accessory = \"strap,Grip\"");
    // The block is a std::string because some rows join in the model path at run time, and the
    // check is a std::function so that rows can capture locals. A failed ASSERT in a check returns
    // from that lambda alone, so the later cases still run.
    struct Case {
        const char* what;
        std::string block;
        std::function<void(tvx_WeaponModelType&)> check;
    };
    const Case cases[] = {
        {"no mode block gives no modes", "zoom_mag = 1",
         [](tvx_WeaponModelType& w) {
             // Index 2 lies past the two modes a weapon can have and must give null as well, not
             // read beyond them.
             EXPECT_EQ(w.getFireMode(0), nullptr);
             EXPECT_EQ(w.getFireMode(1), nullptr);
             EXPECT_EQ(w.getFireMode(2), nullptr);
         }},
        {"a second Primary edits the first",
         "@Mode \"Primary\" { ammo_count = 7 } @Mode \"primary\" { fire_period = 0.5 } @Mode \"Third\" { ammo_count = 9 }",
         [](tvx_WeaponModelType& w) {
             // Labels match whatever their case: "primary" reopens the mode "Primary" made, so one
             // object holds both 7 rounds and the 0.5 s period as 500 ms. The label "Third" makes
             // no mode, and its ammo_count of 9 must not reach either slot.
             ASSERT_NE(w.getFireMode(0), nullptr);
             EXPECT_EQ(w.getFireMode(0)->ammo_count, 7);
             EXPECT_EQ(w.getFireMode(0)->fire_period, 500);
             EXPECT_EQ(w.getFireMode(0)->number, 0);
             EXPECT_EQ(w.getFireMode(1), nullptr);
         }},
        {"an inherited secondary mode", "inherit(\"Gun_Base\") @Mode \"Primary\" { }",
         [&](tvx_WeaponModelType& w) {
             // The heir declares just a Primary, so slot 1 can come only from Gun_Base. It has to
             // be the heir's own object: its owner is w, not base, while its magazine of 4 is the
             // parent's.
             ASSERT_NE(w.getFireMode(1), nullptr);
             EXPECT_EQ(w.getFireMode(1)->ammo_count, 4);
             EXPECT_EQ(w.getFireMode(1)->getOwner(), &w);
             EXPECT_EQ(w.parent(), base);
             // Animation names are built from the parent's name in lower case, even for the
             // Primary that the heir itself declares.
             EXPECT_EQ(w.getHolsterAnimName(), "ub_holster_gun_base");
             EXPECT_EQ(w.getUpperBodyAnimName(), "ub_gun_base");
             EXPECT_EQ(w.getFireMode(0)->getReloadAnimName(), "reload0_gun_base");
         }},
        {"shared ammunition of one kind: the secondary's magazine is the primary's",
         "share_ammo = 1 @Mode \"Primary\" { weapon_ammo_index = 3 ammo_count = 30 }"
         " @Mode \"Secondary\" { weapon_ammo_index = 3 ammo_count = 5 }",
         [](tvx_WeaponModelType& w) {
             // Sharing needs the flag and the same ammunition kind in both modes. The secondary's
             // own count of 5 gives way to the primary's 30.
             EXPECT_TRUE(w.sharesAmmo());
             EXPECT_EQ(w.getFireMode(1)->ammo_count, 30);
             EXPECT_EQ(w.getFireMode(0)->getUpperBodyReloadAnimName(), "ub_reload0_" + w.name());
             // With one shared magazine the secondary reloads with the primary's animation, number
             // 0, but its fire and prefire animations keep its own number 1.
             EXPECT_EQ(w.getFireMode(1)->getReloadAnimName(), "reload0_" + w.name());
             EXPECT_EQ(w.getFireMode(1)->getFireAnimName(), "fire1_" + w.name());
             EXPECT_EQ(w.getFireMode(1)->getPrefireAnimName(), "ub_prefire1_" + w.name());
         }},
        {"kinds 3 and 4 share nothing",
         "share_ammo = 1 @Mode \"Primary\" { weapon_ammo_index = 3 } @Mode \"Secondary\" { weapon_ammo_index = 4 }",
         [](tvx_WeaponModelType& w) {
             // The block asks for sharing, but differing kinds switch it off, and the secondary
             // goes back to its own reload animation.
             EXPECT_FALSE(w.sharesAmmo());
             EXPECT_EQ(w.getFireMode(1)->getReloadAnimName(), "reload1_" + w.name());
         }},
        {"a primary needing no ammunition shares nothing",
         "share_ammo = 1 @Mode \"Primary\" { } @Mode \"Secondary\" { }",
         [](tvx_WeaponModelType& w) { EXPECT_FALSE(w.sharesAmmo()); }},
        {"one mode keeps the flag", "share_ammo = 1 @Mode \"Primary\" { }",
         [](tvx_WeaponModelType& w) { EXPECT_TRUE(w.sharesAmmo()); }},
        {"zoom and times", "zoom_mag = 2.5 holster_time = 0.35 unholster_time = 0.5",
         [](tvx_WeaponModelType& w) {
             // Zoom is kept in hundredths, so 2.5 becomes 250. Times are whole milliseconds, cut
             // off and not rounded: the float nearest 0.35 is slightly below it, which gives 349,
             // while 0.5 is exact and gives 500.
             EXPECT_EQ(w.zoom_mag, 250);
             EXPECT_EQ(w.holster_time, 349);
             EXPECT_EQ(w.unholster_time, 500);
         }},
        {"a negative holster time keeps the animation's", "holster_time = -1",
         [](tvx_WeaponModelType& w) { EXPECT_LT(w.holster_time, 0); }},
        {"zoom_mode as the identifier Fixed", "zoom_mode = Fixed",
         [](tvx_WeaponModelType& w) { EXPECT_EQ(w.weaponFlags, 1 | 8); }},
        {"zoom_mode as a quoted word", "zoom_mode = \"Fixed\"",
         [](tvx_WeaponModelType& w) { EXPECT_EQ(w.weaponFlags, 1); }},
        {"flags on and off", "exclusive_modes = 0 instant_autochange = 2",
         [](tvx_WeaponModelType& w) { EXPECT_EQ(w.weaponFlags, 2); }},
        {"key case", "WEAPON_SELECT_SOUND = \"hum\" Holster_Sound = \"tick\" weapon_select_sound = \"nothing\"",
         [&](tvx_WeaponModelType& w) {
             // Weapon keys match in mixed case, as Holster_Sound shows. The select sound must end
             // as null although an earlier key in capitals named "hum". Mode keys are stricter:
             // see the capitals case in the next test.
             EXPECT_EQ(w.weapon_select_sound.get(), nullptr);
             EXPECT_EQ(w.holster_sound.get(), sound("tick"));
         }},
        {"the player's joint", "",
         [](tvx_WeaponModelType& w) {
             // These are the values with no track keys at all; joint number 0 goes with "Root". A
             // named joint that cannot be found gives -1 instead, so 0 and -1 must stay distinct.
             EXPECT_EQ(w.track_to_joint, "Gun");
             EXPECT_EQ(w.track_joint, "Root");
             EXPECT_EQ(w.trackJointId, 0);
         }},
        {"a track joint of the weapon's model", "filename = \"" + body + "\" track_joint = \"Grip\"",
         [&](tvx_WeaponModelType& w) { EXPECT_EQ(w.trackJointId, w.findJointId("Grip")); }},
        {"a track joint it lacks", "track_joint = \"Nowhere\"",
         [](tvx_WeaponModelType& w) { EXPECT_EQ(w.trackJointId, -1); }},
        {"default damage effects", "add_def_damage_effect = \"fire|ice,spark\" add_def_damage_effect = \"smoke\"",
         [&](tvx_WeaponModelType& w) {
             // The text before the comma is the damage mask and the text after it the effect.
             // "smoke" has no comma, so it adds no entry and the size stays 1.
             ASSERT_EQ(w.defaultDamageEffects.size(), 1u);
             EXPECT_EQ(w.defaultDamageEffects[0].mask, scene->damageTypeMask("fire|ice"));
             EXPECT_EQ(w.defaultDamageEffects[0].effect.get(), effect("spark"));
         }},
    };
    // The counter gives each case its own type name, w0, w1 and so on, so that no case edits the
    // type of an earlier one.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lower case: the animation names take the base name as it is then.
        c.check(*weapon(("w" + std::to_string(n++)).c_str(), c.block));
    }
    // Accessories are built once the scene's types are all known.
    base->resolveReferences();
    // Both names must resolve, in the order they were given. "scope" names no joint and hangs on
    // "Root"; "strap,Grip" takes the joint after its comma.
    ASSERT_EQ(base->accessories.size(), 2u);
    EXPECT_EQ(base->accessories[0].joint, "Root");
    EXPECT_EQ(base->accessories[0].type.get(), scene->findModelType("scope"));
    EXPECT_EQ(base->accessories[1].joint, "Grip");
    EXPECT_EQ(base->accessories[1].type.get(), scene->findModelType("strap"));
    // Resolving again must not append the same accessories a second time.
    base->resolveReferences();
    EXPECT_EQ(base->accessories.size(), 2u);
}

// Each case puts its keys into a single mode of a new weapon. Refused values are checked twice:
// the field keeps its default, and the log counts after the loop show that the refusal was
// reported.
TEST_F(Weapons, ModeKeysTheirTimesAndKinds) {
    ASSERT_TRUE(ok);
    LogFile log("modekeys");
    const std::string body = folder("rifle.mf", {"Barrel", "Muzzle"});
    // "bolt" is a projectile type and "pebble" a plain model type. Both exist in the scene, so the
    // pebble case tests the class of the type found and not a missing name.
    auto* projectile = make<ProjectileTypeDouble>("bolt");
    make<qx_ModelType>("pebble");
    struct Case {
        const char* what;
        const char* label;
        std::string keys;
        std::function<void(tvx_fireMode&)> check;
    };
    const Case cases[] = {
        {"period alone", "Primary", "fire_period = 0.25",
         [](tvx_fireMode& m) {
             // fire_period also fills fire_period2 as long as no second period has been given.
             EXPECT_EQ(m.fire_period, 250);
             EXPECT_EQ(m.fire_period2, 250);
         }},
        {"second period first", "Primary", "fire_period2 = 0.5 fire_period = 0.25",
         [](tvx_fireMode& m) {
             // Here the second period was given first, so the later fire_period must leave its 500
             // alone. The order of the two keys must not matter.
             EXPECT_EQ(m.fire_period, 250);
             EXPECT_EQ(m.fire_period2, 500);
         }},
        {"0.35 s", "Primary", "chargeup_time = 0.35 fire_period = 0.35",
         [](tvx_fireMode& m) {
             EXPECT_EQ(m.chargeup_time, 349);
             EXPECT_EQ(m.fire_period, 349);
         }},
        {"a key in capitals is only digested", "Primary", "WEAPON_TYPE = \"defensive\"",
         [](tvx_fireMode& m) { EXPECT_EQ(m.weapon_type, 1); }},
        {"an identifier", "Primary", "weapon_type = Ray", [](tvx_fireMode& m) { EXPECT_EQ(m.weapon_type, 2); }},
        {"defensive", "Primary", "weapon_type = \"DEFENSIVE\"", [](tvx_fireMode& m) { EXPECT_EQ(m.weapon_type, 3); }},
        {"a number", "Primary", "weapon_type = 4", [](tvx_fireMode& m) { EXPECT_EQ(m.weapon_type, 4); }},
        {"detonator in the secondary", "Secondary", "weapon_type = \"detonator\"",
         [](tvx_fireMode& m) { EXPECT_EQ(m.weapon_type, 5); }},
        {"a delay given as a string", "Primary", "weapon_fire_delay = \"0.5\"",
         [](tvx_fireMode& m) {
             // A quoted number still switches delayed fire on, but its value is not taken: the
             // delay stays 100 ms and does not become 500.
             EXPECT_TRUE(m.modeFlags & tvx_fireMode::kDelayedFire);
             EXPECT_EQ(m.weapon_fire_delay, 100);
         }},
        {"fire on release sets delayed fire", "Primary", "fire_on_release = 1 weapon_auto_fire = 0",
         [](tvx_fireMode& m) { EXPECT_EQ(m.modeFlags, 0x100u | 0x80 | 0x4 | 0x2); }},
        {"the second forms follow", "Primary", "weapon_ray_damage = 7 weapon_projectile_velocity = 900",
         [](tvx_fireMode& m) {
             // Setting the first form of damage or velocity also sets the second when the block
             // gives none, just as with the two fire periods.
             EXPECT_EQ(m.weapon_ray_damage2, 7.0f);
             EXPECT_EQ(m.weapon_projectile_velocity2, 900.0f);
         }},
        {"the projectile and the scene's names", "Primary",
         "weapon_projectile = \"bolt\" damage_type = \"acid\" defensive_direction = \"f|B\" muzzle_effect = \"flash\"",
         [&](tvx_fireMode& m) {
             // The projectile comes back as the very object made above, and the damage mask
             // matches what the scene computes for the same word. The direction letters are joined
             // by "|" and read in either case, each adding a bit: 1 | 32 is 33.
             EXPECT_EQ(m.projectileType(), projectile);
             EXPECT_EQ(m.damage_type, scene->damageTypeMask("acid"));
             EXPECT_EQ(m.defensive_direction, 1 | 32);
             EXPECT_EQ(m.muzzle_effect.get(), effect("flash"));
         }},
        {"a type of another class is no projectile", "Primary", "weapon_projectile = \"pebble\"",
         [&](tvx_fireMode& m) { EXPECT_EQ(m.projectileType(), nullptr); }},
        {"discharge effects at joints", "Primary",
         "add_discharge_effect = \"spark\" add_discharge_effect = \"smoke,Barrel\""
         " add_discharge_effect = \"smoke,Stock\" add_discharge_effect = \"nothing\""
         " muzzle_joint = \"Muzzle\" trigger_down_player_effect = \"flash,Barrel\"",
         [&](tvx_fireMode& m) {
             // Of the four effects added two survive: "smoke,Stock" is dropped because the model
             // has no such joint, "nothing" because no such effect exists. An effect without a
             // joint gets joint 0.
             ASSERT_EQ(m.dischargeEffects.size(), 2u);
             EXPECT_EQ(m.dischargeEffects[0].joint, 0);
             EXPECT_EQ(m.dischargeEffects[0].effect.get(), effect("spark"));
             EXPECT_EQ(m.dischargeEffects[1].joint, m.getOwner()->findJointId("Barrel"));
             // Without this check the comparison above would also pass if both sides had fallen
             // back to joint 0.
             EXPECT_GT(m.dischargeEffects[1].joint, 0);
             EXPECT_EQ(m.muzzleJointId, m.getOwner()->findJointId("Muzzle"));
             EXPECT_EQ(m.triggerDownPlayerEffect.get(), effect("flash"));
             EXPECT_EQ(m.triggerDownPlayerJoint, m.getOwner()->findJointId("Barrel"));
         }},
        // What the fields cannot hold is refused, not wrapped.
        {"values past their fields", "Primary",
         "weapon_ammo_index = 12 ammo_count = 200 ammo_per_shot = -3 weapon_ray_number = 0 attempts_per_ray = 65"
         " fire_period = 40 chargeup_time = -33",
         [](tvx_fireMode& m) {
             // These are the defaults, so a refused value is neither clamped nor stored in part.
             // Times are held to about 32.767 s either way: 40 s leaves the period at 1000, and
             // -33 s leaves the charge-up time at -1.
             EXPECT_EQ(m.weapon_ammo_index, -1);
             EXPECT_EQ(m.ammo_count, 0);
             EXPECT_EQ(m.ammo_per_shot, 1);
             EXPECT_EQ(m.weapon_ray_number, 1);
             EXPECT_EQ(m.attempts_per_ray, 1);
             EXPECT_EQ(m.fire_period, 1000);
             EXPECT_EQ(m.chargeup_time, -1);
         }},
        {"values at their limits", "Primary",
         "weapon_ammo_index = 9 ammo_count = 127 weapon_ray_number = 64 attempts_per_ray = 1 fire_period = 32.7675",
         [](tvx_fireMode& m) {
             // The largest accepted values. 32.7675 s is 32767.5 ms, and cutting off the fraction
             // gives 32767, the most a signed 16-bit number holds; rounding up would overflow it.
             EXPECT_EQ(m.weapon_ammo_index, 9);
             EXPECT_EQ(m.ammo_count, 127);
             EXPECT_EQ(m.weapon_ray_number, 64);
             EXPECT_EQ(m.fire_period, 32767);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The number in the name keeps the weapons apart, and the leading "m" is what the search
        // for "on m" after the loop relies on.
        tvx_WeaponModelType* w = weapon(("m" + std::to_string(n++)).c_str(), "filename = \"" + body +
                                                                                  "\"\n@Mode \"" + c.label + "\" {\n" +
                                                                                  c.keys + " }");
        tvx_fireMode* m = w->getFireMode(std::string(c.label) == "Primary" ? 0 : 1);
        ASSERT_NE(m, nullptr);
        c.check(*m);
    }
    // The counts run over the whole table, so a new case that provokes one of these messages
    // changes them.
    EXPECT_EQ(log.count("Couldn't find Stock on m"), 1);
    // The four are ammo_count 200, ammo_per_shot -3, weapon_ray_number 0 and attempts_per_ray 65.
    // The case with values at their limits must add none.
    EXPECT_EQ(log.count("outside"), 4);
    EXPECT_EQ(log.count("an ammunition kind is 0 to 9"), 1);
    // One for the fire period of 40 s and one for the charge-up time of -33 s.
    EXPECT_EQ(log.count("a fire mode keeps at most 32.767 seconds"), 2);
    // A detonator is accepted as type 5 in the secondary. In the primary it becomes type 2, the
    // same as "Ray", and the refusal goes to stderr, which is why it is captured here and not
    // counted in the log.
    const std::string said = stderrOf([&] {
        tvx_WeaponModelType* w = weapon("d", "@Mode \"Primary\" { weapon_type = \"detonator\" }");
        EXPECT_EQ(w->getFireMode(0)->weapon_type, 2);
    });
    EXPECT_NE(said.find("Only secondary mode can be detonator"), std::string::npos);
    // A mode with no weapon takes nothing.
    tvx_fireMode loose(nullptr, 0);
    // The value is valid and would give 500 ms, so the unchanged 1000 below can only be due to the
    // missing owner.
    v_GODValue v{};
    v.number = 0.5f;
    loose.setProperty("fire_period", &v, kGodNumber);
    EXPECT_EQ(loose.fire_period, 1000);
    EXPECT_EQ(log.count("No weaponModelType assigned for fire mode"), 1);
}

// Sends three weapons: a full one, one with nothing but defaults, and an heir of the first. Gun
// must go before Scoped, because the heir's data leaves out what equals its parent's and the
// client fills that in from the Gun it already has.
TEST_F(Weapons, AClientBuildsTheSameWeaponFromItsCreationData) {
    ASSERT_TRUE(ok);
    const std::string body = folder("gun.mf", {"Grip", "Barrel", "Muzzle"});
    make<qx_CharacterModelType>("scope");
    auto* gun = weapon("Gun", "filename = \"" + body +
                                  "\" track_to_joint = \"Gun\" weapon_select_sound = \"hum\" holster_time = 0.25"
                                  "\n exclusive_modes = 0 track_joint = \"Grip\" add_accessory = \"scope,Barrel\""
                                  "\n @Mode \"Primary\" { fire_period = 0.1 fire_period2 = 0.4 weapon_fire_delay = 0.2"
                                  "\n weapon_fire_sound = \"tick\" up_phase_sound = \"hum\" ammo_per_shot = 2"
                                  "\n chargeup_time = 1 min_chargeup_time = 0.1 auto_release_time = 2"
                                  "\n weapon_reload_time = 1.5 auto_reload = 1 muzzle_joint = \"Muzzle\" ammo_count = 12"
                                  "\n weapon_ammo_index = 2 muzzle_effect = \"flash\" idle_muzzle_effect = \"smoke\""
                                  "\n add_discharge_effect = \"spark,Barrel\" trigger_down_player_effect = \"smoke,Grip\""
                                  "\n weapon_ray_length = 50 }"
                                  "\n @Mode \"Secondary\" { fire_period = 0.3 }");
    // Builds the accessory list from its names; it has to be done before the weapon is sent, as
    // the client is expected to have the accessory too.
    gun->resolveReferences();
    auto* plain = weapon("Plain", "track_to_joint = \"Bip01 R Hand\"");
    // An heir that changes only its zoom.
    auto* scoped = weapon("Scoped", "inherit(\"Gun\") zoom_mag = 4");
    scoped->resolveReferences();

    tvx_WeaponModelType* client = toClient(gun);
    ASSERT_NE(client, nullptr);
    const tvx_fireMode &a = *gun->getFireMode(0), &b = *client->getFireMode(0);
    // Every carried field as the server has it.
    EXPECT_EQ(b.weapon_fire_delay, a.weapon_fire_delay);
    for (int i = 0; i < tvx_fireMode::kSoundCount; ++i) EXPECT_EQ(b.sounds[i].get(), a.sounds[i].get()) << i;
    EXPECT_EQ(b.ammo_per_shot, 2);
    EXPECT_EQ(b.chargeup_time, 1000);
    EXPECT_EQ(b.min_chargeup_time, 100);
    EXPECT_EQ(b.auto_release_time, 2000);
    EXPECT_EQ(b.weapon_reload_time, 1500);
    EXPECT_EQ(b.modeFlags, a.modeFlags);
    EXPECT_EQ(b.muzzleJointId, a.muzzleJointId);
    // Equal numbers alone would pass if both sides had lost the joint and stood at 0.
    EXPECT_GT(b.muzzleJointId, 0);
    EXPECT_EQ(b.ammo_count, 12);
    EXPECT_EQ(b.fire_period, 100);
    EXPECT_EQ(b.fire_period2, 400);
    EXPECT_EQ(b.weapon_ammo_index, 2);
    EXPECT_EQ(b.muzzle_effect.get(), effect("flash"));
    EXPECT_EQ(b.trigger_down_muzzle_effect.get(), nullptr);
    EXPECT_EQ(b.idle_muzzle_effect.get(), effect("smoke"));
    EXPECT_EQ(b.dischargeEffects, a.dischargeEffects);
    EXPECT_EQ(b.triggerDownPlayerEffect.get(), effect("smoke"));
    EXPECT_EQ(b.triggerDownPlayerJoint, a.triggerDownPlayerJoint);
    // What the creation data leaves out keeps its defaults.
    EXPECT_EQ(b.weapon_ray_length, 1000.0f);
    // The ray length above shows the rule: the server's Gun has 50, yet the client keeps 1000,
    // because that field is not sent.
    EXPECT_EQ(b.muzzle_joint, "Muzzle");
    // The client's second period follows its first when it is not sent.
    EXPECT_EQ(client->getFireMode(1)->fire_period, 300);
    EXPECT_EQ(client->getFireMode(1)->fire_period2, 300);
    EXPECT_EQ(client->track_to_joint, "Gun");
    EXPECT_EQ(client->weapon_select_sound.get(), sound("hum"));
    EXPECT_EQ(client->holster_time, 250);
    // exclusive_modes = 0 cleared the one flag that is on by default, so an empty flag word is
    // itself a change that must travel.
    EXPECT_EQ(client->weaponFlags, 0);
    EXPECT_EQ(client->trackJointId, gun->trackJointId);
    ASSERT_EQ(client->accessories.size(), 1u);
    EXPECT_EQ(client->accessories[0].joint, "Barrel");
    // The joint's number travels and its name does not: trackJointId matches the server's while
    // the text stays empty.
    EXPECT_EQ(client->track_joint, "");

    EXPECT_TRUE(recordOf(gun, false).whole);

    // "Bip01 R Hand" is what a client starts with: not sent.
    tvx_WeaponModelType* plainClient = toClient(plain);
    ASSERT_NE(plainClient, nullptr);
    // The mask is worked out on request, so it has to be computed before it is read.
    plain->computeDefinitionMask();
    EXPECT_EQ(plain->definitionMask, 0u);
    EXPECT_EQ(plainClient->track_to_joint, "Bip01 R Hand");
    EXPECT_EQ(plainClient->getFireMode(0), nullptr);
    EXPECT_EQ(plainClient->getFireMode(1), nullptr);
    gun->computeDefinitionMask();
    EXPECT_TRUE(gun->definitionMask & tvx_WeaponModelType::kTrackToJoint);

    scoped->computeDefinitionMask();
    // Compared as a whole, so that a field wrongly taken as changed, such as the holster time the
    // heir got from Gun, shows up as an extra bit.
    EXPECT_EQ(scoped->definitionMask, 0x1u | 0x8 | 0x2000 | 0x4000);
    scoped->getFireMode(0)->computeCreationMask();
    // The heir's modes equal its parent's: the mask and number alone.
    EXPECT_EQ(scoped->getFireMode(0)->creationMask, 0u);
    EXPECT_EQ(scoped->getFireMode(0)->creationLength(), 2);
    tvx_WeaponModelType* scopedClient = toClient(scoped);
    ASSERT_NE(scopedClient, nullptr);
    // The heir must hang on the client's own Gun, not on the server's object. The zoom of 400 is
    // its own; the holster time of 250 and the sounds below come through this parent.
    EXPECT_EQ(scopedClient->parent(), client);
    EXPECT_EQ(scopedClient->zoom_mag, 400);
    EXPECT_EQ(scopedClient->holster_time, 250);
    EXPECT_EQ(scopedClient->weapon_select_sound.get(), sound("hum"));
    EXPECT_EQ(scopedClient->track_to_joint, "Gun");
    ASSERT_EQ(scopedClient->accessories.size(), 1u);
    const tvx_fireMode& c = *scopedClient->getFireMode(0);
    EXPECT_EQ(c.fire_period2, 400);
    EXPECT_EQ(c.ammo_count, 12);
    EXPECT_EQ(c.dischargeEffects, a.dischargeEffects);
    // Slot 7 is where up_phase_sound is kept: it is the one mode key of Gun that names "hum".
    EXPECT_EQ(c.sounds[7].get(), sound("hum"));
    EXPECT_EQ(scopedClient->getFireMode(1)->fire_period, 300);
}

// Tells two kinds of bad data apart. A record that ends early or claims too many entries builds
// nothing, while a joint number outside the model still gives a weapon, with that joint put back
// to a fallback.
TEST_F(Weapons, DamagedCreationDataBuildsNoWeapon) {
    ASSERT_TRUE(ok);
    LogFile log("weaponcuts");
    const std::string body = folder("gun.mf", {"Grip", "Muzzle"});
    auto* gun = weapon("Gun", "filename = \"" + body + "\" add_accessory = \"scope\" zoom_overlay = \"o\""
                       " @Mode \"Primary\" { muzzle_joint = \"Muzzle\" add_discharge_effect = \"spark\" }"
                       " @Mode \"Secondary\" { }");
    gun->resolveReferences();
    const auto record = recordOf(gun, false);
    ASSERT_TRUE(record.whole);
    // Tries every length short of the full one, from zero bytes up. The full record must then be
    // accepted, which shows that the cuts caused the refusals and not the weapon itself.
    for (size_t cut = 0; cut < record.bytes.size(); ++cut)
        EXPECT_FALSE(arrive(tvx_WeaponModelType::kClassId, record, cut)) << cut;
    EXPECT_TRUE(arrive(tvx_WeaponModelType::kClassId, record));

    // Counts past what the bytes could hold, and joints the model lacks.
    int patches = 0;
    // Changes the finished weapon in memory, after its text was parsed, so values the text could
    // not produce still reach the record. Each call uses a new name, Patched0, Patched1 and so on.
    auto patched = [&](const std::function<void(tvx_WeaponModelType&)>& change) {
        auto* w = weapon(("Patched" + std::to_string(patches++)).c_str(), "filename = \"" + body + "\" @Mode \"Primary\" { muzzle_joint = \"Muzzle\" }");
        change(*w);
        return recordOf(w, false);
    };
    auto huge = patched([](tvx_WeaponModelType& w) { w.getFireMode(0)->dischargeEffects.resize(3); });
    // The record ends with the mode's three entries of five bytes, after
    // their count.
    huge.bytes[huge.bytes.size() - 16] = char(0x7f);
    // The cut records above may have logged the same message, so the check is for one more and not
    // for a total of one.
    const int told = log.count("more discharge effects than its data holds");
    EXPECT_FALSE(arrive(tvx_WeaponModelType::kClassId, huge));
    EXPECT_EQ(log.count("more discharge effects than its data holds"), told + 1);

    // The model has nowhere near 40 or 17 joints, so both numbers are out of range for it.
    auto far = patched([](tvx_WeaponModelType& w) {
        w.getFireMode(0)->muzzleJointId = 40;
        w.trackJointId = 17;
    });
    u_RefPtr<wire_Object> made = arrive(tvx_WeaponModelType::kClassId, far);
    auto* client = dynamic_cast<tvx_WeaponModelType*>(made.get());
    ASSERT_NE(client, nullptr);
    // The joints are checked against the model by the end of this step, so the fields and the log
    // are read after it. The muzzle falls back to joint 0, the track joint to -1. client is a
    // plain pointer, kept alive by made.
    client->createdFrom(nullptr);
    EXPECT_EQ(client->getFireMode(0)->muzzleJointId, 0);
    EXPECT_EQ(client->trackJointId, -1);
    EXPECT_EQ(log.count("muzzle joint 40 is not one of its"), 1);
    EXPECT_EQ(log.count("track joint 17 is not one of its"), 1);
}

// A weapon is saved in two parts, the record and the post-save data, and they must be read back in
// that order. What is checked before loadPost has to come from the record alone.
TEST_F(Weapons, ASavedWeaponComesBackWithItsModesAndDamageEffects) {
    ASSERT_TRUE(ok);
    auto* projectile = make<ProjectileTypeDouble>("bolt");
    auto* gun = weapon("Gun", "track_joint = \"Root\" add_accessory = \"scope,Hand\" detonation_time = 1.5"
                              "\n detonation_effect = \"flash\""
                              "\n add_def_damage_effect = \"fire,spark\" add_def_damage_effect = \"ice|acid,smoke\""
                              "\n add_def_damage_effect = \"|,flash\""
                              "\n @Mode \"Secondary\" { weapon_type = \"detonator\" weapon_ray_spread = 0.25"
                              "\n weapon_projectile = \"bolt\" collision_effect = \"spark\" orient_effect_to_aim = 1"
                              "\n impact_notify = 0 add_discharge_effect = \"smoke\" launch_joint = \"Hand\""
                              "\n fire_period2 = 0.5 damage_type = \"fire\" ai_max_range = 700 }");
    // No key in the block above sets such a pair, so one is added by hand to have something to
    // save.
    gun->getFireMode(1)->extraPairs.push_back({7, 2.5f});
    // The record, then the post-save data.
    const auto record = recordOf(gun, true);
    ASSERT_TRUE(record.whole);
    MemoryChunks saved;
    // Pointers in the saved data are found again through this table, so its order matters: the
    // weapon sits at index 4, which is replaced below.
    saved.objects = {projectile, effect("spark"), effect("smoke"), effect("flash"), gun};
    gun->savePost(saved);

    const char* cursor = record.bytes.data();
    // The constructor moves cursor forward as it reads; it must stop exactly at the end, as
    // checked below, or the reader and the writer disagree on the layout.
    auto back = held(new tvx_WeaponModelType(&cursor, record.bytes.data() + record.bytes.size(), true, true));
    kept.push_back(back);
    ASSERT_NE(back->getMainVersion(), nullptr);
    // The owner pointer names the loaded weapon.
    saved.objects[4] = back.get();
    EXPECT_EQ(cursor, record.bytes.data() + record.bytes.size());
    EXPECT_EQ(back->accessoryNames, gun->accessoryNames);
    EXPECT_EQ(back->detonation_time, 1.5f);
    EXPECT_EQ(back->detonation_effect.get(), effect("flash"));
    ASSERT_NE(back->getFireMode(1), nullptr);
    EXPECT_EQ(back->getFireMode(0), nullptr);
    // Reading has to start again from where savePost began writing.
    saved.rewind();
    back->loadPost(saved);
    ASSERT_EQ(back->defaultDamageEffects.size(), 3u);
    // The bare "|" names no damage type and stands for every one, so its mask has all bits set.
    const uint32_t masks[] = {scene->damageTypeMask("fire"), scene->damageTypeMask("ice|acid"), ~0u};
    const char* names[] = {"spark", "smoke", "flash"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back->defaultDamageEffects[i].mask, masks[i]) << i;
        EXPECT_EQ(back->defaultDamageEffects[i].effect.get(), effect(names[i])) << i;
    }
    const tvx_fireMode& m = *back->getFireMode(1);
    EXPECT_EQ(m.weapon_type, 5);
    EXPECT_EQ(m.weapon_ray_spread, 0.25f);
    EXPECT_EQ(m.projectileType(), projectile);
    EXPECT_EQ(m.collision_effect.get(), effect("spark"));
    EXPECT_TRUE(m.orient_effect_to_aim);
    EXPECT_FALSE(m.impact_notify);
    // Whether the second period was given is saved with its value. Without it a later fire_period
    // would overwrite the 500.
    EXPECT_TRUE(m.period2Given);
    EXPECT_EQ(m.fire_period2, 500);
    EXPECT_EQ(m.launch_joint, "Hand");
    EXPECT_EQ(m.damage_type, scene->damageTypeMask("fire"));
    EXPECT_EQ(m.ai_max_range, 700.0f);
    EXPECT_EQ(m.dischargeEffectTexts, std::vector<std::string>{"smoke"});
    ASSERT_EQ(m.extraPairs.size(), 1u);
    EXPECT_EQ(m.extraPairs[0].key, 7);
    EXPECT_EQ(m.extraPairs[0].value, 2.5f);
    // Saved records cut short build no weapon.
    for (size_t cut = 0; cut + 1 < record.bytes.size(); cut += 3) {
        const char* c = record.bytes.data();
        // A constructor cannot return failure, so a null main version is how a cut record shows.
        // The cursor is taken afresh on each pass because reading moves it.
        auto part = held(new tvx_WeaponModelType(&c, record.bytes.data() + cut, true, true));
        EXPECT_EQ(part->getMainVersion(), nullptr) << cut;
        part->destroy();
    }
}

// Sounds travel as indices into each side's table: a dedicated server,
// which plays nothing, keeps the table its clients load.
TEST(WeaponSounds, AServerWithoutSoundKeepsItsClientsTable) {
    ScratchFolder scratch("soundtable");
    InFolder in(scratch.path());
    writeTestSounds(scratch.path());
    std::vector<int> server, client;
    {
        auto game = u_RefPtr<TypesGame>::adopt(new TypesGame);
        // Has to come before init, which sets up sound.
        game->playWithoutSound();
        ASSERT_TRUE(game->init("--game tvxsounds --tp none"));
        qx_SoundSystemRef* system = *qx_SoundSystem_getSystem();
        for (const char* name : {"tick", "hum"}) {
            qx_SoundRef** sound = qx_SoundSystem_getSound_pchar(system, name);
            server.push_back(qx_SoundSystem__index(system, sound ? *sound : nullptr));
        }
        // The sound system is global, so the game and then the system are shut down before the
        // client's side builds its own; otherwise the second half would read the server's table
        // again.
        game->uninit();
        game.reset();
        qx_SoundSystem_uninit();
    }
    {
        NullSounds sounds;
        for (const char* name : {"tick", "hum"}) client.push_back(qx_SoundSystem__index(sounds.system, sounds.sound(name)));
    }
    EXPECT_EQ(server, client);
    // Two tables that found nothing could also be equal. The index must not be 0, and the two
    // sounds must differ, for the match above to mean anything.
    EXPECT_NE(server[0], 0);
    EXPECT_NE(server[0], server[1]);
}

namespace {

// The game's description files as the dispatcher hands their blocks on:
// each "Weapon" or "Armour" block to the type its maker makes.
struct Sections : v_GODFileObject {
    explicit Sections(TypesWorld& w) : world(w) {}
    // Returns null for a block type with no registered maker. A made object is put in world.kept
    // before its plain pointer is handed to the reader, since the local reference ends with this
    // call.
    v_GODFileObject* createChild(const char* type, const char* label) override {
        tvx_Game::SectionFactory maker = tvx_Game::sectionFactory(type);
        if (!maker) return nullptr;
        u_RefPtr<wire_Object> made = maker(label, world.scene.get());
        world.kept.push_back(made);
        return dynamic_cast<v_GODFileObject*>(made.get());
    }
    TypesWorld& world;
};

}  // namespace

// Loads the real weapon and armour files instead of text written for the test, so it fails when
// either the files or the parser change in a way the other does not follow.
TEST_F(Weapons, TheGameFoldersWeaponsAndArmourLoad) {
    ASSERT_TRUE(ok);
    // The makers must be registered before reading, or createChild finds none for the "Weapon" and
    // "Armour" blocks. The rocket type must exist too, because the launcher names it as its
    // projectile.
    registerCombatTypeSections();
    make<ProjectileTypeDouble>("rocket");
    LogFile log("gamefolder");
    {
        InFolder game(std::string(VORN_GAME_DIR) + "/tvx");
        Sections sections(*this);
        for (const char* file : {"weapons.god", "armour.god"}) GodFileReader().readFile(&sections, file, 0);
    }
    auto* pistol = dynamic_cast<tvx_WeaponModelType*>(scene->findWeaponType("Pistol"));
    auto* launcher = dynamic_cast<tvx_WeaponModelType*>(scene->findWeaponType("Launcher"));
    ASSERT_TRUE(pistol && launcher);
    ASSERT_TRUE(pistol->getFireMode(0) && pistol->getFireMode(1));
    EXPECT_TRUE(pistol->sharesAmmo());
    EXPECT_EQ(pistol->getFireMode(0)->weapon_type, tvx_fireMode::kRay);
    EXPECT_GT(pistol->getFireMode(0)->muzzleJointId, 0);
    EXPECT_GT(pistol->trackJointId, 0);
    EXPECT_EQ(launcher->getFireMode(0)->projectileType(), scene->findModelType("rocket"));
    EXPECT_EQ(launcher->getFireMode(1)->weapon_type, tvx_fireMode::kDetonator);
    EXPECT_EQ(launcher->getFireMode(0)->weapon_projectile_velocity2, 1400.0f);
    // Armour is numbered in the order of the file: Vest is 0 and the helmet 1. Reordering those
    // blocks breaks the lookups below.
    EXPECT_EQ(scene->armourTableSize(), 2);
    auto* vest = dynamic_cast<tvx_ArmourModelType*>(scene->getArmourType(0));
    auto* helmet = dynamic_cast<tvx_ArmourModelType*>(scene->getArmourType(1));
    ASSERT_TRUE(vest && helmet);
    EXPECT_EQ(vest->name(), "Vest");
    EXPECT_EQ(vest->location, 0);
    EXPECT_EQ(helmet->location, 1);
    EXPECT_EQ(helmet->hitPoints, 60.0f);
    // The log was opened before the files were read, so it covers the whole load. Its full text is
    // printed on failure to show which block complained.
    EXPECT_EQ(log.count("^1"), 0) << log.text();
    EXPECT_EQ(log.count("Couldn't open"), 0) << log.text();
}
