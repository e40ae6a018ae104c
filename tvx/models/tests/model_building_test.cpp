// Models built by their type from a model folder the content tool wrote:
// the joint tree with its kinds, ids, names and links, built at the origin
// and placed at the model; the joint queries; the scene's gravity; the
// script class "Model"; character types with their damage tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/framework/tests/role_game.h"
#include "tvx/models/character_model.h"
#include "tvx/models/tests/type_world.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/typed_joint.h"
#include "vorn2/engine.h"
#include "vorn2/script.h"

namespace {

std::string buildFolder(const ScratchFolder& scratch, const std::string& description, const std::string& name) {
    const std::string text = scratch.file(name + ".txt"), path = scratch.file(name);
    std::ofstream(text) << description;
    EXPECT_EQ(runLevelbuild(text, path), 0) << text;
    return path;
}

// root, its children body (0 .. 2 below it) and tail, in pre-order.
constexpr const char* kSkeleton = R"(modelfolder
joint root
joint body kind 0 data 0 at 0 0 1
joint arm under body at 1 0 0
joint hand under arm kind 16 data s1:gate at 0 1 0 text patrol(joint);
joint grip under hand kind 16 data s1:post at 0 0 1
joint tail kind 15 data s:monster 7 s:left at -1 0 0
links
link hand : grip -1 root
link grip : hand
load
@MaterialMap "red" { }
@MaterialMap "blue" { }
end
)";

constexpr const char* kMesh = R"(mesh
submesh 0 0 0
list scalls
call
v 0 0 0
v 1 0 0
v 0 1 0
run 0 1 2
end
)";

const TransformRecord kAt{Quaternion{0, 0, 0.6f, 0.8f}, vec3{10, 20, 30}};

std::vector<std::string> namesOf(const std::vector<qx_Joint*>& joints) {
    std::vector<std::string> out;
    for (qx_Joint* j : joints) out.push_back(j->name().c_str());
    return out;
}

// Orientations travel as 14-bit components, so a turned point moves by
// up to a few ten-thousandths.
bool near(const vec3& a, const vec3& b) {
    return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f;
}

}  // namespace

TEST(ModelBuilding, TheTypeBuildsItsJointTreeAtTheOriginAndPlacesItAtTheModel) {
    ScratchFolder scratch("building");
    const std::string path = buildFolder(scratch, kSkeleton, "skeleton.mf");
    TypeWorld w;
    ASSERT_TRUE(w.ok);
    PlainModelType* type = w.describe("skeleton", "filename = \"" + path + "\"\nmat_map = \"blue\"");
    u_RefPtr<qx_Model> model = type->spawnModel(&kAt);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->materialMapIndex(), 2);
    EXPECT_STREQ(type->getMaterialMap(model->materialMapIndex()), "blue");
    ASSERT_TRUE(type->initModel(model.get(), type->getMaterialMap(model->materialMapIndex())));

    std::vector<qx_Joint*> joints;
    qx_Model::collectTypedJoints(model->rootJoint(), joints);
    EXPECT_EQ(namesOf(joints), (std::vector<std::string>{"root", "body", "arm", "hand", "grip", "tail"}));
    for (size_t i = 0; i < joints.size(); ++i) {
        EXPECT_EQ(joints[i]->id(), int32_t(i));
        EXPECT_EQ(model->findJointById(int32_t(i)), joints[i]) << i;
        EXPECT_EQ(type->findJointId(joints[i]->name().c_str()), int32_t(i));
    }
    EXPECT_EQ(model->findJointById(-1), nullptr);
    EXPECT_EQ(model->findJointById(6), nullptr);
    EXPECT_EQ(model->findJoint("grip"), joints[4]);
    EXPECT_EQ(model->findJoint("Grip"), nullptr);
    EXPECT_EQ(model->findMeshJoint(0), joints[1]);
    EXPECT_EQ(model->findMeshJoint(1), nullptr);
    EXPECT_EQ(model->findMeshJoint(-1), nullptr);
    // Kinds, kind data and links (a -1 in a link list is skipped).
    EXPECT_NE(dynamic_cast<qx_MeshJoint*>(joints[1]), nullptr);
    auto* hand = dynamic_cast<qx_WaypointJoint*>(joints[3]);
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->waypointName(), RefString("gate"));
    EXPECT_EQ(hand->getText(), RefString("patrol(joint);"));
    EXPECT_EQ(qx_Model::numWaypointLinks(hand), 2);
    EXPECT_EQ(qx_Model::getWaypointLink(hand, 0), joints[4]);
    EXPECT_EQ(qx_Model::getWaypointLink(hand, 1), joints[0]);
    EXPECT_EQ(qx_Model::getWaypointLink(hand, 2), nullptr);
    EXPECT_EQ(qx_Model::numWaypointLinks(joints[2]), -1);
    EXPECT_EQ(qx_Model::getWaypointLink(joints[4], 0), joints[3]);
    auto* tail = dynamic_cast<qx_MonsterStartJoint*>(joints[5]);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->spawnTypeName(), RefString("monster"));
    EXPECT_EQ(tail->startValue, 7);
    // The tree stands at the model: the root at its place and turn, the
    // joints below at their base transforms.
    Quaternion q;
    vec3 p;
    ASSERT_TRUE(model->getRootWorldTransform(q, p));
    EXPECT_TRUE(near(p, kAt.position));
    ASSERT_TRUE(model->getJointWorldTransform("arm", q, p));
    mat3 turn;
    kAt.rotation.toMatrix(turn);
    const vec3 local{1, 0, 1};
    const vec3 expected{kAt.position.x + turn.m[0] * local.x + turn.m[1] * local.y + turn.m[2] * local.z,
                        kAt.position.y + turn.m[3] * local.x + turn.m[4] * local.y + turn.m[5] * local.z,
                        kAt.position.z + turn.m[6] * local.x + turn.m[7] * local.y + turn.m[8] * local.z};
    EXPECT_TRUE(near(p, expected)) << p.x << " " << p.y << " " << p.z << " against " << expected.x << " "
                                   << expected.y << " " << expected.z;
    EXPECT_FALSE(model->getJointWorldTransform("nothing", q, p));
    EXPECT_EQ(model->findNearestJoint(expected), joints[2]);
    // The motion starts from where the model was made.
    qx_ModelVersion* v = model->state();
    EXPECT_TRUE(near(v->basePosition, v->position));
    model->destroy();
}

TEST(ModelBuilding, GravityTheMaterialMapAndTheScriptClass) {
    ScratchFolder scratch("building");
    const std::string path = buildFolder(scratch, kSkeleton, "skeleton.mf");
    TypeWorld w;
    ASSERT_TRUE(w.ok);
    w.scene->setGravityZ(-800.0f);
    PlainModelType* type = w.describe("faller", "filename = \"" + path + "\"\ngravity = 0.5");
    u_RefPtr<qx_Model> model = type->allocateModel(nullptr);
    model->state()->state |= qx_ModelVersion::kGravity;
    model->applyGravity(type->scene());
    EXPECT_EQ(model->state()->acceleration.z, -400.0f);
    model->state()->state &= ~qx_ModelVersion::kGravity;
    model->applyGravity(type->scene());
    EXPECT_EQ(model->state()->acceleration.z, -400.0f);
    model->setMaterialMap("RED");
    EXPECT_EQ(model->materialMapIndex(), 1);
    model->setMaterialMap("green");
    EXPECT_EQ(model->materialMapIndex(), 0);
    EXPECT_EQ(model->getScene(), w.scene.get());
    type->buildModel(model.get(), nullptr);

    v_ScriptKernel_initialize();
    qx_Model::registerScriptFunctions();
    EXPECT_TRUE(model->isKindOf("Model"));
    EXPECT_FALSE(model->isKindOf("Model2"));
    EXPECT_FALSE(model->isKindOf("Joint"));
    struct Case {
        v_ScriptValue arg;
        bool succeeds;
        ModelJoint* joint;
    };
    std::vector<Case> cases(4);
    cases[0].arg.setString("arm");
    cases[0] = {cases[0].arg, true, model->findJoint("arm")};
    cases[1].arg.setString("nothing");
    cases[1].succeeds = true;
    cases[2].arg.setNumber(2);
    cases[2].succeeds = false;
    cases[3].arg.setString("");
    cases[3].succeeds = true;
    for (Case& c : cases) {
        v_ScriptThread** thread = v_ScriptKernel_newThread();
        EXPECT_EQ(model->callMethod("getJoint", 1, &c.arg, thread), c.succeeds);
        if (c.succeeds) {
            v_ScriptValue* result = v_ScriptThread_getResult(*thread);
            EXPECT_EQ(result->getObject(), c.joint ? static_cast<v_ScriptObject*>(dynamic_cast<qx_Joint*>(c.joint)) : nullptr);
        }
        u_Refcount_deref(*thread);
    }
    v_ScriptKernel_shutdown();
    model->destroy();
}

TEST(CharacterModelType, DamageTablesAttachedEffectsAndCopies) {
    ScratchFolder scratch("building");
    const std::string path = buildFolder(scratch, kSkeleton, "skeleton.mf");
    TypeWorld w;
    ASSERT_TRUE(w.ok);
    NamedEffect* burn = w.effect("burn");
    NamedEffect* glow = w.effect("glow");
    testing::internal::CaptureStderr();
    auto* type = w.describe<qx_CharacterModelType>(
        "brute", "filename = \"" + path + "\"\nhit_points = 250 expire_explosion = \"boom\" explosion_delay = 0.5 "
                 "add_damage_effect = \"fire|acid,burn\" add_damage_effect = \"ice,nothing\" "
                 "add_damage_effect = \"nocomma\" add_damage_type_adj = \"fire,0.5\" "
                 "add_damage_type_adj = \"fire|ice,2\" add_damage_type_adj = \"ice\" default_damage_adj = 0.75 "
                 "add_effect = \"glow,hand\" add_effect = \"glow\" add_effect = \"glow,elbow\" add_effect = \"dust\"");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(type->hitPoints, 250.0f);
    EXPECT_EQ(type->expireExplosion, "boom");
    EXPECT_EQ(type->explosionDelay, 0.5f);
    qx_Scene& s = *w.scene;
    const uint32_t fire = s.damageTypeMask("fire"), acid = s.damageTypeMask("acid"), ice = s.damageTypeMask("ice");
    EXPECT_EQ(type->getDamageEffect(acid), burn);
    EXPECT_EQ(type->getDamageEffect(ice), nullptr);
    // The first adjustment that shares a bit wins; none gives the default.
    EXPECT_EQ(type->getDamageAdjust(fire), 0.5f);
    EXPECT_EQ(type->getDamageAdjust(ice), 2.0f);
    EXPECT_EQ(type->getDamageAdjust(acid), 0.75f);
    EXPECT_EQ(type->damageAdjustments().size(), 2u);
    // Attached effects at their joints ("Root" without one); an unknown
    // joint or effect adds nothing, and the pending list is used up.
    ASSERT_EQ(type->attachedEffects().size(), 2u);
    EXPECT_EQ(type->attachedEffects()[0].effect.get(), glow);
    EXPECT_EQ(type->attachedEffects()[0].joint, 3);
    EXPECT_EQ(type->attachedEffects()[1].joint, 0);
    EXPECT_TRUE(type->effects().empty());

    auto* copy = w.describe<qx_CharacterModelType>("copy", "filename = \"\"\ncopy(\"brute\")");
    EXPECT_EQ(copy->hitPoints, 250.0f);
    EXPECT_EQ(copy->getDamageAdjust(fire), 0.5f);
    EXPECT_EQ(copy->getDamageEffect(fire), burn);
    EXPECT_TRUE(copy->attachedEffects().empty());
    auto* plain = w.describe("plain", "filename = \"\"");
    EXPECT_FALSE(copy->copyFrom(plain));
    // A type without a scene resolves nothing; its adjustments say why when
    // a value lacks its factor.
    auto* lone = new qx_CharacterModelType("lone", nullptr, true);
    w.kept.push_back(hold<qx_ModelType>(lone));
    const std::string block = "add_damage_effect = \"fire,burn\" add_damage_type_adj = \"fire\"";
    testing::internal::CaptureStdout();
    GodFileReader().readBuffer(lone, block.data(), int32_t(block.size()));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(lone->damageEffects().empty());
    EXPECT_TRUE(lone->damageAdjustments().empty());
    EXPECT_EQ(lone->getDamageAdjust(fire), 1.0f);

    // Its models are complete when made, and a destroyed type's mesh is
    // listed for unloading once, on a client only.
    u_RefPtr<qx_Model> model = type->spawnModel(&kAt);
    ASSERT_TRUE(model);
    EXPECT_NE(dynamic_cast<qx_CharacterModel*>(model.get()), nullptr);
    EXPECT_EQ(model->getTypeId(), 23);
    EXPECT_EQ(model->findJoint("tail")->name(), RefString("tail"));
    model->destroy();
}

TEST(CharacterModelType, AClientLoadsTheMeshOnceAndUnloadsItWithTheCaches) {
    ScratchFolder scratch("building");
    const std::string path = buildFolder(scratch, std::string(kSkeleton) + kMesh, "shown.mf");
    TypeWorld w;
    ASSERT_TRUE(w.ok);
    // The game object only says the role; the test's world came first.
    auto game = u_RefPtr<qx_Game>::adopt(new RoleGame(false));
    qx_CharacterModelType::unloadCharacterMeshes();
    auto* type = w.describe<qx_CharacterModelType>("shown", "filename = \"" + path + "\"\nbbox_max_z = 20");
    EXPECT_NE(Engine_getMesh(Engine_GetEngine(), path.c_str()), nullptr);
    u_RefPtr<qx_Model> model = type->spawnModel(nullptr);
    ASSERT_TRUE(model);
    EXPECT_NE(model->mesh(), nullptr);
    // The mesh's own bounds (a unit triangle) widened to the type's box.
    const float* bounds = model->getViewBounds();
    ASSERT_NE(bounds, nullptr);
    const std::vector<float> widened(bounds, bounds + 6);
    EXPECT_EQ(widened, (std::vector<float>{-16, -16, -16, 16, 16, 20}));
    const float set[6] = {-1, -2, -3, 4, 5, 6};
    model->setViewBounds(set);
    EXPECT_EQ(std::vector<float>(model->getViewBounds(), model->getViewBounds() + 6), std::vector<float>(set, set + 6));
    model->destroy();
    model.reset();
    type->destroy();
    type->destroy();
    EXPECT_EQ(qx_CharacterModelType::loadedMeshes(), std::vector<std::string>{path});
    qx_CharacterModelType::unloadCharacterMeshes();
    EXPECT_TRUE(qx_CharacterModelType::loadedMeshes().empty());
    EXPECT_EQ(Engine_getMesh(Engine_GetEngine(), path.c_str()), nullptr);
}

TEST(CharacterModelType, CreationDataAndSavedRecordCarryTheTablesAndRefuseEveryCut) {
    ScratchFolder scratch("building");
    const std::string path = buildFolder(scratch, kSkeleton, "skeleton.mf");
    TypeWorld w;
    ASSERT_TRUE(w.ok);
    NamedEffect* burn = w.effect("burn");
    NamedEffect* glow = w.effect("glow");
    auto* type = w.describe<qx_CharacterModelType>(
        "brute", "filename = \"" + path + "\"\nhit_points = 250 expire_explosion = \"boom\" explosion_delay = 0.5 "
                 "add_damage_effect = \"fire|acid,burn\" add_damage_type_adj = \"ice,2\" default_damage_adj = 0.75 "
                 "add_effect = \"glow,hand\" add_effect = \"glow\"");
    const std::vector<char> creation = creationRecord(type);
    {
        const char* cursor = creation.data();
        auto got = hold<qx_ModelType>(new qx_CharacterModelType(&cursor, creation.data() + creation.size(), false, true));
        w.kept.push_back(got);
        auto* c = dynamic_cast<qx_CharacterModelType*>(got.get());
        ASSERT_NE(c->getMainVersion(), nullptr);
        EXPECT_EQ(cursor, creation.data() + creation.size());
        ASSERT_EQ(c->attachedEffects().size(), 2u);
        EXPECT_EQ(c->attachedEffects()[0].effect.get(), glow);
        EXPECT_EQ(c->attachedEffects()[0].joint, 3);
        EXPECT_EQ(c->attachedEffects()[1].joint, 0);
        // The damage tables stay with the server.
        EXPECT_TRUE(c->damageEffects().empty());
        EXPECT_EQ(c->hitPoints, -1.0f);
    }
    expectCutsRefused<qx_CharacterModelType>(creation, creation.size(), false);
    const std::vector<char> saved = savedRecord(type);
    {
        const char* cursor = saved.data();
        auto got = hold<qx_ModelType>(new qx_CharacterModelType(&cursor, saved.data() + saved.size(), true, true));
        w.kept.push_back(got);
        auto* c = dynamic_cast<qx_CharacterModelType*>(got.get());
        EXPECT_EQ(cursor, saved.data() + saved.size());
        EXPECT_EQ(c->hitPoints, 250.0f);
        EXPECT_EQ(c->expireExplosion, "boom");
        EXPECT_EQ(c->explosionDelay, 0.5f);
        EXPECT_EQ(c->defaultDamageAdjust, 0.75f);
        EXPECT_EQ(c->getDamageEffect(w.scene->damageTypeMask("acid")), burn);
        EXPECT_EQ(c->getDamageAdjust(w.scene->damageTypeMask("ice")), 2.0f);
        EXPECT_EQ(c->attachedEffects().size(), 2u);
    }
    expectCutsRefused<qx_CharacterModelType>(saved, size_t(type->_saveSerializeLength()), true);
}
