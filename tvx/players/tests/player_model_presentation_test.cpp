// The player model's presentation on the owner's side: the weapon's times
// the controller asks for, the weapon in hand and its switch, the choice of
// pain and death acts and gibs, the pain timer, death while passed out, the
// joints an armour piece is carried on, and
// that what the model makes goes with it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <vector>
#include <string>

#include "tvx/combat/tests/types_world.h"
#include "tvx/combat/types/armour_model_type.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/effects/effect_type.h"
#include "tvx/effects/tests/blob_model_world.h"
#include "tvx/framework/unit_float.h"
#include "tvx/models/anim_controller.h"
#include "tvx/models/joint_control.h"
#include "tvx/models/track_controller.h"
#include "tvx/models/typed_joint.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/players/view/fp_camera.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/geometry.h"

namespace {

struct Anim {
    const char* name;
    int from, to;  // key times, milliseconds
};

constexpr Anim kAnims[] = {{"idle", 0, 1000},          {"ub_gun", 0, 1000},           {"ub_holster_gun", 200, 1000},
                           {"ub_unholster_gun", 0, 600}, {"ub_reload0_gun", 0, 1500}, {"ub_bare", 0, 1000},
                           {"die", 0, 800},             {"passout", 0, 700}};

struct PlayerModelPresentation : ::testing::Test, TypesWorld {
    PlayerModelPresentation() {
        std::string list = "modelfolder\njoint root\njoint Gun kind 0 data 0\njoint Head kind 0 data 1\nanims\n";
        for (const Anim& a : kAnims) {
            const std::string dan = std::string(a.name) + ".dan";
            std::ofstream(scratch.file(dan + ".txt"))
                << "animation\nblend 100 100\ngroup 2\ntrack Gun duration " << a.to << " loop 0\nkey " << a.from
                << " 0 0 0 0 0 0\nkey " << a.to << " 4 0 0 0 0 0\n";
            EXPECT_EQ(runLevelbuild(scratch.file(dan + ".txt"), scratch.file(dan)), 0);
            list += dan + " " + a.name + "\n";
        }
        std::ofstream(scratch.file("body.txt")) << list << "end\n";
        EXPECT_EQ(runLevelbuild(scratch.file("body.txt"), scratch.file("body.mf")), 0);
        qx_ModelType::closeAnimationList();
        qx_ModelType::openAnimationList();
        folder("gun.mf", {"Grip", "Muzzle", "Launch"});
        gun = describe<tvx_WeaponModelType>("Gun", "filename = \"gun.mf\" track_joint = \"Grip\" "
                                                   "track_to_joint = \"Gun\" @Mode \"Primary\" { }");
        quick = describe<tvx_WeaponModelType>("Quick", "filename = \"gun.mf\" holster_time = 0 unholster_time = 0.5 "
                                                       "@Mode \"Primary\" { weapon_reload_time = 0.25 }");
        bare = describe<tvx_WeaponModelType>("Bare", "@Mode \"Primary\" { }");
        phased = describe<tvx_WeaponModelType>(
            "Phased", "filename = \"gun.mf\" track_joint = \"Grip\" track_to_joint = \"Gun\" @Mode \"Primary\" { "
                      "idle_phase_sound = \"hum\" down_phase_sound = \"tick\" active_phase_sound = \"hum\" "
                      "up_phase_sound = \"tick\" weapon_fire_empty_sound = \"tick\" } "
                      "@Mode \"Secondary\" { active_phase_sound = \"hum\" }");
        type = describe<tvx_PlayerModelType>(
            "body", "filename = \"" + scratch.file("body.mf") +
                        "\" passout_anim = \"passout\" "
                        "@PainAct \"any\" { anim = \"idle\" duration = 0.5 } "
                        "@PainAct \"ten_up\" { anim = \"idle\" health = \"10,5\" duration = 0.5 } "
                        "@PainAct \"ten_to_twenty\" { anim = \"idle\" health = \"10,20\" duration = 0.5 } "
                        "@DeathAct \"d\" { anim = \"die\" }");
        type->setWeaponSlot(1, gun);
        type->setWeaponSlot(2, quick);
        type->setWeaponSlot(3, bare);
        type->setWeaponSlot(4, phased);
        player = u_RefPtr<tvx_Player>::adopt(new tvx_Player(nullptr, true));
    }
    ~PlayerModelPresentation() override {
        if (player) player->destroy();
    }
    tvx_PlayerModel* model() {
        auto m = u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(type, nullptr, true));
        kept.push_back(m);
        m->player = player.get();
        return m.get();
    }
    tvx_WeaponModelType *gun = nullptr, *quick = nullptr, *bare = nullptr, *phased = nullptr;
    tvx_PlayerModelType* type = nullptr;
    u_RefPtr<tvx_Player> player;
};

}  // namespace

TEST_F(PlayerModelPresentation, TheWeaponsTimesComeFromItsSettingsOrItsAnimations) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* m = model();
    struct Case {
        const char* what;
        float seconds;
        float expected;
    };
    const Case cases[] = {
        {"holster time 0 is 0", m->getHolsterTime(2), 0.0f},
        {"unset holster: length less start", m->getHolsterTime(1), 0.8f},
        {"unholster set", m->getUnholsterTime(2), 0.5f},
        {"unset unholster: the whole length", m->getUnholsterTime(1), 0.6f},
        {"reload set", m->getReloadTime(2, 0), 0.25f},
        {"unset reload: the whole length", m->getReloadTime(1, 0), 1.5f},
        {"no holster animation", m->getHolsterTime(3), 0.25f},
        {"no reload animation", m->getReloadTime(3, 0), 1.0f},
        {"an empty slot", m->getHolsterTime(7), 0.0f},
        {"an empty slot's reload", m->getReloadTime(7, 0), 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.seconds, c.expected, 1e-4) << c.what;
}

TEST_F(PlayerModelPresentation, TheOwnerSwitchesWeaponsAtOnceAndABareWeaponShowsOnlyItsHold) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* m = model();
    tvx_PlayerModelVersion* v = m->state();
    v->weaponSlot = 1;
    m->weaponSwitchStep(0);
    EXPECT_EQ(m->shownWeaponSlot, 1);
    ASSERT_FALSE(m->weaponModel.isDead());
    EXPECT_FALSE(m->weaponTrackController.isDead());
    EXPECT_EQ(m->weaponSwitchState, tvx_PlayerModel::kShown);
    EXPECT_GE(m->upperBodyWeaponAnim, 0);
    EXPECT_TRUE(m->isAnimationPlaying("ub_unholster_gun"));
    // The owner's weapon model is its own: the peers make theirs.
    EXPECT_TRUE(wire_Object_isNonSynchronized(m->weaponModel->object()));
    u_WeakPtr<qx_Model> first(m->weaponModel.get());
    // A new slot: no holster animation on the owner, the new weapon at the
    // next step.
    v->weaponSlot = 3;
    m->weaponSwitchStep(0);
    EXPECT_FALSE(m->isAnimationPlaying("ub_holster_gun"));
    EXPECT_EQ(m->shownWeaponSlot, 3);
    EXPECT_TRUE(first.isDead());
    // Without a model folder: only the upper body's hold, no weapon model
    // and no launch joints.
    EXPECT_TRUE(m->weaponModel.isDead());
    EXPECT_EQ(m->launchJoint[0], nullptr);
    EXPECT_EQ(m->weaponSwitchState, 0);
    EXPECT_GE(m->upperBodyWeaponAnim, 0);
    // No slot: nothing shown.
    v->weaponSlot = tvx_PlayerModelVersion::kNoWeapon;
    m->weaponSwitchStep(0);
    EXPECT_EQ(m->shownWeaponSlot, -1);
    EXPECT_EQ(m->upperBodyWeaponAnim, -1);
}

TEST_F(PlayerModelPresentation, PainActsMatchByTheirHealthRangesAndFallBackToTheFirst) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* m = model();
    // Acts 0 (0, 0), 1 (10, 5) and 2 (10, 20); the pick among matches is
    // the game's generator's, so each health is tried until every
    // candidate came up.
    struct Case {
        int32_t health;
        std::vector<int32_t> candidates;
    };
    const Case cases[] = {{5, {0}}, {10, {0, 1, 2}}, {20, {0, 1, 2}}, {30, {0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.health);
        std::set<int32_t> seen;
        for (int i = 0; i < 200; ++i) seen.insert(m->choosePainAct(~0u, c.health, 0, 0xFF, -1));
        EXPECT_EQ(std::vector<int32_t>(seen.begin(), seen.end()), c.candidates);
    }
    // No act of that damage type: the first.
    type->painActs[0].damage_type = type->painActs[1].damage_type = type->painActs[2].damage_type = 1;
    EXPECT_EQ(m->choosePainAct(2, 10, 0, 0xFF, -1), 0);
    type->painActs.clear();
    EXPECT_EQ(m->choosePainAct(~0u, 10, 0, 0xFF, -1), -1);
}

TEST_F(PlayerModelPresentation, GibsMatchOrFallBackOnlyWhenForced) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* m = model();
    EXPECT_EQ(m->chooseGib(~0u, 0xFF, -1, true), -1);  // no gibs at all
    type->gibs.emplace_back(scene.get(), "burst");
    type->gibs.back().damage_type = 4;
    EXPECT_EQ(m->chooseGib(4, 0xFF, -1, false), 0);
    EXPECT_EQ(m->chooseGib(2, 0xFF, -1, false), -1);
    EXPECT_EQ(m->chooseGib(2, 0xFF, -1, true), 0);
    // The owner's gib with no hit point: the set is written, the body's
    // animations stop.
    m->hitDamageTypes = 2;
    m->forceGib = true;
    m->playAnimation("idle", 1.0f);
    EXPECT_TRUE(m->spawnGibs());
    EXPECT_EQ(m->state()->gibIndex, 0);
    EXPECT_FALSE(m->isAnimationPlaying("idle"));
    m->forceGib = false;
    tvx_PlayerModel* other = model();
    other->hitDamageTypes = 2;
    EXPECT_FALSE(other->spawnGibs());
    EXPECT_EQ(other->state()->gibIndex, -1);
}

TEST_F(PlayerModelPresentation, TheOwnersPainTimerLetsOnlyAHitAfterItChooseTheNextAct) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* m = model();
    tvx_PlayerModelVersion* v = m->state();
    m->hitHealthDamage = 30;
    m->painStep();
    EXPECT_EQ(v->actCount, 1);
    EXPECT_GE(v->actIndex, 0);
    EXPECT_FLOAT_EQ(m->painTimer, 0.5f);
    // A hit while the timer runs is dropped at the end of the frame.
    m->hitHealthDamage = 30;
    m->painStep();
    EXPECT_EQ(v->actCount, 1);
    EXPECT_EQ(m->hitHealthDamage, 0.0f);
    m->painTimer = 0;
    m->painStep();
    EXPECT_EQ(v->actCount, 1);
    m->hitStaminaDamage = 4;
    m->painStep();
    EXPECT_EQ(v->actCount, 2);
    // Dead: the count moves on with act 0 and no timer.
    m->stateFlags = tvx_PlayerModel::kDead;
    m->painTimer = 0;
    m->hitHealthDamage = 30;
    m->painStep();
    EXPECT_EQ(v->actCount, 3);
    EXPECT_EQ(v->actIndex, 0);
    EXPECT_EQ(m->painTimer, 0.0f);
}

TEST_F(PlayerModelPresentation, APlayerKilledWhilePassedOutKeepsThePassOutPose) {
    ASSERT_TRUE(ok);
    for (bool dieIfPassedOut : {false, true}) {
        SCOPED_TRACE(dieIfPassedOut);
        type->die_if_passedout = dieIfPassedOut;
        tvx_PlayerModel* m = model();
        // The first-person camera on the model stops bobbing and leaning.
        auto camera = u_RefPtr<tvx_FPCamera>::adopt(new tvx_FPCamera(m, "Camera", nullptr, true));
        kept.push_back(camera);
        m->fpCamera = camera.get();
        camera->bobStrength = 1;
        camera->lean = 0.5f;
        player->state()->flags = tvx_Player::kPassedOut;
        m->updatePassOut();
        EXPECT_TRUE(m->stateFlags & tvx_PlayerModel::kPassedOut);
        EXPECT_TRUE(m->isAnimationPlaying("passout"));
        m->chooseDeath();
        EXPECT_EQ(m->state()->deathAct, 0);
        EXPECT_EQ(m->passedOutDeath, !dieIfPassedOut);
        EXPECT_STREQ(m->getDeathAnimation(), dieIfPassedOut ? "die" : "passout");
        m->deathCheck();
        EXPECT_TRUE(m->stateFlags & tvx_PlayerModel::kDead);
        EXPECT_EQ(m->isAnimationPlaying("die"), dieIfPassedOut);
        EXPECT_EQ(camera->bobStrength, 0.0f);
        EXPECT_EQ(camera->lean, 0.0f);
        player->state()->flags = 0;
    }
    // Without a death act chosen there is no death animation.
    EXPECT_EQ(model()->getDeathAnimation(), nullptr);
}

TEST_F(PlayerModelPresentation, WhatTheModelMakesGoesWithIt) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* m = model();
    m->state()->weaponSlot = 1;
    m->weaponSwitchStep(0);
    ASSERT_FALSE(m->weaponModel.isDead());
    u_WeakPtr<qx_Model> weapon(m->weaponModel.get());
    u_WeakPtr<wire_Object> track(m->weaponTrackController.get());
    u_WeakPtr<wire_Object> look(m->lookController.get());
    m->destroy();
    EXPECT_TRUE(weapon.isDead());
    EXPECT_TRUE(track.isDead());
    EXPECT_TRUE(look.isDead());
}

// The armour piece's root goes where its joint pairs say: on the wearer's
// head with a pair "Root,Head", on the wearer's root with none.
TEST_F(PlayerModelPresentation, AnArmourWithoutJointPairsIsCarriedRootOnRoot) {
    std::ofstream(scratch.file("wearer.txt")) << "modelfolder\njoint root\njoint Head at 0 0 50\n";
    ASSERT_EQ(runLevelbuild(scratch.file("wearer.txt"), scratch.file("wearer.mf")), 0);
    folder("plate.mf", {"plate"});
    auto* strapped = describe<tvx_ArmourModelType>(
        "Strapped", "filename = \"plate.mf\" location = \"head\" add_track_joint = \"Root,Head\"");
    auto* loose = describe<tvx_ArmourModelType>("Loose", "filename = \"plate.mf\" location = \"head\"");
    auto* wearer = describe<tvx_PlayerModelType>(
        "wearer", "filename = \"" + scratch.file("wearer.mf") + "\" allowable_armour = \"Strapped,Loose\"");
    struct Case {
        tvx_ArmourModelType* armour;
        float height;
    };
    for (const Case& c : {Case{strapped, 50.0f}, Case{loose, 0.0f}}) {
        SCOPED_TRACE(c.armour->name());
        ASSERT_GE(c.armour->armourIndex, 0);
        auto m = u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(wearer, nullptr, true));
        kept.push_back(m);
        m->player = player.get();
        player->state()->armour0 = uint8_t(c.armour->armourIndex);
        m->updateArmour();
        qx_TrackingController* tracker = m->armourTracker(0);
        ASSERT_NE(tracker, nullptr);
        qx_Model* piece = tracker->getModel();
        ASSERT_NE(piece, nullptr);
        auto* root = dynamic_cast<qx_Joint*>(piece->rootJoint());
        ASSERT_NE(root, nullptr);
        std::vector<qx_JointControl*> controls;
        for (const auto& [priority, list] : root->controls()) controls.insert(controls.end(), list.begin(), list.end());
        ASSERT_EQ(controls.size(), 1u);
        ScaledJointPose at;
        controls[0]->apply(root, nullptr, u_Time{}, at);
        EXPECT_FLOAT_EQ(at.position.z, c.height);
    }
}

TEST_F(PlayerModelPresentation, TheOwnerStoresTheLookAngleInItsVersion) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* m = model();
    m->setLookAngle(float(M_PI));
    EXPECT_EQ(m->state()->lookAngle, packunitfloat(0.5f, 8));
    EXPECT_FLOAT_EQ(m->getLookAngle(), float(M_PI));
    // Dead, the owner still takes it.
    m->stateFlags = tvx_PlayerModel::kDead;
    m->setLookAngle(float(M_PI / 2));
    EXPECT_EQ(m->state()->lookAngle, packunitfloat(0.25f, 8));
    // An act name the type lacks does nothing.
    m->playActByName("missing");
    EXPECT_EQ(m->voiceLevel, 0);
}

TEST_F(PlayerModelPresentation, TheTriggerPhasesFollowTheTriggerBitsThroughDownActiveUpAndIdle) {
    ASSERT_TRUE(ok);
    tvx_PlayerModel* m = model();
    m->state()->weaponSlot = 4;
    m->weaponSwitchStep(0);
    ASSERT_NE(m->shownMode(0), nullptr);
    // Without a down or up sound a mode goes straight to active or idle.
    struct Map {
        int32_t mode, asked, phase;
    };
    for (const Map& c : {Map{0, 1, 1}, Map{0, 2, 2}, Map{0, 3, 3}, Map{0, 4, 4}, Map{0, 7, 0}, Map{1, 2, 3},
                         Map{1, 4, 1}})
        EXPECT_EQ(m->mapPhase(c.mode, c.asked), c.phase) << c.mode << " " << c.asked;
    // The old and new trigger bytes: pressed means bits 0 and 1 both set.
    struct Change {
        int8_t from, to;
        int32_t requested;
    };
    for (const Change& c : {Change{3, 7, 1}, Change{3, 1, 4}, Change{2, 3, 0}, Change{1, 3, 2}, Change{0, 0, 1}}) {
        m->phaseTransition(c.from, c.to, 0);
        EXPECT_EQ(m->requestedPhase[0], c.requested) << int(c.from) << " to " << int(c.to);
    }
    // Pressed: down, then active once the down sound is done (a sound the
    // mixer has not started reads as done); released: up, then idle.
    m->phaseReset(0, 3);
    EXPECT_EQ(m->phase[0], 2);
    EXPECT_EQ(m->requestedPhase[0], 3);
    EXPECT_NE(m->downPhaseSound[0].get(), nullptr);
    m->phaseStep(0);
    EXPECT_EQ(m->phase[0], 3);
    EXPECT_EQ(m->downPhaseSound[0].get(), nullptr);
    EXPECT_NE(m->activePhaseSound[0].get(), nullptr);
    m->phaseTransition(3, 0, 0);
    m->phaseStep(0);
    EXPECT_EQ(m->phase[0], 4);
    EXPECT_EQ(m->requestedPhase[0], 1);
    EXPECT_NE(m->upPhaseSound[0].get(), nullptr);
    m->phaseStep(0);
    EXPECT_EQ(m->phase[0], 1);
    EXPECT_NE(m->idlePhaseSound[0].get(), nullptr);
    // The second mode has no down sound: pressed goes straight to active.
    m->phaseReset(1, 3);
    EXPECT_EQ(m->phase[1], 3);
    // A new weapon's sounds go with the old one.
    m->state()->weaponSlot = 3;
    m->weaponSwitchStep(0);
    EXPECT_EQ(m->idlePhaseSound[0].get(), nullptr);
}

// On a client, where models have meshes: a dead or gibbed body's mesh is
// drawn at lighting level 2.
TEST(PlayerModelMesh, ClearingThePresentationLightsTheBodyAsADeadOne) {
    modeltest::ModelEffectWorld w;
    ASSERT_TRUE(w.built);
    auto type = u_RefPtr<tvx_PlayerModelType>(new tvx_PlayerModelType("body", w.scene.get(), true));
    const std::string block = "filename = \"" + w.folder.file("blob") + "\"";
    GodFileReader().readBuffer(type.get(), block.data(), int32_t(block.size()));
    w.game->commit();
    auto m = u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(type.get(), nullptr, true));
    ASSERT_NE(m->mesh(), nullptr);
    EXPECT_NE(v_Mesh_getLightingLevel(m->mesh()), 2);
    m->clearPresentation();
    EXPECT_EQ(v_Mesh_getLightingLevel(m->mesh()), 2);
    m->destroy();
    type->destroy();
}
