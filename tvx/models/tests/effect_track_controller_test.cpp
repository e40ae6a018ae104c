// Effect track controllers: a model's root joint follows a live effect's
// frame and lets go once the effect ends.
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
    w.game->onCameraDeleted(camera.get());

    effect->destroy();
    w.game->commit();
    control->apply(joints[0], model->state(), gameClock().sample(), out);
    EXPECT_EQ(out.weight, 0.0f);
    c->destroy();
    model->destroy();
}
