// A whole save and load of a player model holding a weapon: its record
// after the replicated state brings back the weapon model and its launch
// joints, the trigger phases and the direction tables, and only the
// attached effects that still live.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/working_folder.h"
#include "tvx/combat/tests/combat_level.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/models/typed_joint.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/type/player_model_type.h"

namespace {

struct PlayerModelSaves : combat_level::Level {
    void folder(const std::string& name, const std::string& joints) {
        std::ofstream(packs.scratch.file(name + ".txt")) << "modelfolder\njoint root\n" << joints;
        ASSERT_EQ(runLevelbuild(packs.scratch.file(name + ".txt"), packs.scratch.file(name)), 0);
    }
    template <class T>
    T* give(T* object) {
        game->giveObject(u_RefPtr<wire_Object>(object));
        return object;
    }
    tvx_PlayerModel* loaded(const char* typeName) {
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
    describe(*weapon, "filename = \"" + packs.scratch.file("gun.mf") + "\" track_joint = \"Grip\" track_to_joint = \"Gun\" "
                      "@Mode \"Primary\" { launch_joint = \"Launch\" }");
    for (const char* name : {"Armed", "Bare"}) {
        auto* type = give(new tvx_PlayerModelType(name, scene, true));
        describe(*type, "filename = \"" + packs.scratch.file("body.mf") + "\"");
        type->setWeaponSlot(1, weapon);
    }
    auto* spark = give(new qx_EffectType("Spark", scene, nullptr, true));
    scene->registerEffectType(spark);
    auto* armedType = dynamic_cast<tvx_PlayerModelType*>(scene->findModelType("Armed"));
    auto* bareType = dynamic_cast<tvx_PlayerModelType*>(scene->findModelType("Bare"));
    ASSERT_TRUE(armedType && bareType);
    auto* armed = give(new tvx_PlayerModel(armedType, nullptr, true));
    give(new tvx_PlayerModel(bareType, nullptr, true));
    armed->state()->weaponSlot = 1;
    armed->weaponSwitchStep(0);
    ASSERT_FALSE(armed->weaponModel.isDead());
    ASSERT_NE(armed->launchJoint[0], nullptr);
    JointPose pose;
    pose.q = Quaternion{0, 0, 0, 1};
    pose.position = vec3{0, 0, 0};
    ASSERT_NE(armed->attachEffect(spark, &pose, -1, 0), nullptr);
    ASSERT_NE(armed->attachEffect(spark, &pose, -1, 0), nullptr);
    armed->attachedEffects.front()->destroy();
    armed->phase[0] = 3;
    armed->requestedPhase[1] = 4;
    armed->runAnims[2] = 17;
    ASSERT_TRUE(game->saveGame("model.sav"));
    for (wire_Object* o : game->objectsOf<wire_Object>())
        if (o != scene && !dynamic_cast<qx_ModelController*>(o)) o->destroy();
    wire_World_commitAddDel(game->world());
    wire_World_delDeadObjects(game->world());
    ASSERT_EQ(loaded("Armed"), nullptr);

    ASSERT_TRUE(game->loadGame("model.sav"));
    tvx_PlayerModel* back = loaded("Armed");
    ASSERT_NE(back, nullptr);
    ASSERT_FALSE(back->weaponModel.isDead());
    EXPECT_NE(back->weaponModel.get(), nullptr);
    ASSERT_NE(back->launchJoint[0], nullptr);
    EXPECT_EQ(back->launchJoint[0], back->weaponModel->findJoint("Launch"));
    EXPECT_EQ(back->launchJoint[1], nullptr);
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
