// Effect track controllers: a model's root joint follows a live effect's
// frame (turned to face the camera, then by its own turn, where its type
// asks) and lets go once the effect ends.
#include <gtest/gtest.h>

#include "tvx/effects/tests/effect_world.h"
#include "tvx/framework/api_clock.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/effect_track_controller.h"
#include "tvx/models/tests/joint_tree.h"

TEST(EffectTrackController, TheModelsRootFollowsALiveEffect) {
    EffectWorld w(false);
    w.root.read("@Effect \"e\" { life_span = 10 }");
    auto model = u_RefPtr<qx_Model>::adopt(new qx_Model(nullptr, false, nullptr, true));
    std::vector<qx_Joint*> joints = giveJoints(model.get(), {{"root", jointAt(0, 0, 0, 1)}, {"tip", jointAt(0, 1, 0)}});
    model->state()->acceleration = vec3{0, 0, -8};

    const JointPose at(Quaternion{0, 0, 0.70710678f, 0.70710678f}, vec3{5, 6, 7}, 0, 0, 0);
    qx_Effect* effect = w.type("e")->newEffect(at, nullptr, 0);
    auto held = u_RefPtr<qx_Effect>::adopt(effect);
    w.game->giveObject(u_RefPtr<wire_Object>(effect));
    w.game->commit();

    auto c = u_RefPtr<qx_EffectTrackController>::adopt(new qx_EffectTrackController(model.get(), effect, true));
    EXPECT_EQ(c->getTypeId(), 48);
    EXPECT_EQ(model->state()->acceleration.z, 0.0f);
    ASSERT_EQ(joints[0]->controls().size(), 1u);
    EXPECT_TRUE(joints[1]->controls().empty());
    auto* control = dynamic_cast<qx_EffectTrackJointController*>(joints[0]->controls().begin()->second.front());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->priority(), 2);
    ScaledJointPose out;
    control->apply(joints[0], model->state(), gameClock().sample(), out);
    EXPECT_EQ(out.weight, 1.0f);
    EXPECT_NEAR(out.position.x, effect->frame().position.x, 1e-6);
    EXPECT_NEAR(out.position.z, effect->frame().position.z, 1e-6);
    EXPECT_NEAR(out.q.z, effect->frame().q.z, 1e-6);
    EXPECT_EQ(out.scale.x, 1.0f);

    // A camera-facing effect turns the model's y axis away from the camera.
    auto camera = u_RefPtr<qx_Camera>::adopt(new qx_Camera(true));
    camera->setTransform(TransformRecord{Quaternion{0, 0, 0, 1}, vec3{0, 0, 0}});
    w.game->onCameraAdded(camera.get());
    ASSERT_EQ(w.game->getCamera(), camera.get());
    w.type("e")->setFlags(w.type("e")->flags() | qx_EffectType::kOrientToCamera);
    control->apply(joints[0], model->state(), gameClock().sample(), out);
    mat3 turned;
    out.q.toMatrix(turned);
    vec3 away = effect->frame().position;
    away.normalize();
    const vec3 y = turned.column(1);
    EXPECT_NEAR(y.x, away.x, 1e-4);
    EXPECT_NEAR(y.y, away.y, 1e-4);
    EXPECT_NEAR(y.z, away.z, 1e-4);

    // An effect of its own random turn about z at the same place: that turn
    // comes after the one to the camera.
    w.root.read("@Effect \"spun\" { life_span = 10 orient_option = \"random_z\" }");
    w.type("spun")->setFlags(w.type("spun")->flags() | qx_EffectType::kOrientToCamera);
    qx_Effect* spun = w.type("spun")->newEffect(at, nullptr, 0);
    auto heldSpun = u_RefPtr<qx_Effect>::adopt(spun);
    w.game->giveObject(u_RefPtr<wire_Object>(spun));
    w.game->commit();
    mat3 own;
    spun->orientationOffset().toMatrix(own);
    ASSERT_LT(own.m[0], 0.999f);  // turned indeed
    auto other = u_RefPtr<qx_Model>::adopt(new qx_Model(nullptr, false, nullptr, true));
    std::vector<qx_Joint*> otherJoints = giveJoints(other.get(), {{"root", jointAt(0, 0, 0, 1)}});
    auto follows = u_RefPtr<qx_EffectTrackController>::adopt(new qx_EffectTrackController(other.get(), spun, true));
    auto* spunControl = dynamic_cast<qx_EffectTrackJointController*>(otherJoints[0]->controls().begin()->second.front());
    ASSERT_NE(spunControl, nullptr);
    ScaledJointPose spunOut;
    spunControl->apply(otherJoints[0], other->state(), gameClock().sample(), spunOut);
    mat3 got;
    spunOut.q.toMatrix(got);
    mat3 expected;
    mat3Multiply(expected, turned, own);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(got.m[i], expected.m[i], 1e-4) << i;
    spun->destroy();
    follows->destroy();
    other->destroy();
    w.game->commit();
    w.game->onCameraDeleted(camera.get());

    effect->destroy();
    w.game->commit();
    control->apply(joints[0], model->state(), gameClock().sample(), out);
    EXPECT_EQ(out.weight, 0.0f);
    c->destroy();
    model->destroy();
}
