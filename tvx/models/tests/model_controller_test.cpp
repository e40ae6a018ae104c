// Model controllers: the motion step in whole eighths with the remainder
// carried over, sliding along contact planes and creases, the hit mesh
// bound to the model's joints, and the saved record.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/framework/tests/record_checks.h"
#include "tvx/framework/tests/role_game.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/collision_material.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_type.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/tests/controller_fixture.h"
#include "tvx/models/tests/joint_tree.h"
#include "tvx/models/tests/type_world.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/model_interaction.h"
#include "tvx/scene/tests/cm_builder.h"
#include "vorn2/runtime.h"

namespace {

// A model controller whose contact planes a test sets.
class PlaneController : public qx_ModelController {
public:
    PlaneController() : qx_ModelController(true) {}
    void setPlanes(std::vector<vec3> planes) { planes_ = std::move(planes); }
};

// A model controller that notes what it is told of its model's hiding.
class HidingController : public qx_ModelController {
public:
    HidingController() : qx_ModelController(true) {}
    void onHiddenChanged(bool hidden) override { told.push_back(hidden); }
    std::vector<bool> told;
};

// A model controller that counts the touches reported to it.
class TouchedController : public qx_ModelController {
public:
    TouchedController() : qx_ModelController(true) {}
    void onTouch(qx_ModelInteraction*) override { ++touches; }
    int touches = 0;
};

// A fixed piece of level: a box that blocks moving bounds.
qx_ModelBound* levelBox(NBodySystem& system, float x0, float y0, float z0, float x1, float y1, float z1) {
    const float box[6] = {x0, y0, z0, x1, y1, z1};
    auto* b = new qx_ModelBound(box, NBodyObject::kFixed, 1, 0, 1);
    system.add(b);
    b->update();
    return b;
}

struct Stepper {
    u_Time time = gameClock().sample();
    void step(qx_ModelController* c) {
        time += u_Time(gameClock().ticksPerSecond / 20);
        c->ageTo(time);
        c->updateMotion();
    }
};

float boundX(qx_ModelController* c) { return c->bound()->transform()->position[0]; }

}  // namespace

TEST(ModelControllerMotion, SmallMovesAreCarriedOverUntilAnEighthIsDue) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    auto* c = w.keep(new qx_ModelController(true));
    qx_Model* m = w.model();
    ASSERT_TRUE(c->setModel(m));
    ASSERT_TRUE(c->setBound(boxBound(c, vec3{0, 0, 0})));
    Stepper s;
    // Each frame the model wants to stand 0.06 beyond its bound.
    struct Frame {
        float bound, remainder;
        bool moved;
    };
    const Frame frames[] = {
        {0, 0.06f, false}, {0, 0.12f, false}, {0.125f, 0.055f, true}, {0.125f, 0.115f, false}, {0.25f, 0.05f, true}};
    for (const Frame& f : frames) {
        m->state()->position = vec3{boundX(c) + 0.06f, 0, 0};
        s.step(c);
        EXPECT_EQ(boundX(c), f.bound);
        EXPECT_NEAR(c->moveRemainder().x, f.remainder, 1e-5);
        // A move takes the model to where its bound stands; otherwise it
        // keeps the place it wants.
        EXPECT_EQ(m->state()->position.x, f.moved ? f.bound : f.bound + 0.06f);
    }
    // A target that is not a number moves nothing and keeps the remainder.
    m->state()->position = vec3{std::nanf(""), 0, 0};
    s.step(c);
    EXPECT_EQ(boundX(c), 0.25f);
    EXPECT_NEAR(c->moveRemainder().x, 0.05f, 1e-5);
    // A paused controller does not move.
    c->setPausedFlag(true);
    m->state()->position = vec3{5, 0, 0};
    s.step(c);
    EXPECT_EQ(boundX(c), 0.25f);
}

TEST(ModelControllerMotion, AStepOfNothingReportsTheTouches) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    auto* mover = w.keep(new qx_ModelController(true));
    auto* touched = w.keep(new TouchedController);
    mover->setModel(w.model());
    touched->setModel(w.model(vec3{1, 0, 0}));
    // The two only touch (neither blocks the other).
    qx_ModelBound* a = boxBound(mover, vec3{0, 0, 0});
    qx_ModelBound* b = boxBound(touched, vec3{1.25f, 0, 0});
    a->blockMask = b->blockMask = 0;
    a->interactsWith = b->interactsWith = 1;
    ASSERT_TRUE(mover->setBound(a));
    ASSERT_TRUE(touched->setBound(b));
    ASSERT_NE(a->nonSolid, nullptr);
    Stepper s;
    mover->getModel()->state()->position = vec3{0.01f, 0, 0};
    const int before = touched->touches;
    s.step(mover);
    EXPECT_EQ(touched->touches, before + 1);
    EXPECT_EQ(boundX(mover), 0.0f);
}

TEST(ModelControllerMotion, MovesAreClippedToTheContactPlanes) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    auto* c = w.keep(new PlaneController);
    c->setModel(w.model());
    ASSERT_TRUE(c->setBound(boxBound(c, vec3{0, 0, 0})));
    const vec3 floor{0, 0, 1}, wall{-1, 0, 0};
    const vec3 leaning{-0.70710678f, 0, -0.70710678f};
    const vec3 third{0.57735027f, -0.57735027f, -0.57735027f};
    struct Case {
        const char* what;
        std::vector<vec3> planes;
        vec3 move, expected;
        bool nonSolid;
    };
    const std::vector<Case> cases = {
        {"no planes", {}, {1, 2, 3}, {1, 2, 3}, false},
        {"into the floor", {floor}, {1, 0, -1}, {1, 0, 0}, false},
        {"away from the floor", {floor}, {1, 0, 1}, {1, 0, 1}, false},
        {"into a wall across the floor", {floor, wall}, {1, 1, -1}, {0, 1, 0}, false},
        {"along the crease of the floor and a leaning wall", {floor, leaning}, {1, 1, -1}, {0, 1, 0}, false},
        {"into a third plane the crease enters", {floor, wall, third}, {1, 1, -1}, {0, 0, 0}, false},
        {"a non-solid bound ignores every plane", {floor, wall, third}, {1, 1, -1}, {1, 1, -1}, true},
    };
    for (const Case& k : cases) {
        c->setPlanes(k.planes);
        if (k.nonSolid)
            c->bound()->flags |= qx_ModelBound::kNonSolid;
        else
            c->bound()->flags &= ~qx_ModelBound::kNonSolid;
        vec3 m = k.move;
        c->clipMoveToContacts(m);
        EXPECT_NEAR(m.x, k.expected.x, 1e-5) << k.what;
        EXPECT_NEAR(m.y, k.expected.y, 1e-5) << k.what;
        EXPECT_NEAR(m.z, k.expected.z, 1e-5) << k.what;
    }
}

TEST(ModelControllerMotion, ABoxPushedIntoACornerSlidesAlongItsCrease) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    // A floor below z = 0 and a wall beyond x = 1.
    std::unique_ptr<qx_ModelBound> floor(levelBox(w.scene.system, -50, -50, -1, 50, 50, 0));
    std::unique_ptr<qx_ModelBound> wall(levelBox(w.scene.system, 1, -50, -1, 2, 50, 10));
    auto* c = w.keep(new qx_ModelController(true));
    qx_Model* m = w.model();
    c->setModel(m);
    // Resting a quarter above the floor and a quarter off the wall.
    ASSERT_TRUE(c->setBound(boxBound(c, vec3{0.25f, 0, 0.75f})));
    EXPECT_TRUE(c->isSliding());
    ASSERT_EQ(c->contactPlanes().size(), 2u);
    Stepper s;
    m->state()->position = vec3{0.25f + 2, 3, 0.75f - 2};
    s.step(c);
    // It closes in to 1/8 of floor and wall along its way, then slides on
    // along the crease to where it wanted to be.
    const float* p = c->bound()->transform()->position;
    EXPECT_EQ(p[0], 0.375f);
    EXPECT_EQ(p[2], 0.625f);
    EXPECT_EQ(p[1], 3.0f);
    EXPECT_EQ(m->state()->position.y, 3.0f);
}

TEST(ModelControllerHitMesh, NamedBoundsFollowTheirJoints) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    LogFile log("model_controller");
    auto* c = w.keep(new qx_ModelController(true));
    c->setModel(w.model());
    ASSERT_TRUE(c->setBound(boxBound(c, vec3{0, 0, 0})));
    // Joints root > head, hand.
    ModelJoint root, head, hand;
    root.setName("root");
    head.setName("head");
    hand.setName("hand");
    head.setParent(&root);
    hand.setParent(&root);
    Transform up = Transform::kIdentity;
    up.position.set(0, 0, 2);
    head.setLocal(up, true);
    // Bounds: "hand" (offset 5), "head" (offset 0), one without a name and
    // "tail", which the model lacks.
    CmFile f;
    f.text = std::string("head\0hand\0tail\0", 15);
    for (uint32_t name : {5u, 0u, 0xFFFFu, 10u}) {
        CmBound b;
        b.name = name;
        f.first.push_back(b);
    }
    GenericIORef* io = streamOf(f.bytes());
    ASSERT_TRUE(c->loadHitMesh(io, &root, "walker"));
    delete_GenericIO(io);
    EXPECT_EQ(log.count("loadHitMesh: Cannot match joint - bound does not have a name."), 1);
    EXPECT_EQ(log.count("loadHitMesh: Joint: tail not found on model walker"), 1);
    // The table is sorted by bound id.
    ASSERT_EQ(c->hitJoints().size(), 2u);
    EXPECT_EQ(c->hitJoints()[0].joint, &head);
    EXPECT_EQ(c->findJointById(5), &hand);
    EXPECT_EQ(c->findJointByNameIndex(c->getBound(0)), &head);
    qx_CollisionMap* mesh = c->bound()->hitMesh;
    ASSERT_NE(mesh, nullptr);
    // The head's bound stands at the head; the unmatched ones have no place.
    mesh->recomputeBox();
    EXPECT_EQ(c->getBound(0)->transform()->position[2], 2.0f);
    EXPECT_EQ(c->getSubBound(2)->transform(), nullptr);
    // A joint that moves takes its bound along when the mesh is placed again.
    up.position.set(0, 0, 3);
    head.setLocal(up, true);
    mesh->invalidateBox();
    mesh->recomputeBox();
    EXPECT_EQ(c->getBound(0)->transform()->position[2], 3.0f);
    head.setParent(nullptr);
    hand.setParent(nullptr);
}

TEST(ModelControllerHitMesh, ADamagedMeshIsRefusedAndLeavesTheTableEmpty) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    LogFile log("model_controller");
    auto* c = w.keep(new qx_ModelController(true));
    ModelJoint root;
    root.setName("head");
    CmFile f;
    f.text = std::string("head\0", 5);
    f.first.push_back(CmBound{});
    f.first.back().name = 0;
    std::vector<uint8_t> bytes = f.bytes();
    // Without a main bound nothing is read.
    GenericIORef* io = streamOf(bytes);
    EXPECT_FALSE(c->loadHitMesh(io, &root, "walker"));
    delete_GenericIO(io);
    c->setModel(w.model());
    ASSERT_TRUE(c->setBound(boxBound(c, vec3{0, 0, 0})));
    for (size_t cut : {size_t(4), size_t(140), bytes.size() - 1}) {
        std::vector<uint8_t> shortened(bytes.begin(), bytes.begin() + long(cut));
        io = streamOf(shortened);
        EXPECT_FALSE(c->loadHitMesh(io, &root, "walker")) << cut;
        delete_GenericIO(io);
        EXPECT_TRUE(c->hitJoints().empty());
        EXPECT_EQ(c->bound()->hitMesh, nullptr);
    }
}

TEST(ModelControllerRecords, TheSavedRecordComesBack) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    std::unique_ptr<qx_ModelBound> floor(levelBox(w.scene.system, -50, -50, -1, 50, 50, 0));
    auto* c = w.keep(new qx_ModelController(true));
    qx_Model* m = w.model();
    c->setModel(m);
    ASSERT_TRUE(c->setBound(boxBound(c, vec3{0, 0, 0.75f})));
    c->setStateValue(-7);
    c->setMaxStepSquared(16.0f);
    // Two effect types for damage: burns and cuts.
    auto burn = u_RefPtr<Probe>::adopt(new Probe("burn")), cut = u_RefPtr<Probe>::adopt(new Probe("cut"));
    EXPECT_EQ(c->getDamageEffect(~0u), nullptr);  // no list of its own yet
    c->setDamageEffects({{1 | 4, u_WeakPtr<wire_Object>(burn.get())}, {2 | 4, u_WeakPtr<wire_Object>(cut.get())}});
    Stepper s;
    m->state()->position = vec3{0.06f, 0, 0.75f};
    s.step(c);
    const ObjectRecord record = wholeRecordOf(c, true);
    ASSERT_TRUE(record.whole);
    const std::vector<char>& saved = record.bytes;
    qx_ObjectFactory factory;
    const char* read = saved.data();
    wire_Object* made = factory.createObject(20, &read, saved.data() + saved.size(), true);
    ASSERT_NE(made, nullptr);
    auto* back = w.keep(dynamic_cast<qx_ModelController*>(made));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->heldModel(), m);
    EXPECT_EQ(back->getState(), -7);
    EXPECT_EQ(back->contactPlanes().size(), 1u);
    EXPECT_EQ(back->moveRemainder().x, c->moveRemainder().x);
    EXPECT_TRUE(back->isSliding());
    struct Damage {
        uint32_t mask;
        wire_Object* effect;
    };
    for (const Damage& d : {Damage{1, burn.get()}, Damage{4, burn.get()}, Damage{2, cut.get()}, Damage{8, nullptr}})
        EXPECT_EQ(back->getDamageEffect(d.mask), d.effect) << d.mask;
    vec3 last;
    back->getLastPos(last);
    EXPECT_EQ(last.z, 0.75f);
    // Every cut of the record builds nothing.
    for (size_t n = 0; n + 1 < saved.size(); ++n) {
        read = saved.data();
        EXPECT_EQ(factory.createObject(20, &read, saved.data() + n, true), nullptr) << n;
    }
}

TEST(ModelControllerRecords, ASavedMaximumStepThatIsNoPositiveNumberIsRefused) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    auto* c = w.keep(new qx_ModelController(true));
    c->setModel(w.model());
    qx_ObjectFactory factory;
    struct Case {
        float maxStepSquared;
        bool taken;
    };
    for (const Case& k : {Case{16.0f, true}, Case{1e-30f, true}, Case{0.0f, false}, Case{-4.0f, false},
                          Case{std::numeric_limits<float>::infinity(), false}, Case{std::nanf(""), false}}) {
        c->setMaxStepSquared(k.maxStepSquared);
        const ObjectRecord record = wholeRecordOf(c, true);
        ASSERT_TRUE(record.whole);
        const char* read = record.bytes.data();
        wire_Object* made = factory.createObject(20, &read, record.bytes.data() + record.bytes.size(), true);
        EXPECT_EQ(made != nullptr, k.taken) << k.maxStepSquared;
        if (made) w.keep(dynamic_cast<qx_ModelController*>(made));
    }
}

TEST(ModelControllerKinds, ClassTestsAndWeights) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    auto* c = w.keep(new qx_ModelController(true));
    for (const char* yes : {"ModelController", "Entity", "Controller"}) EXPECT_TRUE(c->isKindOf(yes)) << yes;
    EXPECT_FALSE(c->isKindOf("modelcontroller"));
    EXPECT_EQ(c->getTypeId(), 20);
    EXPECT_NE(c->diffNew(), 350.0);
    // The model goes with its controller.
    qx_Model* m = w.model();
    c->setModel(m);
    m->addController(c);
    c->destroy();
    EXPECT_TRUE(m->isDead() || wire_Object_isDestroyed_const(m->object()));
}

TEST(ModelControllerMotion, TheModelsFrameMovesItsBoundThroughItsOwningController) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    auto* c = w.keep(new qx_ModelController(true));
    qx_Model* m = w.model();
    c->setModel(m);
    EXPECT_EQ(m->owningController(), c);
    ASSERT_TRUE(c->setBound(boxBound(c, vec3{0, 0, 0})));
    qx_ModelVersion* v = m->state();
    v->baseVelocity = vec3{2, 0, 0};
    const u_Time later = v->baseTime + u_Time(gameClock().ticksPerSecond / 2);
    m->ageTo(later);
    EXPECT_EQ(boundX(c), 1.0f);
    EXPECT_EQ(v->position.x, 1.0f);
    // Another model takes the controller away from the first.
    qx_Model* other = w.model(vec3{5, 0, 0});
    c->setModel(other);
    EXPECT_EQ(m->owningController(), nullptr);
    EXPECT_EQ(other->owningController(), c);
    EXPECT_EQ(c->bound(), nullptr);
}

TEST(ModelControllerMotion, AModelEndedElsewhereTakesItsOwningControllersBoundAndHitJointsAlong) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    auto* c = w.keep(new qx_ModelController(true));
    qx_Model* m = w.model();
    c->setModel(m);
    ASSERT_TRUE(c->setBound(boxBound(c, vec3{0, 0, 0})));
    ASSERT_EQ(w.scene.system.memberCount(), 1);
    ModelJoint root;
    root.setName("root");
    CmFile f;
    f.text = std::string("root\0", 5);
    f.first.push_back(CmBound{});
    f.first.back().name = 0;
    GenericIORef* io = streamOf(f.bytes());
    ASSERT_TRUE(c->loadHitMesh(io, &root, "walker"));
    delete_GenericIO(io);
    ASSERT_EQ(c->hitJoints().size(), 1u);
    // Ended by its ageing, an effect or its scene, not by the controller:
    // the controller lets go of the model's bound and joints with it.
    m->destroy();
    EXPECT_EQ(c->getModel(), nullptr);
    EXPECT_EQ(m->owningController(), nullptr);
    EXPECT_EQ(c->bound(), nullptr);
    EXPECT_TRUE(c->hitJoints().empty());
    EXPECT_EQ(w.scene.system.memberCount(), 0);
    EXPECT_FALSE(c->isDead());
}

TEST(ModelControllerMotion, TheOwningControllerHearsOfItsModelsHiding) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    auto* c = w.keep(new HidingController);
    qx_Model* m = w.model();
    c->setModel(m);
    m->setHidden(true);
    m->setHidden(false);
    // A received state byte hides the model the same way.
    m->state()->applyStateByte(uint8_t(m->state()->state | qx_ModelVersion::kHidden));
    EXPECT_EQ(c->told, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(m->state()->state & qx_ModelVersion::kHidden);
}

TEST(ModelControllerHitMesh, TheTypesHitMeshBindsToTheModelsJoints) {
    ScratchFolder scratch("model_controller_folder");
    const std::string text = scratch.file("walker.txt"), folder = scratch.file("walker.mf");
    std::ofstream(text) << "modelfolder\njoint root\njoint head\n"
                           "hitmesh\nbound head category 2 touch 1 block 1\n  box -0.25 -0.25 -0.25 0.25 0.25 0.25\n"
                           "bound\n  box 0 0 0 1 1 1\nbound tail\n  box 0 0 0 1 1 1\nend\n"
                           "materials\n@Material \"skin\" { }\n@Material \"bone\" { }\nend\n"
                           "load\ngravity = 0.5\nend\n";
    ASSERT_EQ(runLevelbuild(text, folder), 0);
    // A server keeps the folder's hit mesh. The game object holds the
    // engine's clocks, so the test's world stays unconstructed.
    auto game = u_RefPtr<qx_Game>::adopt(new RoleGame(true));
    LogFile log("model_controller");
    TestScene scene;
    TypeWorld w;
    qx_ModelType* type = w.describe("walker", "filename = \"" + folder + "\"");
    ASSERT_FALSE(type->hitMesh().empty());
    auto model = u_RefPtr<qx_Model>::adopt(new qx_Model(type, false, nullptr, true));
    model->setScene(&scene);
    std::vector<qx_Joint*> joints = giveJoints(model.get(), {{"root", jointAt(0, 0, 0, 1)}, {"head", jointAt(0, 0, 1.5f)}});
    auto c = u_RefPtr<qx_ModelController>::adopt(new qx_ModelController(true));
    EXPECT_FALSE(c->loadHitMesh());  // no model, no bound
    c->setModel(model.get());
    ASSERT_TRUE(c->setBound(boxBound(c.get(), vec3{0, 0, 0})));
    ASSERT_TRUE(c->loadHitMesh());
    EXPECT_EQ(log.count("loadHitMesh: Cannot match joint - bound does not have a name."), 1);
    EXPECT_EQ(log.count("loadHitMesh: Joint: tail not found on model walker"), 1);
    ASSERT_EQ(c->hitJoints().size(), 1u);
    EXPECT_EQ(c->hitJoints()[0].joint, joints[1]);
    qx_ModelBound* head = c->getSubBound(0);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(c->findJointByNameIndex(head), joints[1]);
    c->bound()->hitMesh->recomputeBox();
    EXPECT_EQ(head->transform()->position[2], 1.5f);

    // The type's collision materials by number, for the controller's own
    // bounds only.
    struct Case {
        const char* what;
        const qx_ModelBound* bound;
        int32_t index;
        const char* material;
    };
    qx_ModelBound stranger(0u, 1u, 0u, 1u);
    stranger.index = 0;
    for (const Case& k : {Case{"the main bound", c->bound(), 1, "bone"}, Case{"a hit-mesh bound", head, 0, "skin"},
                          Case{"a number past the table", head, 2, nullptr}, Case{"a negative number", head, -1, nullptr},
                          Case{"another's bound", &stranger, 0, nullptr}, Case{"no bound", nullptr, 0, nullptr}}) {
        qx_CollisionMat* m = c->getBoundMaterial(k.bound, k.index);
        EXPECT_EQ(m ? m->name() : std::string("none"), k.material ? k.material : "none") << k.what;
    }

    // The pull of gravity is the type's share of the scene's.
    c->setGravity(-20);
    EXPECT_EQ(model->state()->acceleration.z, -10.0f);
    type->gravity = 0;
    c->setGravity(-20);
    EXPECT_EQ(model->state()->acceleration.z, 0.0f);
    float g = 1;
    c->getGravity(g);
    EXPECT_EQ(g, 0.0f);
    c->destroy();
}

TEST(ModelControllerHitMesh, BoundsWithoutNamesLeaveTheTableEmpty) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    LogFile log("model_controller");
    auto* c = w.keep(new qx_ModelController(true));
    c->setModel(w.model());
    ASSERT_TRUE(c->setBound(boxBound(c, vec3{0, 0, 0})));
    ModelJoint root;
    root.setName("root");
    CmFile f;
    f.text = std::string("root\0", 5);
    f.first.resize(3);
    GenericIORef* io = streamOf(f.bytes());
    EXPECT_TRUE(c->loadHitMesh(io, &root, "walker"));
    delete_GenericIO(io);
    EXPECT_TRUE(c->hitJoints().empty());
    EXPECT_EQ(log.count("loadHitMesh: Cannot match joint - bound does not have a name."), 3);
}
