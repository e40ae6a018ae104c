// Player types: the "Player" block's keys and nested blocks, reactions and
// sub-records with their lookups, the loadout of weapon slots, overrides,
// armour and ammunition limits, what a client builds from a type's
// creation data and its own reading of the type's file, and what a saved
// game gives back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tvx/combat/tests/types_world.h"
#include "tvx/combat/types/armour_model_type.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/effects/tests/memory_chunks.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/players/type/player_model_type.h"

namespace {

// Each test starts with an empty world and fills it through these helpers, which give a type its
// block text and hand back the finished type. A type must be made before the block that names it,
// so the tests create weapons and armour first and the players that use them afterwards. Every
// test asserts ok before it touches the world.
struct PlayerTypes : ::testing::Test, TypesWorld {
    // A type read from its own file under "models\players", as the game
    // reads it (the file is what a client reads again).
    tvx_PlayerModelType* player(const char* name, const std::string& block) {
        // The type keeps its file name with backslashes, the form that its creation data carries
        // and that the check against "models\players" expects, while the file on disk is written
        // through a path with forward slashes.
        const std::string file = std::string("models\\players\\") + name + ".god";
        std::filesystem::create_directories(scratch.file("models/players"));
        // The stream is a temporary, so the file is closed and complete when this statement ends.
        // It holds the whole "@Player" block, whereas the reader below gets only the inner text,
        // because the type it fills already exists.
        std::ofstream(scratch.file("models/players/" + std::string(name) + ".god"))
            << "@Player \"" << name << "\" {\n" << block << "\n}\n";
        auto* type = make<tvx_PlayerModelType>(name);
        type->godFileName = file;
        GodFileReader().readBuffer(type, block.data(), int32_t(block.size()));
        return type;
    }
    tvx_WeaponModelType* weapon(const char* name, const std::string& block = "") {
        return describe<tvx_WeaponModelType>(name, block);
    }
    tvx_ArmourModelType* armour(const char* name, const std::string& block = "") {
        return describe<tvx_ArmourModelType>(name, block);
    }
    // Only one capture of stderr can be open at a time, so calls of this must not be nested. A
    // failed ASSERT inside the step leaves only the step, and the capture is still ended here.
    static std::string stderrOf(const std::function<void()>& step) {
        testing::internal::CaptureStderr();
        step();
        return testing::internal::GetCapturedStderr();
    }
};

}  // namespace

TEST_F(PlayerTypes, TheBlocksKeysSetTheTypesSettings) {
    ASSERT_TRUE(ok);
    struct Case {
        const char* what;
        std::string block;
        std::function<void(tvx_PlayerModelType&)> check;
    };
    // Limits are applied to what was read, not just to the text. A climb_ability of 0 falls back
    // to 1 while 0.5 ends as 0, so the range is judged before the fraction is cut; 2.9 passes in
    // the same way and becomes 2. The safe fall speed of 300 is lowered to 250 even when the block
    // never sets min_fall_vel.
    const Case cases[] = {
        {"a key in another case", "Run_Speed = 410 WALK_SPEED = 90.7",
         [](tvx_PlayerModelType& t) {
             EXPECT_EQ(t.run_speed, 410);
             // Whole-number settings drop the fraction, so 90.7 is kept as 90 and not rounded to
             // 91.
             EXPECT_EQ(t.walk_speed, 90);
         }},
        {"keys matched exactly go to the base", "Stamina_Recovery_Rate = 9 FileName = \"x.chr\"",
         [](tvx_PlayerModelType& t) {
             // Unlike run_speed, this key counts only in its exact spelling, so the 9 is not taken
             // and the setting stays at 5.
             EXPECT_EQ(t.stamina_recovery_rate, 5.0f);
             EXPECT_EQ(t.filename(), "");
         }},
        {"climbing 3", "climb_ability = 3", [](tvx_PlayerModelType& t) { EXPECT_EQ(t.climb_ability, 1); }},
        {"climbing 0", "climb_ability = 0", [](tvx_PlayerModelType& t) { EXPECT_EQ(t.climb_ability, 1); }},
        {"climbing -1", "climb_ability = -1", [](tvx_PlayerModelType& t) { EXPECT_EQ(t.climb_ability, 1); }},
        {"climbing 2.9", "climb_ability = 2.9", [](tvx_PlayerModelType& t) { EXPECT_EQ(t.climb_ability, 2); }},
        {"climbing 0.5", "climb_ability = 0.5", [](tvx_PlayerModelType& t) { EXPECT_EQ(t.climb_ability, 0); }},
        {"a safe fall above the least harmful one", "non_damage_fall_vel = 300 min_fall_vel = 250",
         [](tvx_PlayerModelType& t) { EXPECT_EQ(t.non_damage_fall_vel, 250); }},
        {"and without that key", "non_damage_fall_vel = 300",
         [](tvx_PlayerModelType& t) { EXPECT_EQ(t.non_damage_fall_vel, 250); }},
        {"no stamina ranges", "", [](tvx_PlayerModelType& t) { EXPECT_EQ(t.maxStamina, 200); }},
        {"stamina ranges sorted",
         "@StaminaRange \"low\" { max = 50 }\n@StaminaRange \"top\" { max = 200 }\n@StaminaRange \"mid\" { max = 100 }",
         [](tvx_PlayerModelType& t) {
             // The blocks come as 50, 200, 100 and must end up from the highest maximum to the
             // lowest, with each index renumbered to the new position. The stamina lookup and the
             // blending of neighbouring ranges build on that order.
             ASSERT_EQ(t.staminaRanges.size(), 3u);
             const int maxima[] = {200, 100, 50};
             for (int i = 0; i < 3; ++i) {
                 EXPECT_EQ(t.staminaRanges[size_t(i)].max, maxima[i]);
                 EXPECT_EQ(t.staminaRanges[size_t(i)].index, i);
             }
             EXPECT_EQ(t.staminaRanges[0].name, "top");
             EXPECT_EQ(t.maxStamina, 200);
         }},
        {"a range of the same label replaces the first",
         "@StaminaRange \"a\" { max = 50 }\n@StaminaRange \"A\" { max = 80 }\nclearStaminaRanges(1)",
         [](tvx_PlayerModelType& t) {
             // Labels match in any case, so "A" replaces "a" and the maximum follows the new
             // range. The clearing word with an argument does nothing; only the bare call in the
             // next case empties the list.
             ASSERT_EQ(t.staminaRanges.size(), 1u);
             EXPECT_EQ(t.maxStamina, 80);
         }},
        {"clearing the ranges", "@StaminaRange \"a\" { max = 50 }\nclearStaminaRanges()",
         [](tvx_PlayerModelType& t) { EXPECT_TRUE(t.staminaRanges.empty()); }},
        {"sounds, texts and numbers",
         "jump_sound = \"hum\" frag_message = \"%s got %s\" die_if_passedout = 1 ai_turn_rate = \"4\""
         " allowable_armour = \"a,b\" allowable_armour = \"c\" team = 2 offensive_damage_adj = 1.5",
         [&](tvx_PlayerModelType& t) {
             EXPECT_EQ(t.jump_sound.get(), sound("hum"));
             EXPECT_EQ(t.frag_message, "%s got %s");
             EXPECT_TRUE(t.die_if_passedout);
             // A single number fills both entries of the pair; "3,9" would set them apart.
             EXPECT_EQ(t.ai_turn_rate[0], 4.0f);
             EXPECT_EQ(t.ai_turn_rate[1], 4.0f);
             // A repeated allowable_armour starts the list again, so "a,b" is gone once "c" is
             // read.
             EXPECT_EQ(t.allowable_armour, std::vector<std::string>{"c"});
             EXPECT_EQ(t.team, 2);
             EXPECT_EQ(t.offensive_damage_adj, 1.5f);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a name of its own, T0, T1 and so on, and with it a new type and file, so
        // no setting leaks from one case into the next. An ASSERT that fails in a check ends that
        // case only.
        c.check(*player(("T" + std::to_string(n++)).c_str(), c.block));
    }
}

TEST_F(PlayerTypes, TheModelFileLiesInTheTypesOwnFolderUnlessAPathIsGiven) {
    ASSERT_TRUE(ok);
    std::filesystem::create_directories(scratch.file("models/players/Grunt"));
    // The model has to be on disk before the type is read, since a model that can't be opened is
    // replaced by the default one.
    std::ofstream(scratch.file("models/players/Grunt/grunt.chr")) << "x";
    std::string told = stderrOf([&] {
        EXPECT_EQ(player("Grunt", "filename = \"grunt.chr\"")->filename(), "models\\players\\Grunt\\grunt.chr");
    });
    EXPECT_EQ(told.find("Could not open player model"), std::string::npos);
    told = stderrOf([&] { EXPECT_EQ(player("Lost", "filename = \"lost.chr\"")->filename(), "default_player.chr"); });
    EXPECT_NE(told.find("Could not open player model models\\players\\Lost\\lost.chr. Using default instead."),
              std::string::npos);
    std::ofstream(scratch.file("elsewhere.chr")) << "x";
    // A name that brings its own path is kept as written and is not put under the type's folder.
    EXPECT_EQ(player("Given", "filename = \"./elsewhere.chr\"")->filename(), "./elsewhere.chr");
}

TEST_F(PlayerTypes, ReactionsApplyToTheHitsTheyName) {
    ASSERT_TRUE(ok);
    // The masks come from the scene, which gives each damage type name its bits, so the test
    // depends on no fixed bit values.
    const uint32_t fire = scene->damageTypeMask("fire"), ice = scene->damageTypeMask("ice");
    auto* t = player("Reacting",
                     "@PlayerAct \"wave\" { anim = \"w\" sound = \"tick\" effect = \"spark\" }\n"
                     "@PlayerAct \"salute\" { }\n"
                     "@PainAct \"hurt\" { health = \"50\" }\n"
                     "@PainAct \"low\" { health = \"0,30\" stamina = \"10,5\" damage_type = \"fire\" direction = \"f|b\" }\n"
                     "@PainAct \"any\" { duration = 0.5 }\n"
                     "@PainAct \"Hurt\" { health = \"60\" }\n"
                     "@DeathAct \"fall\" { twitch_anims = \"t1,t2\" }\n"
                     "@PlayerGib \"burst\" { add_effect = \"spark\" add_effect = \"smoke,Bip01 Head\" }");
    // Four blocks leave three acts. The earlier "hurt" is dropped and "Hurt" stands at the end of
    // the list, which gives the order low, any, Hurt.
    ASSERT_EQ(t->painActs.size(), 3u);
    // The second of one label, in any case, took the first one's place.
    EXPECT_EQ(t->painActs[2].name, "Hurt");
    // These references point into the type's list, so they are used only before the removal words
    // further down change it.
    const tvx_PainAct &low = t->painActs[0], &any = t->painActs[1], &hurt = t->painActs[2];
    // One number sets the lower limit and leaves the second at 0. An upper value below the lower
    // one sets no upper limit, which is why 500 passes here and 59 does not.
    EXPECT_EQ(hurt.health[0], 60);
    EXPECT_EQ(hurt.health[1], 0);
    EXPECT_TRUE(hurt.applies(~0u, 0xFF, 0, 60, 0));
    EXPECT_TRUE(hurt.applies(~0u, 0xFF, 0, 500, 0));
    EXPECT_FALSE(hurt.applies(~0u, 0xFF, 0, 59, 0));
    // Health "0,30" includes both ends. Stamina "10,5" has its upper value below the lower one, so
    // it only asks for 10 or more, and 99 passes in the next call.
    EXPECT_TRUE(low.applies(fire, 1, 0, 0, 10));
    // Direction "f|b" accepts bit 1 and bit 32. As "f" alone reads as 1, 32 is the bit of "b".
    EXPECT_TRUE(low.applies(fire, 32, 0, 30, 99));
    // This call and the three after it each break one condition alone: health 31 is over 30,
    // stamina 9 is under 10, ice is not fire, and direction bit 2 is neither "f" nor "b".
    EXPECT_FALSE(low.applies(fire, 1, 0, 31, 10));
    EXPECT_FALSE(low.applies(fire, 1, 0, 20, 9));
    EXPECT_FALSE(low.applies(ice, 1, 0, 20, 10));
    EXPECT_FALSE(low.applies(fire, 2, 0, 20, 10));
    // An act without limits takes every value, negative health and stamina included.
    EXPECT_TRUE(any.applies(~0u, 0xFF, 7, -40, -40));
    EXPECT_EQ(any.duration, 0.5f);
    const tvx_DeathAct& fall = t->deathActs[0];
    // With no direction given, the act must accept each of the seven single bits from 1 to 64.
    for (uint32_t dir = 1; dir < 0x80; dir <<= 1) EXPECT_TRUE(fall.applies(ice, dir, 123));
    EXPECT_EQ(fall.twitch_anims, (std::vector<std::string>{"t1", "t2"}));
    // One index over the three lists.
    EXPECT_EQ(t->getAct(0), &t->playerActs[0]);
    // The index runs through player acts, then pain acts, then death acts. With two, three and one
    // of them, pain acts start at 2 and the death act is 5; 6 and -1 lie outside and give null.
    EXPECT_EQ(t->getAct(2), &t->painActs[0]);
    EXPECT_EQ(t->getAct(5), &t->deathActs[0]);
    EXPECT_EQ(t->getAct(6), nullptr);
    EXPECT_EQ(t->getAct(-1), nullptr);
    // The result is the combined index: two player acts come first and "Hurt" is third among the
    // pain acts, so 2 + 2 = 4. This lookup minds the case, although labels of blocks do not.
    EXPECT_EQ(t->findAct("Hurt"), 4);
    EXPECT_EQ(t->findAct("hurt"), -1);
    EXPECT_EQ(t->findAct("fall"), 5);
    EXPECT_EQ(t->playerActs[0].sound.get(), sound("tick"));
    EXPECT_EQ(t->playerActs[0].effects, std::vector<std::string>{"spark"});
    ASSERT_EQ(t->gibs.size(), 1u);
    ASSERT_EQ(t->gibs[0].effects.size(), 2u);
    // An effect given without a joint is put on "Root". What follows the comma is taken whole as
    // the joint's name, spaces included.
    EXPECT_EQ(t->gibs[0].effects[0].joint, "Root");
    EXPECT_EQ(t->gibs[0].effects[0].type.get(), effect("spark"));
    EXPECT_EQ(t->gibs[0].effects[1].joint, "Bip01 Head");
    // The remove words take one string.
    const std::string removals = "removePainAct(\"HURT\") removeDeathAct(\"fall\", 1)";
    GodFileReader().readBuffer(t, removals.data(), int32_t(removals.size()));
    // The label is matched in any case, so "HURT" removes "Hurt" and two acts are left. The death
    // act stays, because its remove word was given a second argument.
    EXPECT_EQ(t->painActs.size(), 2u);
    EXPECT_EQ(t->deathActs.size(), 1u);
}

TEST_F(PlayerTypes, SubRecordsAndTheirLookups) {
    ASSERT_TRUE(ok);
    // The log has to be open before the type is read, since the messages counted below are written
    // while its blocks are parsed.
    LogFile log("subrecords");
    auto* t = player("Tired",
                     "@StaminaRange \"top\" { max = 200 speed_adj = 1 }\n"
                     "@StaminaRange \"mid\" { max = 100 speed_adj = 0.8 jump_adj = 0.755 }\n"
                     "@StaminaRange \"low\" { max = 50 speed_adj = 0.5 }\n"
                     "@DamageMap \"a\" { add_damage_type_adj = \"fire|gas,0.5\" add_damage_type_adj = \"fire|gas,2\" }\n"
                     "@DamageMap \"b\" { add_damage_type_adj = \"fire,0.5\" add_damage_type_adj = \"gas,2\""
                     " add_damage_type_adj = \"ice\" default_damage_adj = 0.1 add_joint = \"Bip01 L Thigh\" }\n"
                     "@LookTrackJoint \"look\" { joint = \"Root\" angles = \"(90,-45)(10,20)\" angles = \"(5)\" }\n"
                     "@Spawn \"Boss\" { ammo_count = \"3,300\" ammo_count = \"3,70000\" ammo_count = \"12,5\" ammo_count = \"4\" }\n"
                     "@Spawn \"grunt\" { start_weapons = \"a,b\" }\n"
                     "@Spawn \"GRUNT\" { default_weapon = \"c\" }");
    struct Case {
        float stamina;
        const char* range;
        float speed;
    };
    // Between two ranges the factor is blended along the line joining their maxima: 150 lies
    // halfway from 200 (1.0) to 100 (0.8) and gives 0.9, and 75 lies halfway from 100 (0.8) to 50
    // (0.5) and gives 0.65. Below the lowest maximum it sinks toward zero, so 25 of 50 halves 0.5
    // to 0.25. Above the highest there is no range and the factor is 1.
    for (const Case& c : {Case{150, "top", 1.0f + (150 - 200) * (0.8f - 1.0f) / (100 - 200)}, Case{100, "mid", 0.8f},
                          Case{250, nullptr, 1.0f}, Case{75, "mid", 0.65f}, Case{25, "low", 0.25f}}) {
        SCOPED_TRACE(c.stamina);
        // The range found is the one with the smallest maximum that still reaches the stamina: 150
        // is in "top", and 100 is already in "mid".
        tvx_StaminaRange* r = t->findStaminaRange(c.stamina);
        if (c.range) {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->name, c.range);
        } else {
            EXPECT_EQ(r, nullptr);
        }
        EXPECT_NEAR(t->getSpeedAdjust(c.stamina, nullptr), c.speed, 1e-5);
    }
    // Factors are also held as whole percents with the rest dropped, so 0.755 becomes 75.
    EXPECT_EQ(t->getStaminaRange(1)->jumpPercent, 75);
    EXPECT_EQ(t->getStaminaRange(3), nullptr);
    ASSERT_EQ(t->damageMaps.size(), 2u);
    // A second entry for the same set of damage types overwrites the first, which leaves one entry
    // with the factor 2.
    ASSERT_EQ(t->damageMaps[0]->damageTypeAdjusts.size(), 1u);
    EXPECT_EQ(t->damageMaps[0]->damageTypeAdjusts[0].factor, 2.0f);
    const tvx_DamageMap& b = *t->damageMaps[1];
    // Fire and gas were given apart and stay two entries; "ice" had no factor, so it is logged and
    // adds nothing.
    EXPECT_EQ(b.damageTypeAdjusts.size(), 2u);
    // The mask covers both entries, and the answer is fire's 0.5, neither gas's 2 nor the product
    // of the two.
    EXPECT_EQ(b.getDamageAdjust(scene->damageTypeMask("fire|gas")), 0.5f);
    // No entry covers acid, so the map's default_damage_adj answers.
    EXPECT_EQ(b.getDamageAdjust(scene->damageTypeMask("acid")), 0.1f);
    EXPECT_TRUE(b.hasJoint("bip01 l thigh"));
    EXPECT_EQ(log.count("Insufficient params for add_damage_type_adj"), 1);
    ASSERT_EQ(t->lookTrackJoints.size(), 1u);
    // Angles are turned from degrees into hundredths of a radian and cut toward zero: 90 degrees
    // are 1.5708, kept as 157, and -45 are -78.5, kept as -78. The lone "(5)" lacks its second
    // number and adds no pair.
    EXPECT_EQ(t->lookTrackJoints[0].angles,
              (std::vector<tvx_LookTrackJoint::Angles>{{157, -78}, {17, 34}}));
    EXPECT_EQ(t->lookTrackJoints[0].jointId, 0);
    const tvx_SpawnInfo& boss = t->getSpawnInfo("boss");
    // Two of the four entries remain. A repeated kind is added beside the first rather than
    // replacing it, kind 12 is refused with a message, and "4" has no count. The 70000 is kept as
    // 65535.
    ASSERT_EQ(boss.ammo_count.size(), 2u);
    EXPECT_EQ(boss.ammo_count[0].kind, 3);
    EXPECT_EQ(boss.ammo_count[0].count, 300);
    EXPECT_EQ(boss.ammo_count[1].count, 65535);
    EXPECT_EQ(log.count("at most 65535 rounds are kept"), 1);
    EXPECT_EQ(log.count("an ammunition kind is 0 to 9"), 1);
    // A second block of one label starts its loadout again.
    const tvx_SpawnInfo& grunt = t->getSpawnInfo("Grunt");
    EXPECT_TRUE(grunt.start_weapons.empty());
    EXPECT_EQ(grunt.default_weapon, "c");
    // This has to be checked before the next lookups: asking with null or an unknown name falls
    // back to the "default" loadout and creates it when the type has none.
    EXPECT_EQ(t->spawnInfos.count("default"), 0u);
    EXPECT_TRUE(t->getSpawnInfo(nullptr).start_weapons.empty());
    EXPECT_EQ(&t->getSpawnInfo("nobody"), &t->getSpawnInfo(""));
    EXPECT_EQ(t->spawnInfos.count("default"), 1u);
}

TEST_F(PlayerTypes, WeaponSlotsOverridesArmourAndAmmunition) {
    ASSERT_TRUE(ok);
    LogFile log("loadout");
    tvx_WeaponModelType* pistol = weapon("Pistol", "track_to_joint = \"Bip01 R Hand\"");
    tvx_WeaponModelType* rifle = weapon("Rifle");
    armour("Vest", "add_track_joint = \"Root,Root\" add_track_joint = \"Strap,Root\" add_track_joint = \"Root,Neck\"");
    // An accessory must exist as a file. This one does, so "backpack" is accepted, while
    // "nothing_there" is left out.
    std::ofstream(scratch.file("backpack")) << "";
    std::string told = stderrOf([&] {
        auto* slots = player("Slots", "weapon_slot = \"12,Pistol\" weapon_slot = \"0,Pistol\" weapon_slot = \"5,Rifle\""
                                      " weapon_slot = \"3,none\" weapon_slot = \"7\" weapon_slot = \"4,NoSuchWeapon\""
                                      " max_ammo_count = \"10,50\" max_ammo_count = \"2,75\" add_accessory = \"backpack\""
                                      " add_accessory = \"nothing_there,Hand\" allowable_armour = \"Vest,Cape\"");
        // The table grows to the highest slot that was accepted, here 5, so it has six places.
        // Slot 12 is out of range and "7" names no weapon, so neither makes it longer.
        EXPECT_EQ(slots->weaponSlots.size(), 6u);
        EXPECT_EQ(slots->getWeaponType(0), pistol);
        EXPECT_EQ(slots->getWeaponType(5), rifle);
        // Null covers every kind of gap: a slot never set, one given "none", an unknown weapon,
        // one past the end and a negative one.
        for (int s : {1, 3, 4, 6, -1}) EXPECT_EQ(slots->getWeaponType(s), nullptr) << s;
        EXPECT_EQ(slots->getMaxAmmo(2), 75);
        // A kind outside the table answers 250, whereas a valid kind that was never set answers 0.
        // The key "10,50" is refused with a message, so its 50 shows up nowhere.
        EXPECT_EQ(slots->getMaxAmmo(10), 250);
        EXPECT_EQ(slots->getMaxAmmo(-1), 250);
        EXPECT_EQ(slots->getMaxAmmo(0), 0);
        ASSERT_EQ(slots->accessories.size(), 1u);
        EXPECT_EQ(slots->accessories[0].joint, "Root");
        EXPECT_EQ(slots->accessories[0].modelType.get(), scene->findModelType("backpack"));
        int32_t at = -1;
        // The name is matched in any case, and the slot comes back through the second argument.
        EXPECT_EQ(slots->findWeaponSlot("rifle", at), rifle);
        EXPECT_EQ(at, 5);
        EXPECT_EQ(slots->findWeaponSlotOf(pistol), 0);
        EXPECT_TRUE(slots->hasWeaponTrackingJoint("bip01 r hand"));
        EXPECT_TRUE(slots->hasWeaponTrackingJoint("Gun"));
        EXPECT_FALSE(slots->hasWeaponTrackingJoint("Bip01 L Hand"));
        // The vest's pairs: one of two root joints; its strap and the
        // player's neck are joints neither model has.
        auto* vest = dynamic_cast<tvx_ArmourModelType*>(scene->findArmourType("Vest"));
        // This must be fatal, because the entry looked up on the next line is dereferenced at
        // once.
        ASSERT_TRUE(slots->isArmourAllowed(vest));
        EXPECT_EQ(*slots->findAllowedArmourEntry(vest), (std::vector<tvx_PlayerModelType::JointPair>{{0, 0}}));
    });
    EXPECT_NE(told.find("Weapon slot out of range"), std::string::npos);
    EXPECT_NE(told.find("setMaxAmmoCount: Ammo index out of bounds"), std::string::npos);
    EXPECT_NE(told.find("Cape is invalid for Slots"), std::string::npos);
    EXPECT_NE(told.find("Vest has no joint named Strap"), std::string::npos);
    EXPECT_NE(told.find("Slots has no joint named Neck"), std::string::npos);

    // An override: the type's own variant of a weapon, which an heir takes
    // too, and an armour's.
    auto* alien = player("Alien", "@Weapon \"Pistol\" { zoom_mag = 3 }\n@Weapon \"Pistol\" { zoom_mag = 5 }\n"
                                  "@Weapon \"Blaster\" { }\n@Armour \"Vest\" { }\n@Armour \"Cloak\" { }\n"
                                  "weapon_slot = \"1,Pistol\" weapon_slot = \"2,Blaster\" allowable_armour = \"Vest\"");
    // An override becomes a type of its own in the scene, named after player and weapon and with
    // the original as its parent; the shared Pistol is left as it was.
    auto* own = dynamic_cast<tvx_WeaponModelType*>(scene->findWeaponType("Alien_Pistol"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->parent(), pistol);
    // The factor is stored in hundredths, so 3 becomes 300. The second "Pistol" block is refused
    // and logged, and its 5 never arrives.
    EXPECT_EQ(own->zoom_mag, 300);
    EXPECT_EQ(alien->getWeaponType(1), own);
    // A weapon block whose name is not yet known makes a plain new weapon type. An armour block
    // has no such way out: Cloak is only logged.
    EXPECT_NE(scene->findWeaponType("Blaster"), nullptr);
    EXPECT_EQ(log.count("Alien already has override for Pistol"), 1);
    EXPECT_EQ(log.count("Can't find armour type Cloak"), 1);
    auto* ownVest = dynamic_cast<tvx_ArmourModelType*>(scene->findArmourType("Alien_Vest"));
    ASSERT_NE(ownVest, nullptr);
    // "Vest" leads to the type's own variant, so the list has one entry and not one for each of
    // the two vests.
    EXPECT_EQ(alien->allowedArmour.size(), 1u);
    EXPECT_TRUE(alien->isArmourAllowed(ownVest));
    EXPECT_EQ(alien->resolveArmourType("vest"), ownVest);
    auto* heir = player("Heir", "inherit(\"Alien\")");
    EXPECT_EQ(heir->inherited(), alien);
    EXPECT_EQ(heir->getWeaponType(1), own);
    EXPECT_EQ(heir->resolveArmourType("Vest"), ownVest);
    int32_t at = -1;
    // The lookup still goes by the original name, though what it returns is called "Alien_Pistol".
    EXPECT_EQ(heir->findWeaponSlot("Pistol", at), own);
    // A copy of a type of another class changes nothing.
    EXPECT_FALSE(heir->copyFrom(rifle));
    EXPECT_EQ(heir->getWeaponType(1), own);
}

// What a client's copy is built from: its creation data (its own reading
// of the type's file, which only a remote copy does, is the two-process
// test's).
TEST_F(PlayerTypes, ACreationRecordCarriesTheSettingsAsADifference) {
    ASSERT_TRUE(ok);
    // The client must have the weapon and the armour before the player type, whose record only
    // refers to them; the base type is sent before its heir for the same reason.
    ASSERT_NE(toClient(weapon("Pistol")), nullptr);
    ASSERT_NE(toClient(armour("Vest")), nullptr);
    auto* base = player("Base", "jump_sound = \"tick\" suicide_message = \"gone\" frag_message = \"got\"\n"
                                "@StaminaRange \"s\" { max = 120 speed_adj = 0.755 }");
    auto* runner = player("Runner", "inherit(\"Base\") run_speed = 310");
    // The mask marks what differs from the parent. It has to be worked out before the length is
    // asked for, as the length counts only the marked fields.
    runner->computeStatsMask();
    // Bit 0 stands for the parent and bit 10 for run_speed, so the mask is 0x401 and the record
    // holds the mask, one object reference and the number 310.
    EXPECT_EQ(runner->statsMask, (1u << 0) | (1u << 10));
    EXPECT_EQ(runner->statsLength(), signedVarint32Size(0x401) + kObjectRefBytes + signedVarint32Size(310));
    auto* heir = player("Heir", "inherit(\"Base\")\nrun_speed = 333 frag_message = \"hit\" die_if_passedout = 1\n"
                                "weapon_slot = \"0,Pistol\" weapon_slot = \"11,Pistol\" allowable_armour = \"Vest\"");
    // Besides parent and run speed, this sets bit 15 for die_if_passedout and bit 18 for the frag
    // message. Weapon slots and armour have no bit here; they travel outside the settings.
    heir->computeStatsMask();
    // The suicide message is the parent's: only the frag message is sent.
    EXPECT_EQ(heir->statsMask, (1u << 0) | (1u << 10) | (1u << 15) | (1u << 18));
    auto* plain = player("Plain", "");
    plain->computeStatsMask();
    EXPECT_EQ(plain->statsMask, 0u);
    // With nothing to tell, the settings shrink to the single byte of an empty mask.
    EXPECT_EQ(plain->statsLength(), 1);
    EXPECT_EQ(plain->creationLength(), 1 + 1 + 1 + int(varintStringSize(plain->godFileName)) + 1);

    ASSERT_NE(toClient(base), nullptr);
    auto made = arrive(tvx_PlayerModelType::kClassId, recordOf(heir, false));
    auto* there = dynamic_cast<tvx_PlayerModelType*>(made.get());
    ASSERT_NE(there, nullptr);
    // The copies table leads from a server's object to the client's copy of it, so this shows that
    // the reference was resolved to the client's own base type.
    EXPECT_EQ(there->inherited(), copies[base]);
    EXPECT_EQ(there->run_speed, 333);
    EXPECT_EQ(there->suicide_message, "gone");
    EXPECT_EQ(there->frag_message, "hit");
    EXPECT_TRUE(there->die_if_passedout);
    EXPECT_EQ(there->jump_sound.get(), sound("tick"));
    ASSERT_EQ(there->staminaRanges.size(), 1u);
    EXPECT_EQ(there->staminaRanges[0].speedPercent, 75);
    // Only the whole percent is sent, so 0.755 reaches the client as 0.75.
    EXPECT_EQ(there->staminaRanges[0].speed_adj, 0.75f);
    EXPECT_EQ(there->maxStamina, 120);
    // Twelve slots, the empty ones as null references.
    ASSERT_EQ(there->weaponSlots.size(), 12u);
    EXPECT_EQ(there->getWeaponType(3), nullptr);
    EXPECT_EQ(there->getWeaponType(7), nullptr);
    EXPECT_EQ(there->getWeaponType(11), copies[scene->findWeaponType("Pistol")]);
    ASSERT_EQ(there->allowedArmour.size(), 1u);
    EXPECT_EQ(there->allowedArmour[0].armour.get(), copies[scene->findArmourType("Vest")]);
    EXPECT_EQ(there->godFileName, heir->godFileName);
}

TEST_F(PlayerTypes, DamagedOrHostileCreationDataIsRefused) {
    ASSERT_TRUE(ok);
    LogFile log("hostile");
    weapon("Pistol");
    std::ofstream(scratch.file("backpack")) << "";
    auto* t = player("Kit", "weapon_slot = \"2,Pistol\" add_accessory = \"backpack,Hand\" run_speed = 1");
    const auto record = recordOf(t, false);
    ASSERT_TRUE(record.whole);
    // Every length short of the full record is tried, from zero bytes to one byte less than all,
    // and none may produce a type.
    for (size_t cut = 0; cut < record.bytes.size(); ++cut)
        EXPECT_FALSE(arrive(tvx_PlayerModelType::kClassId, record, cut)) << cut;
    // Cut inside the accessories: what was read before stays.
    auto* reader = make<tvx_PlayerModelType>("Reader");
    // The mask comes first again, because creationLength sizes the buffer that writeCreation
    // fills.
    t->computeStatsMask();
    std::vector<char> own(size_t(t->creationLength()));
    // The extra place keeps the array from being empty when the record has no fixups.
    std::vector<char*> fixups(size_t(t->creationFixupCount()) + 1);
    char* w = own.data();
    char** f = fixups.data();
    t->writeCreation(&w, &f);
    const char* r = own.data();
    // The writer moved its own pointers, so reading starts again from the buffer's beginning.
    // Refusal does not undo what was read: the slots and the speed set before the cut remain in
    // the type.
    EXPECT_FALSE(reader->readCreation(&r, own.data() + own.size() - 3));
    EXPECT_EQ(reader->weaponSlots.size(), 3u);
    EXPECT_EQ(reader->run_speed, 1);
    // A byte of 2 for bit 15 reads as true.
    const char flag[] = {char(0x80), char(0x80), char(0x04), 2};
    // The mask is a signed variable-length number: the three bytes give 4 << 14 = 65536, and
    // undoing the sign folding halves that to 32768, which is bit 15. The fourth byte is the
    // flag's value.
    r = flag;
    EXPECT_TRUE(reader->readStats(&r, flag + sizeof flag));
    EXPECT_TRUE(reader->die_if_passedout);
    // Thirteen weapon slots are more than a type has.
    const char slots[] = {0, 13};
    // The first byte is an empty mask and the second the slot count. Slots run from 0 to 11, so 13
    // is refused on the count alone.
    r = slots;
    EXPECT_FALSE(reader->readCreation(&r, slots + sizeof slots));
    EXPECT_EQ(log.count("13 weapon slots is more than"), 1);
    // A description file outside the players' folder is not read.
    for (const char* bad : {"..\\secret.god", "/etc/passwd", "c:\\x.god", "models\\players\\..\\..\\x.god", "x.god"}) {
        // The name is replaced only after the type was read. The client still gets its type from
        // the creation data and merely skips the file, with one message for each of the five
        // names.
        auto* hostile = player("Hostile", "");
        hostile->godFileName = bad;
        EXPECT_NE(toClient(hostile), nullptr);
    }
    EXPECT_EQ(log.count("is no file of \"models\\players\"; not read"), 5);
}

TEST_F(PlayerTypes, ASavedTypeComesBackWhole) {
    ASSERT_TRUE(ok);
    weapon("Pistol");
    auto* t = player("Saved", "weapon_slot = \"1,Pistol\" max_ammo_count = \"4,44\" spawn_hide_time = 2"
                              "\n ai_turn_rate = \"3,9\" allowable_armour = \"x\""
                              "\n @PlayerAct \"a\" { anim = \"w\" effect = \"e\" } @PainAct \"p\" { health = \"1,2\" joints = \"j\" }"
                              "\n @DeathAct \"d\" { twitch_anims = \"t\" direction = \"f\" }"
                              "\n @LookTrackJoint \"l\" { joint = \"Root\" angles = \"(1,2)\" }"
                              "\n @Spawn \"default\" { ammo_count = \"2,30\" start_weapons = \"Pistol\" }"
                              "\n @StaminaRange \"s\" { max = 90 speed_adj = 0.555 jump_adj = 0.25 }"
                              "\n @PlayerGib \"g\" { add_effect = \"spark,Hand\" damage_type = \"fire\" }"
                              "\n @DamageMap \"m\" { add_joint = \"Root\" add_damage_type_adj = \"ice,3\" }");
    t->agedTime = 7.5f;
    // The second argument asks for the saved form, which holds more than a client gets, such as
    // the aged time and the ammunition limits.
    const auto record = recordOf(t, true);
    ASSERT_TRUE(record.whole);
    MemoryChunks post;
    // The post-save data refers to the gib's effect as an object, so the chunks must know it
    // before savePost runs.
    post.objects = {effect("spark")};
    t->savePost(post);
    const char* cursor = record.bytes.data();
    auto back = held(new tvx_PlayerModelType(&cursor, record.bytes.data() + record.bytes.size(), true, true));
    // The fixture keeps the restored type alive until the test is over.
    kept.push_back(back);
    ASSERT_NE(back->getMainVersion(), nullptr);
    // The reader must stop exactly at the record's end; a field read too wide or left out would
    // show here.
    EXPECT_EQ(cursor, record.bytes.data() + record.bytes.size());
    EXPECT_EQ(back->max_ammo_count, t->max_ammo_count);
    EXPECT_EQ(back->spawn_hide_time, 2.0f);
    EXPECT_EQ(back->ai_turn_rate[1], 9.0f);
    EXPECT_EQ(back->agedTime, 7.5f);
    EXPECT_EQ(back->allowable_armour, t->allowable_armour);
    EXPECT_EQ(back->weapon_slot, t->weapon_slot);
    EXPECT_EQ(back->playerActs[0].effects, t->playerActs[0].effects);
    EXPECT_EQ(back->painActs[0].health[1], 2);
    EXPECT_EQ(back->painActs[0].joints, t->painActs[0].joints);
    EXPECT_EQ(back->deathActs[0].twitch_anims, t->deathActs[0].twitch_anims);
    EXPECT_EQ(back->deathActs[0].direction, 1);
    EXPECT_EQ(back->lookTrackJoints, t->lookTrackJoints);
    EXPECT_EQ(back->spawnInfos, t->spawnInfos);
    EXPECT_EQ(back->getWeaponType(1), t->getWeaponType(1));
    // Saving left the chunks at their end, so they are rewound before being read in the same
    // order.
    post.rewind();
    ASSERT_TRUE(back->loadPost(post));
    // The ranges' factors and names come back from the post-save data.
    EXPECT_EQ(back->staminaRanges[0].speed_adj, 0.555f);
    // The record alone is not enough for a range: the exact 0.555 and the label are there only
    // after loadPost.
    EXPECT_EQ(back->staminaRanges[0].name, "s");
    ASSERT_EQ(back->gibs.size(), 1u);
    EXPECT_EQ(back->gibs[0].effects[0].type.get(), effect("spark"));
    EXPECT_EQ(back->gibs[0].damage_type, t->gibs[0].damage_type);
    ASSERT_EQ(back->damageMaps.size(), 1u);
    EXPECT_EQ(back->damageMaps[0]->damageTypeAdjusts[0].factor, 3.0f);
    // A type with nothing: zero counts and the seven floats, then the
    // armour names, spawn infos, slot texts, ten limits and the aged time.
    const auto bare = recordOf(player("Empty", ""), true);
    ASSERT_TRUE(bare.whole);
    // Places are counted back from the end of the record. The tail is 4 bytes of aged time, 11 for
    // the count of limits and ten zero limits of one byte each, and one byte for each of three
    // empty lists, 18 in all. Before it lie seven floats, 28 bytes, and five zero counts.
    const size_t tail = 4 + 11 + 1 + 1 + 1;
    ASSERT_GT(bare.bytes.size(), tail + 28 + 5);
    const char* at = bare.bytes.data() + bare.bytes.size() - tail - 28 - 5;
    EXPECT_EQ(std::string(at, 5), std::string(5, '\0'));
    at += 5;
    for (float want : {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 2.0f, 12.0f}) {
        float got = -1;
        // Each read moves the position on by four bytes, so after the loop it stands at the start
        // of the tail.
        ASSERT_TRUE(readFloat(&at, bare.bytes.data() + bare.bytes.size(), got));
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(std::string(at, 3), std::string(3, '\0'));
    EXPECT_EQ(at[3], 10);
    // A range chunk that is missing fails the load.
    MemoryChunks nothing;
    EXPECT_FALSE(back->loadPost(nothing));
}
