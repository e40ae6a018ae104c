// A model controller's damage: the damage effect of the hit's kind, spawned
// at the hit joint of a character (or free where the model is not
// synchronized).
#include <gtest/gtest.h>

#include "tvx/effects/tests/effect_world.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/tests/controller_fixture.h"
#include "tvx/models/tests/joint_tree.h"
#include "tvx/scene/tests/cm_builder.h"

TEST(ModelControllerDamage, AHitShowsItsKindsEffectAtTheHitJoint) {
    EffectWorld w(false);
    w.root.read("@Effect \"spark\" { life_span = 10 }");
    qx_EffectType* spark = w.type("spark");
    ASSERT_NE(spark, nullptr);
    auto type = u_RefPtr<qx_CharacterModelType>::adopt(new qx_CharacterModelType("walker", nullptr, true));
    auto plainType = u_RefPtr<qx_ModelType>::adopt(new qx_ModelType("crate", nullptr, true));
    TestScene scene;
    auto model = u_RefPtr<qx_Model>::adopt(new qx_Model(type.get(), false, nullptr, true));
    model->setScene(&scene);
    std::vector<qx_Joint*> joints = giveJoints(model.get(), {{"root", jointAt(0, 0, 0, 1)}, {"head", jointAt(0, 0, 2)}});
    auto c = u_RefPtr<qx_ModelController>::adopt(new qx_ModelController(true));
    c->setModel(model.get());
    ASSERT_TRUE(c->setBound(boxBound(c.get(), vec3{0, 0, 0})));
    CmFile f;
    f.text = std::string("head\0", 5);
    f.first.resize(1);
    f.first[0].name = 0;
    GenericIORef* io = streamOf(f.bytes());
    ASSERT_TRUE(c->loadHitMesh(io, model->rootJoint(), "walker"));
    delete_GenericIO(io);
    c->setDamageEffects({{2, u_WeakPtr<wire_Object>(spark)}});

    DamageRecord hit;
    hit.typeMask = 2 | 8;
    hit.amounts[0] = 10;
    hit.hitBound = c->getBound(0);
    hit.hasHitPose = true;
    hit.hitRotation = Quaternion{0, 0, 0, 1};
    hit.hitPosition = vec3{0.5f, 0, 0};
    struct Case {
        const char* what;
        DamageRecord damage;
        size_t spawned;
    };
    DamageRecord noPose = hit, noAmount = hit, otherKind = hit;
    noPose.hasHitPose = false;
    noAmount.amounts[0] = 0;
    otherKind.typeMask = 8;
    for (const Case& k : {Case{"no hit pose", noPose, 0}, Case{"no damage", noAmount, 0},
                          Case{"a kind without an effect", otherKind, 0}, Case{"a hit on the head", hit, 1}}) {
        const size_t before = spark->pendingRequests().size();
        c->takeDamage(&k.damage);
        EXPECT_EQ(spark->pendingRequests().size() - before, k.spawned) << k.what;
    }
    // Attached to the model at the head joint, relative to it.
    const EffectSpawnEntry* attached = spark->pendingRequests().back();
    EXPECT_EQ(attached->liveParent(), model.get());
    EXPECT_EQ(attached->joint, joints[1]->id());

    // Not synchronized: free, at the hit's world place.
    wire_Object_setNonSynchronized(model->object());
    c->takeDamage(&hit);
    const EffectSpawnEntry* free = spark->pendingRequests().back();
    EXPECT_EQ(free->liveParent(), nullptr);
    EXPECT_NEAR(free->position.z, 2.0f, 0.5f);

    // A model that is no character shows nothing.
    auto crate = u_RefPtr<qx_Model>::adopt(new qx_Model(plainType.get(), false, nullptr, true));
    c->setModel(crate.get());
    const size_t before = spark->pendingRequests().size();
    c->takeDamage(&hit);
    EXPECT_EQ(spark->pendingRequests().size(), before);
    c->destroy();
    model->destroy();
    crate->destroy();
}
