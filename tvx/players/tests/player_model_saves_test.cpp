// A whole save and load of a player model holding a weapon: its record
// after the replicated state brings back the weapon model with its bound
// and launch joints, the trigger phases and the direction tables, and only
// the attached effects that still live; the model's own state before it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/working_folder.h"
#include "tvx/combat/tests/combat_level.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/models/typed_joint.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/scene/model_bound.h"

namespace {

// Builds small model folders, types and player models in a test game, gives them known values,
// saves, destroys them and checks what a load brings back. The fixture holds the steps both tests
// share: a folder is built on disk, a type is described from it, a model is made from the type,
// and after the load the model is found again by its type's name. That order matters, since each
// step uses the result of the one before. The old models must be gone before the load, or the
// search by name could return one of them.
struct PlayerModelSaves : combat_level::Level {
    void folder(const std::string& name, const std::string& joints) {
        std::ofstream(packs.scratch.file(name + ".txt")) << "modelfolder\njoint root\n" << joints;
        // A failed ASSERT here leaves this helper but not the test that called it, so the test
        // runs on and fails again at a later step.
        ASSERT_EQ(runLevelbuild(packs.scratch.file(name + ".txt"), packs.scratch.file(name)), 0);
    }
    template <class T>
    T* give(T* object) {
        // The game gets a reference and the caller keeps a plain pointer, which is good for as
        // long as the object stays in the game.
        game->giveObject(u_RefPtr<wire_Object>(object));
        return object;
    }
    tvx_PlayerModel* loaded(const char* typeName) {
        // Returns the first match, so a test needs a different type name for each model it wants
        // to find. Models without a type are passed over.
        for (tvx_PlayerModel* m : game->objectsOf<tvx_PlayerModel>())
            if (m->playerType() && m->playerType()->name() == typeName) return m;
        return nullptr;
    }
};

}  // namespace

TEST_F(PlayerModelSaves, TheRecordBringsBackTheWeaponsLaunchJointsAndOnlyLiveEffects) {
    InFolder in(packs.scratch.path());
    folder("body.mf", "joint Gun kind 0 data 0\njoint Hand kind 0 data 1\n");
    folder("gun.mf", "joint Grip kind 0 data 0\njoint Launch kind 0 data 1\n");
    auto* weapon = give(new tvx_WeaponModelType("Gun", scene, true));
    // The joint names must match the two folders above: Grip and Launch are joints of gun.mf, Gun
    // is a joint of body.mf. Just the Primary mode names a launch joint, which is why
    // launchJoint[1] is expected to be null after the load.
    describe(*weapon, "filename = \"" + packs.scratch.file("gun.mf") + "\" track_joint = \"Grip\" track_to_joint = \"Gun\" "
                      "@Mode \"Primary\" { launch_joint = \"Launch\" }");
    // Both types carry the weapon in slot 1. The Bare model ends up without a weapon model because
    // its slot is never selected, not because its type lacks one.
    for (const char* name : {"Armed", "Bare"}) {
        auto* type = give(new tvx_PlayerModelType(name, scene, true));
        describe(*type, "filename = \"" + packs.scratch.file("body.mf") + "\"");
        type->setWeaponSlot(1, weapon);
    }
    auto* spark = give(new qx_EffectType("Spark", scene, nullptr, true));
    scene->registerEffectType(spark);
    // The cast gives null both for a name that is not found and for a type of another class, so
    // the one assertion below covers both.
    auto* armedType = dynamic_cast<tvx_PlayerModelType*>(scene->findModelType("Armed"));
    auto* bareType = dynamic_cast<tvx_PlayerModelType*>(scene->findModelType("Bare"));
    ASSERT_TRUE(armedType && bareType);
    auto* armed = give(new tvx_PlayerModel(armedType, nullptr, true));
    give(new tvx_PlayerModel(bareType, nullptr, true));
    // The slot has to be chosen before the switch step, which makes the weapon model, its launch
    // joint and its controller from it.
    armed->state()->weaponSlot = 1;
    armed->weaponSwitchStep(0);
    ASSERT_FALSE(armed->weaponModel.isDead());
    ASSERT_NE(armed->launchJoint[0], nullptr);
    // The owner's weapon in the collision system: the type's box, blocking
    // nothing.
    ASSERT_FALSE(armed->weaponController.isDead());
    qx_ModelBound* held = armed->weaponController->bound();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->category, 0x40u);
    EXPECT_EQ(held->blockMask, 0u);
    JointPose pose;
    pose.q = Quaternion{0, 0, 0, 1};
    pose.position = vec3{0, 0, 0};
    ASSERT_NE(armed->attachEffect(spark, &pose, -1, 0), nullptr);
    ASSERT_NE(armed->attachEffect(spark, &pose, -1, 0), nullptr);
    // The test runs no world commit between this and the save, so the dead effect has to be
    // dropped by saving and loading: 2 attached less 1 destroyed leaves the 1 expected at the end.
    armed->attachedEffects.front()->destroy();
    // Different values at different indices, so that a mixed-up array or a shifted index shows.
    armed->phase[0] = 3;
    armed->requestedPhase[1] = 4;
    armed->runAnims[2] = 17;
    ASSERT_TRUE(game->saveGame("model.sav"));
    // The scene and the model controllers stay. The rest is marked dead here, then the two world
    // calls below take it out, in that order.
    for (wire_Object* o : game->objectsOf<wire_Object>())
        if (o != scene && !dynamic_cast<qx_ModelController*>(o)) o->destroy();
    wire_World_commitAddDel(game->world());
    wire_World_delDeadObjects(game->world());
    // Proves that the model found after the load comes from the file.
    ASSERT_EQ(loaded("Armed"), nullptr);

    ASSERT_TRUE(game->loadGame("model.sav"));
    tvx_PlayerModel* back = loaded("Armed");
    ASSERT_NE(back, nullptr);
    ASSERT_FALSE(back->weaponModel.isDead());
    EXPECT_NE(back->weaponModel.get(), nullptr);
    ASSERT_NE(back->launchJoint[0], nullptr);
    // The joint must belong to the newly loaded weapon model. A pointer kept from before the save
    // would refer to a destroyed one.
    EXPECT_EQ(back->launchJoint[0], back->weaponModel->findJoint("Launch"));
    EXPECT_EQ(back->launchJoint[1], nullptr);
    // Its controller comes back, and the bound is made again.
    ASSERT_FALSE(back->weaponController.isDead());
    ASSERT_NE(back->weaponController->bound(), nullptr);
    EXPECT_EQ(back->weaponController->bound()->category, 0x40u);
    EXPECT_EQ(back->attachedEffects.size(), 1u);
    EXPECT_EQ(back->phase[0], 3);
    EXPECT_EQ(back->requestedPhase[1], 4);
    EXPECT_EQ(back->runAnims[2], 17);
    // Without a weapon model: no launch joints.
    tvx_PlayerModel* bare = loaded("Bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->weaponModel.isDead());
    EXPECT_EQ(bare->launchJoint[0], nullptr);
    for (wire_Object* o : game->objectsOf<wire_Object>())
        if (o != scene && !dynamic_cast<qx_ModelController*>(o)) o->destroy();
}

// The model's own state, between its character model's data and its
// version's: every field comes back, and a time stamp travels as its age
// (negative while it lies ahead).
TEST_F(PlayerModelSaves, TheModelsOwnStateComesBackAndAStampAheadTravelsAsANegativeAge) {
    InFolder in(packs.scratch.path());
    folder("body.mf", "joint Gun kind 0 data 0\n");
    auto* type = give(new tvx_PlayerModelType("Body", scene, true));
    describe(*type, "filename = \"" + packs.scratch.file("body.mf") + "\"");
    auto* m = give(new tvx_PlayerModel(type, nullptr, true));
    const double tick = gameClock().ticksPerSecond;
    const u_Time now = gameClock().sample();
    // Seconds times ticks per second gives clock units: one stamp lies 0.05 s ahead, the other 0.5
    // s back, so both signs of an age are tried.
    m->expectedArrival = now + u_Time(std::llround(0.05 * tick));
    m->lastArrival = now - u_Time(std::llround(0.5 * tick));
    m->stateFlags = tvx_PlayerModel::kDead | tvx_PlayerModel::kActReplay;
    m->smoothedVelocity = vec3{1.5f, -2, 3};
    m->smoothedPosition = vec3{10, 20, -30};
    // Highest and lowest bit set: 2147483649 unsigned. A trip through a signed 32-bit value would
    // come back as -2147483647 in the table below.
    m->hitDamageTypes = 0x80000001u;
    m->hitHealthDamage = 12.5f;
    m->hitJoint = 7;
    m->forceGib = true;
    m->weaponSwitchState = tvx_PlayerModel::kHolstering;
    m->hitDirection = tvx_PlayerModel::kHitBack | tvx_PlayerModel::kHitUp;
    m->voiceLevel = 4;
    m->jumpPending = true;
    m->hitPoint = vec3{4, 5, 6};
    m->airTime = 0.75f;
    m->targetLookAngle = 1.25f;
    m->lookAngle = -0.5f;
    m->firePending[1] = true;
    m->idleAnim = 3;
    m->ubJumpAnim = 11;
    m->painTimer = 0.4f;
    m->hideAttachments = 1;
    m->footstepPhase = 0.625;
    m->passedOutDeath = true;
    m->meanInterval = 0.125;

    // The position target time is the record's last age, before the
    // interval's 8 bytes.
    std::vector<char> bytes(size_t(m->_saveSerializeLength()));
    // The extra element gives the array a valid address even when the model reports no fixups.
    std::vector<char*> fixups(size_t(m->_saveFixupCount()) + 1);
    char* out = bytes.data();
    char** fix = fixups.data();
    ASSERT_TRUE(m->_saveSerialize(&out, &fix));
    // The writer must fill exactly the length it announced, or the offset from the end used next
    // would point at the wrong field.
    ASSERT_EQ(out, bytes.data() + bytes.size());
    // Two doubles close the record, 8 bytes each, so the age starts 16 bytes before the end.
    const char* at = bytes.data() + bytes.size() - 16;
    double age = 0;
    ASSERT_TRUE(readDouble(&at, bytes.data() + bytes.size(), age));
    // The age is the time of writing less the stamp, so it grows while the test runs: 2 ms after
    // the sample it is -0.048. The tolerance allows for that.
    EXPECT_NEAR(age, -0.05, 0.01);

    ASSERT_TRUE(game->saveGame("own.sav"));
    m->destroy();
    wire_World_commitAddDel(game->world());
    wire_World_delDeadObjects(game->world());
    // Samples on both sides of the load bracket its moment, which the test cannot read directly.
    const u_Time before = gameClock().sample();
    ASSERT_TRUE(game->loadGame("own.sav"));
    const u_Time after = gameClock().sample();
    tvx_PlayerModel* back = loaded("Body");
    ASSERT_NE(back, nullptr);
    // Loaded as the moment of loading plus the 0.05 s it lay ahead.
    EXPECT_GE(double(u_Time_diff(back->expectedArrival, before)) / tick, -age - 1e-3);
    // With an age of -0.05 the stamp must lie at least 0.049 s after the first sample and at most
    // 0.051 s after the second. The millisecond allows for the clock moving between the direct
    // write above and the save.
    EXPECT_LE(double(u_Time_diff(back->expectedArrival, after)) / tick, -age + 1e-3);
    EXPECT_NEAR(double(u_Time_diff(before, back->lastArrival)) / tick, 0.5, 0.05);
    struct Case {
        const char* what;
        double got, want;
    };
    // Each value is widened to double so one loop can compare them. The rows expecting -1 or a
    // false flag cover fields this test never sets. The pain timer is compared with 0.4f because
    // the float nearest 0.4 differs from the double.
    const Case cases[] = {
        {"reaction flags", double(back->stateFlags), double(tvx_PlayerModel::kDead | tvx_PlayerModel::kActReplay)},
        {"velocity x", back->smoothedVelocity.x, 1.5},
        {"velocity z", back->smoothedVelocity.z, 3},
        {"position z", back->smoothedPosition.z, -30},
        {"damage kinds", double(back->hitDamageTypes), double(0x80000001u)},
        {"health damage", back->hitHealthDamage, 12.5},
        {"hit joint", double(back->hitJoint), 7},
        {"gib fallback", double(back->forceGib), 1},
        {"weapon slot", double(back->shownWeaponSlot), -1},
        {"weapon state", double(back->weaponSwitchState), double(tvx_PlayerModel::kHolstering)},
        {"hit direction", double(back->hitDirection), double(tvx_PlayerModel::kHitBack | tvx_PlayerModel::kHitUp)},
        {"act state", double(back->voiceLevel), 4},
        {"jumped", double(back->jumpPending), 1},
        {"hit point y", back->hitPoint.y, 5},
        {"state timer", back->airTime, 0.75},
        {"look target", back->targetLookAngle, 1.25},
        {"look shown", back->lookAngle, -0.5},
        {"pending fire 0", double(back->firePending[0]), 0},
        {"pending fire 1", double(back->firePending[1]), 1},
        {"idle animation", double(back->idleAnim), 3},
        {"upper-body jump animation", double(back->ubJumpAnim), 11},
        {"an index not set", double(back->fallAnim), -1},
        {"pain cool-down", back->painTimer, 0.4f},
        {"hide attachments", double(back->hideAttachments), 1},
        {"upper-body blend", back->footstepPhase, 0.625},
        {"death-act pending", double(back->passedOutDeath), 1},
        {"interval", back->meanInterval, 0.125},
    };
    // EXPECT goes on after a mismatch, so one run names each field that failed.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.got, c.want) << c.what;
    back->destroy();
}
