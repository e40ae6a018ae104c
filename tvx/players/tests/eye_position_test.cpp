// The eye a shot is aimed from and the point it leaves the weapon: the
// model's "Camera" joint (the model's position without one) on the 1/8
// grid, the weapon's launch joint carried over to that eye, and a new
// model's own camera joint once the controller takes it.
#include <gtest/gtest.h>

#include "tvx/players/tests/fire_world.h"

namespace {

struct Eyes : FireWorld {
    void SetUp() override {
        FireWorld::SetUp();
        ASSERT_TRUE(ok);
        weapon("Launcher", "@Mode \"Primary\" { weapon_type = \"ray\" }"
                           "@Mode \"Secondary\" { weapon_type = \"ray\" launch_joint = \"\" }");
        type = playerType("Looker", "weapon_slot = \"0,Launcher\"");
        rig = spawn(type, vec3{-300.3f, -400.06f, 10.01f});
    }
    // A joint tree for the model: a root with one child of the name at the
    // position.
    static void giveJoint(qx_Model* model, const char* name, const vec3& at) {
        auto* root = new ModelJoint;
        root->setName("root");
        auto* child = new ModelJoint;
        child->setName(name);
        child->setPosition(at);
        child->setParent(root);
        model->setRootJoint(root);
    }
    tvx_PlayerModelType* type = nullptr;
    Rig rig;
};

}  // namespace

TEST_F(Eyes, WithoutACameraJointTheEyeIsTheModelsPositionOnTheEighthGrid) {
    rig.controller->setViewYaw(1.5f);
    rig.controller->setViewPitch(-0.25f);
    rig.controller->updateEyeState();
    const MoveCommandQueue& q = rig.controller->state()->queue;
    EXPECT_EQ(q.eyePosition, (vec3{-300.25f, -400.0f, 10.0f}));
    for (float v : {q.eyePosition.x, q.eyePosition.y, q.eyePosition.z}) EXPECT_EQ(std::fmod(v * 8.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(q.aimYaw, 1.5f);
    EXPECT_FLOAT_EQ(q.aimPitch, -0.25f);
    vec3 at;
    EXPECT_FALSE(rig.controller->getFirePosition(at, 0));
    EXPECT_EQ(at, q.eyePosition);
}

TEST_F(Eyes, TheLaunchJointIsCarriedOverToTheRecordedEye) {
    giveJoint(rig.model, "Camera", vec3{0, 0, 30});
    rig.pp->giveWeapon(0, true);
    rig.pp->selectWeapon(0);
    rig.controller->updateEyeState();
    EXPECT_EQ(rig.controller->state()->queue.eyePosition, (vec3{0, 0, 30}));
    // No weapon model in hand: no launch joint.
    vec3 at;
    EXPECT_FALSE(rig.controller->getFirePosition(at, 0));
    auto* gun = hold(new qx_Model(type, false, nullptr, true));
    giveJoint(gun, "Launch", vec3{4, 10, 26});
    // As the model takes its weapon in hand: the primary mode's launch
    // joint found, the secondary's named nothing.
    rig.model->weaponModel = u_WeakPtr<qx_Model>(gun);
    rig.model->launchJoint[0] = gun->findJoint("Launch");
    // The eye as recorded, wherever the joints stand now.
    rig.controller->state()->queue.eyePosition = vec3{100, 100, 100};
    EXPECT_TRUE(rig.controller->getFirePosition(at, 0));
    EXPECT_EQ(at, (vec3{104, 110, 96}));
    // A mode whose launch joint has no name launches from the eye.
    EXPECT_FALSE(rig.controller->getFirePosition(at, 1));
    EXPECT_EQ(at, (vec3{100, 100, 100}));
}

TEST_F(Eyes, ANewModelsCameraJointIsLookedUpAgain) {
    giveJoint(rig.model, "Camera", vec3{0, 0, 30});
    rig.controller->updateEyeState();
    EXPECT_EQ(rig.controller->state()->queue.eyePosition, (vec3{0, 0, 30}));
    const TransformRecord where{Quaternion{0, 0, 0, 1}, vec3{-700, -700, 0}};
    auto* other = hold(new tvx_PlayerModel(type, &where, true));
    other->state()->position = where.position;
    scene->addModel(other);
    giveJoint(other, "Camera", vec3{5, 5, 50});
    ASSERT_TRUE(rig.controller->setModel(other));
    rig.controller->updateEyeState();
    EXPECT_EQ(rig.controller->state()->queue.eyePosition, (vec3{5, 5, 50}));
}

TEST_F(Eyes, AProjectileTurnsFromItsLaunchPointTowardsWhatTheEyeSees) {
    // The eye at the origin looking along +y, the launch joint 20 to its
    // right.
    giveJoint(rig.model, "Camera", vec3{0, 0, 0});
    rig.pp->giveWeapon(0, true);
    rig.pp->selectWeapon(0);
    auto* gun = hold(new qx_Model(type, false, nullptr, true));
    giveJoint(gun, "Launch", vec3{20, 0, 0});
    rig.model->weaponModel = u_WeakPtr<qx_Model>(gun);
    rig.model->launchJoint[0] = gun->findJoint("Launch");
    rig.controller->setViewYaw(0);
    rig.controller->setViewPitch(0.01f);
    rig.controller->updateEyeState();
    float yaw = -1, pitch = -1;
    // Nothing within reach: the precise angles.
    rig.controller->computeAim(yaw, pitch, 0);
    EXPECT_EQ(yaw, 0.0f);
    EXPECT_EQ(pitch, 0.01f);
    // A player 300 ahead, its front 284 away: the shot turns left to the
    // point the eye sees and down the 2.84 units it rose.
    spawn(type, vec3{0, 300, 0});
    rig.controller->computeAim(yaw, pitch, 0);
    EXPECT_NEAR(yaw, std::atan2(20.0f, 284.0f), 1e-3f);
    EXPECT_NEAR(pitch, std::atan2(2.84f, std::hypot(20.0f, 284.0f)), 1e-3f);
}
