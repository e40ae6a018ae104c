// Controllers and bounded controllers: the script classes "Controller" and
// "Entity", the main bound in the scene's collision system, the hit-mesh
// joint table, pending contacts and touches, creation data and the saved
// record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/record_checks.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/tests/controller_fixture.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/model_interaction.h"
#include "vorn2/script.h"

namespace {

// Records the calls of `use`.
class UsedEntity : public qx_BoundedController {
public:
    UsedEntity() : qx_BoundedController(true) {}
    bool use(qx_BoundedController* by, int32_t amount, const vec3& v) override {
        ++uses;
        user = by;
        lastAmount = amount;
        vector = v;
        return false;
    }
    int uses = 0;
    qx_BoundedController* user = nullptr;
    int32_t lastAmount = -99;
    vec3 vector{9, 9, 9};
};

// A kernel with the controllers' methods; each call on a thread of its own.
struct Scripts {
    Scripts() {
        v_ScriptKernel_initialize();
        registerControllerScriptMethods();
    }
    ~Scripts() {
        release();
        v_ScriptKernel_shutdown();
    }
    bool call(qx_Controller* c, const char* method, std::vector<v_ScriptValue> args) {
        release();
        cell = v_ScriptKernel_newThread();
        return c->callMethod(method, int(args.size()), args.data(), cell);
    }
    v_ScriptValue* result() { return v_ScriptThread_getResult(*cell); }
    void release() {
        if (cell) u_Refcount_deref(*cell);
        cell = nullptr;
    }
    v_ScriptThread** cell = nullptr;
};

v_ScriptValue number(float n) {
    v_ScriptValue v;
    v.setNumber(n);
    return v;
}
v_ScriptValue text(const char* s) {
    v_ScriptValue v;
    v.setString(s);
    return v;
}
v_ScriptValue vector(float x, float y, float z) {
    v_ScriptValue v;
    v.setVector(x, y, z);
    return v;
}
v_ScriptValue handle(v_ScriptObject* o) {
    v_ScriptValue v;
    v.setObject(o);
    return v;
}

// A trigger event that finishes when told, and touches while told.
class TestTouch : public TriggerTouch {
public:
    explicit TestTouch(const ModelJoint* j) : joint(j) {}
    bool isFinished() override { return finished; }
    bool pruneTouchers() override { return touching; }
    const ModelJoint* triggerJoint() const override { return joint; }
    const ModelJoint* joint;
    bool finished = false, touching = true;
};

}  // namespace

TEST(ControllerScript, GetModelAnswersTheLiveModelOrANullObject) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    Scripts s;
    auto* c = w.keep(new qx_Controller(true));
    ASSERT_TRUE(s.call(c, "getModel", {}));
    EXPECT_EQ(s.result()->type, v_ScriptValue::Handle);
    EXPECT_EQ(s.result()->getObject(), nullptr);

    qx_Model* m = w.model();
    c->setModel(m);
    ASSERT_TRUE(s.call(c, "getModel", {}));
    EXPECT_EQ(s.result()->getObject(), dynamic_cast<v_ScriptObject*>(m));
    s.release();
    // A model that died is let go.
    m->destroy();
    w.models.clear();
    ASSERT_TRUE(s.call(c, "getModel", {}));
    EXPECT_EQ(s.result()->getObject(), nullptr);
    EXPECT_EQ(c->heldModel(), nullptr);

    // Neither the class nor a global knows the name; a name too long for a
    // full name goes straight to the globals.
    EXPECT_FALSE(s.call(c, "noSuchMethod", {}));
    EXPECT_FALSE(s.call(c, std::string(300, 'g').c_str(), {}));
}

TEST(ControllerScript, EntityUseTakesAUserAnAmountAndAVector) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    Scripts s;
    auto* target = w.keep(new UsedEntity);
    auto* user = w.keep(new UsedEntity);
    auto* plain = w.keep(new qx_Controller(true));  // not an entity
    struct Case {
        const char* what;
        std::vector<v_ScriptValue> args;
        bool answers;
        qx_BoundedController* user;
        int32_t amount;
        vec3 vector;
    };
    const std::vector<Case> cases = {
        {"no argument", {}, false, nullptr, -99, {9, 9, 9}},
        {"four arguments", {handle(user), number(1), vector(1, 2, 3), number(4)}, false, nullptr, -99, {9, 9, 9}},
        {"an entity alone", {handle(user)}, true, user, 0, {0, 0, 0}},
        {"a controller that is no entity", {handle(plain), number(3)}, true, nullptr, 3, {0, 0, 0}},
        {"a number as user", {number(5), number(3)}, true, nullptr, 3, {0, 0, 0}},
        {"a text as amount", {handle(user), text("7")}, true, user, 0, {0, 0, 0}},
        {"2.9", {handle(user), number(2.9f)}, true, user, 2, {0, 0, 0}},
        {"-2.9", {handle(user), number(-2.9f)}, true, user, -2, {0, 0, 0}},
        {"an amount past 32 bits", {handle(user), number(1e12f)}, true, user, INT32_MAX, {0, 0, 0}},
        {"a vector", {handle(user), number(1), vector(1, 2, 3)}, true, user, 1, {1, 2, 3}},
        {"a number as vector", {handle(user), number(1), number(8)}, true, user, 1, {0, 0, 0}},
    };
    for (const Case& k : cases) {
        target->uses = 0;
        target->user = nullptr;
        target->lastAmount = -99;
        target->vector = vec3{9, 9, 9};
        EXPECT_EQ(s.call(target, "use", k.args), k.answers) << k.what;
        EXPECT_EQ(target->uses, k.answers ? 1 : 0) << k.what;
        EXPECT_EQ(target->user, k.user) << k.what;
        EXPECT_EQ(target->lastAmount, k.amount) << k.what;
        EXPECT_EQ(target->vector.x, k.vector.x) << k.what;
        EXPECT_EQ(target->vector.z, k.vector.z) << k.what;
    }
}

TEST(ControllerScript, CurrentPositionComesFromTheBoundElseTheModel) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    Scripts s;
    auto* c = w.keep(new qx_BoundedController(true));
    c->setModel(w.model(vec3{1, 2, 3}));
    ASSERT_TRUE(s.call(c, "getCurrentPos", {}));
    EXPECT_EQ(s.result()->payload.v[0], 1.0f);
    EXPECT_EQ(s.result()->payload.v[2], 3.0f);
    ASSERT_TRUE(c->setBound(boxBound(c, vec3{5, 6, 7})));
    ASSERT_TRUE(s.call(c, "getCurrentPos", {}));
    EXPECT_EQ(s.result()->payload.v[0], 5.0f);
    EXPECT_EQ(s.result()->payload.v[2], 7.0f);
}

TEST(ControllerKinds, ClassTestsAndTheNewWeight) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    auto* base = w.keep(new qx_Controller(true));
    auto* entity = w.keep(new qx_BoundedController(true));
    struct Case {
        const char* name;
        bool base, entity;
    };
    for (const Case& k : {Case{"Controller", true, true}, Case{"Entity", false, true}, Case{"controller", false, false},
                          Case{"entity", false, false}, Case{"ControllerX", false, false}, Case{"", false, false}}) {
        EXPECT_EQ(base->isKindOf(k.name), k.base) << k.name;
        EXPECT_EQ(base->kScriptTable.isType(base->scriptObject(), k.name), k.base) << k.name;
        EXPECT_EQ(entity->isKindOf(k.name), k.entity) << k.name;
    }
    EXPECT_FALSE(base->isKindOf(nullptr));
    EXPECT_EQ(base->diffNew(), 350.0);
    entity->setModel(w.model());
    EXPECT_EQ(entity->diffNew(), 350.0);
    EXPECT_EQ(entity->getTypeId(), 49);
    EXPECT_FALSE(base->setValue("anything", nullptr));
}

TEST(BoundedController, OneMainBoundPlacedClearOfTheOthers) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    auto* a = w.keep(new qx_BoundedController(true));
    auto* b = w.keep(new qx_BoundedController(true));
    auto* outside = w.keep(new qx_BoundedController(true));
    a->setModel(w.model(vec3{0, 0, 0}));
    b->setModel(w.model(vec3{0, 0, 0}));
    outside->setModel(w.model(vec3{0, 0, 0}, false));

    qx_ModelBound* first = boxBound(a, vec3{0, 0, 0});
    ASSERT_TRUE(a->setBound(first));
    EXPECT_EQ(a->getBound(-1), first);
    EXPECT_EQ(w.scene.system.memberCount(), 1);
    // A second bound is refused; the first stays.
    qx_ModelBound* second = boxBound(a, vec3{20, 0, 0});
    EXPECT_FALSE(a->setBound(second));
    EXPECT_EQ(a->getBound(-1), first);
    delete second;

    // Closer than 1/8 to another bound: refused, out of the system, and
    // the controller has none.
    qx_ModelBound* tooClose = boxBound(b, vec3{1.0625f, 0, 0});
    EXPECT_FALSE(b->setBound(tooClose));
    EXPECT_EQ(b->getBound(-1), nullptr);
    EXPECT_EQ(w.scene.system.memberCount(), 1);
    EXPECT_EQ(tooClose->firstSystem(), nullptr);
    delete tooClose;
    // At 1/8 it is clear.
    qx_ModelBound* clear = boxBound(b, vec3{1.125f, 0, 0});
    EXPECT_TRUE(b->setBound(clear));
    EXPECT_EQ(w.scene.system.memberCount(), 2);

    // A model in no scene has no system to join.
    qx_ModelBound* nowhere = boxBound(outside, vec3{50, 0, 0});
    EXPECT_FALSE(outside->setBound(nowhere));
    delete nowhere;

    b->removeBound();
    EXPECT_EQ(b->getBound(-1), nullptr);
    EXPECT_EQ(w.scene.system.memberCount(), 1);
}

TEST(BoundedController, BoundsByIdAndByPlace) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    auto* c = w.keep(new qx_BoundedController(true));
    c->setModel(w.model());
    EXPECT_EQ(c->getBound(-1), nullptr);
    EXPECT_EQ(c->getBound(0), nullptr);
    EXPECT_EQ(c->getSubBound(-1), nullptr);
    qx_ModelBound* main = boxBound(c, vec3{0, 0, 0});
    ASSERT_TRUE(c->setBound(main));
    // Without a hit mesh only the main bound answers, by id -1 and by its
    // own (negative) place.
    EXPECT_EQ(c->getBound(0), nullptr);
    EXPECT_EQ(c->getSubBound(-1), main);
    EXPECT_EQ(c->getSubBound(-2), nullptr);
    EXPECT_EQ(c->getSubBound(0), nullptr);

    // A hit mesh of two bounds with name offsets 4 and 0xFFFF.
    auto* mesh = new qx_CollisionMap;
    mesh->ref();  // the main bound's reference
    for (uint16_t name : {uint16_t(4), uint16_t(0xFFFF)}) {
        mesh->bounds.push_back(std::make_unique<qx_ModelBound>(0u, 1u, 0u, 1u));
        mesh->bounds.back()->nameOffset = name;
        mesh->bounds.back()->index = int16_t(mesh->bounds.size() - 1);
    }
    main->hitMesh = mesh;
    EXPECT_EQ(c->getBound(4), mesh->bounds[0].get());
    EXPECT_EQ(c->getBound(-1), main);
    EXPECT_EQ(c->getBound(5), nullptr);
    EXPECT_EQ(c->getSubBound(1), mesh->bounds[1].get());
    EXPECT_EQ(c->getSubBound(2), nullptr);
}

TEST(BoundedController, HitJointTableIsSearchedByBoundId) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    struct Table : qx_BoundedController {
        Table() : qx_BoundedController(true) {}
        using qx_BoundedController::addHitJoint;
        using qx_BoundedController::sortHitJoints;
    };
    auto* c = w.keep(new Table);
    std::vector<std::unique_ptr<ModelJoint>> joints;
    const int32_t ids[] = {40, -1, 7, 300, 0, 12};
    for (int32_t id : ids) {
        joints.push_back(std::make_unique<ModelJoint>());
        joints.back()->setName(("joint" + std::to_string(id)).c_str());
        c->addHitJoint(joints.back().get(), id);
    }
    c->sortHitJoints();
    for (size_t k = 0; k < joints.size(); ++k) {
        if (ids[k] == -1) continue;
        EXPECT_EQ(c->findJointById(ids[k]), joints[k].get()) << ids[k];
    }
    // -1 is never looked up, even with an entry of that id.
    EXPECT_EQ(c->findJointById(-1), nullptr);
    for (int32_t absent : {-5, 1, 8, 41, 1000}) EXPECT_EQ(c->findJointById(absent), nullptr) << absent;
    qx_ModelBound unnamed(0u, 1u, 0u, 1u), named(0u, 1u, 0u, 1u);
    named.nameOffset = 300;
    EXPECT_EQ(c->findJointByNameIndex(&unnamed), nullptr);
    EXPECT_EQ(c->findJointByNameIndex(&named), joints[3].get());
    EXPECT_EQ(c->findJointByNameIndex(nullptr), nullptr);
    EXPECT_EQ(c->boundIdOfJointNamed("joint12"), 12);
    EXPECT_EQ(c->boundIdOfJointNamed("joint"), -1);
    int32_t id = 0;
    ModelJoint* j = nullptr;
    ASSERT_TRUE(c->hitJointAt(0, id, j));
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(c->hitJointAt(6, id, j));
    EXPECT_TRUE(c->hasHitJoint(joints[2].get()));
    // A new model empties the table.
    c->setModel(w.model());
    EXPECT_EQ(c->findJointById(7), nullptr);
}

TEST(BoundedController, PendingContactsAreConsumedOnce) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    auto* a = w.keep(new qx_BoundedController(true));
    auto* b = w.keep(new qx_BoundedController(true));
    auto* third = w.keep(new qx_BoundedController(true));
    for (auto* c : {a, b, third}) c->setModel(w.model());
    qx_ModelBound* ba = boxBound(a, vec3{0, 0, 0});
    qx_ModelBound* bb = boxBound(b, vec3{1.25f, 0, 0});
    qx_ModelBound* bt = boxBound(third, vec3{-1.25f, 0, 0});
    ASSERT_TRUE(a->setBound(ba));
    ASSERT_TRUE(b->setBound(bb));
    ASSERT_TRUE(third->setBound(bt));
    ASSERT_NE(ba->solid, nullptr);
    std::vector<qx_ModelInteraction*> withA = ba->snapshot(true);
    ASSERT_EQ(withA.size(), 2u);
    // Both records go into the list of `a`; one of them stopped touching.
    b->getModel()->state()->velocity = vec3{3, 0, 0};
    for (qx_ModelInteraction* i : withA) a->addInteraction(i, ba);
    withA[1]->touching = false;
    EXPECT_EQ(a->pendingContactCount(), 2u);
    // Filtered by b: only the record of the pair with b goes.
    a->processPendingContacts(b);
    EXPECT_EQ(a->pendingContactCount(), 1u);
    a->processInteractions();
    EXPECT_EQ(a->pendingContactCount(), 0u);
    // A record whose interaction ended is dropped.
    a->addInteraction(withA[0], ba);
    releaseSnapshot(withA);
    b->removeBound();
    third->removeBound();
    a->processPendingContacts(a);
    EXPECT_EQ(a->pendingContactCount(), 0u);
}

TEST(BoundedController, TouchesJoinTheScenesListAndEndWhenFinished) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    auto* c = w.keep(new qx_BoundedController(true));
    auto* outside = w.keep(new qx_BoundedController(true));
    outside->setModel(w.model(vec3{0, 0, 0}, false));
    ModelJoint j1, j2;
    auto* t1 = new TestTouch(&j1);
    auto* t2 = new TestTouch(&j2);
    t1->ref();  // taken by the test: live with one reference
    t2->ref();
    // No model, or a model in no scene: nothing is kept.
    c->addTouch(t1);
    outside->addTouch(t1);
    EXPECT_EQ(c->touchCount(), 0u);
    EXPECT_EQ(t1->strong, 1);

    c->setModel(w.model());
    c->addTouch(t1);
    c->addTouch(t2);
    EXPECT_EQ(c->touchCount(), 2u);
    EXPECT_EQ(w.scene.pendingTouches.size(), 1u);  // only when the list was empty
    EXPECT_EQ(t1->strong, 2);
    EXPECT_EQ(c->findTouchForJoint(&j2), t2);
    t2->touching = false;
    EXPECT_EQ(c->findTouchForJoint(&j2), nullptr);
    t1->finished = true;
    EXPECT_TRUE(c->removeFinishedTouches());
    EXPECT_EQ(t1->strong, 1);
    EXPECT_EQ(c->touchCount(), 1u);
    c->clearTouches();
    EXPECT_FALSE(c->removeFinishedTouches());
    EXPECT_EQ(t2->strong, 1);
    t1->deref();
    t2->deref();
}

TEST(ControllerRecords, CreationDataAndTheSavedRecordCarryTheModel) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    auto* sent = w.keep(new qx_BoundedController(true));
    qx_Model* m = w.model();
    sent->setModel(m);
    wire_Version* main = sent->getMainVersion();
    ASSERT_NE(main, nullptr);

    // The creation data: one object reference.
    const ObjectRecord creation = wholeRecordOf(sent, false);
    ASSERT_TRUE(creation.whole);
    EXPECT_EQ(creation.references, 1);
    const std::vector<char>& image = creation.bytes;

    // A peer's controller of a class that counts its setModel calls gets
    // the model again when it is told where it came from.
    struct Counting : qx_BoundedController {
        Counting(const char** c, const char* e) : qx_BoundedController(c, e, false, true) {}
        bool setModel(qx_Model* model) override {
            ++calls;
            last = model;
            return qx_BoundedController::setModel(model);
        }
        int calls = 0;
        qx_Model* last = nullptr;
    };
    const char* read = image.data();
    auto* got = w.keep(new Counting(&read, image.data() + image.size()));
    ASSERT_NE(got->getMainVersion(), nullptr);
    EXPECT_EQ(got->heldModel(), m);
    EXPECT_EQ(got->calls, 0);
    got->createdFrom(nullptr);
    EXPECT_EQ(got->calls, 1);
    EXPECT_EQ(got->last, m);

    // The saved record, the base's, then the model reference, builds an
    // entity holding the model; every cut of it builds nothing.
    expectRecordComesBack(sent, 49, true, [&](wire_Object* back) {
        auto* loaded = dynamic_cast<qx_BoundedController*>(back);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->heldModel(), m);
        EXPECT_TRUE(loaded->isKindOf("Entity"));
    });
}

TEST(BoundedController, ATouchThatHoldsItsTouchersMemoryGoesWithIt) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    // A trigger event keeps its toucher weakly, as the level's do.
    struct Holding : TestTouch {
        Holding(const ModelJoint* j, qx_BoundedController* c, bool& gone) : TestTouch(j), toucher(c), gone_(gone) {}
        ~Holding() override { gone_ = true; }
        u_WeakPtr<qx_BoundedController> toucher;
        bool& gone_;
    };
    ModelJoint joint;
    bool gone = false;
    {
        auto c = u_RefPtr<qx_BoundedController>::adopt(new qx_BoundedController(true));
        c->setModel(w.model());
        auto* event = new Holding(&joint, c.get(), gone);
        event->ref();
        c->addTouch(event);
        event->deref();  // the touch list's reference is the last
    }  // the controller's last reference goes, without a destroy
    EXPECT_TRUE(gone);
}
