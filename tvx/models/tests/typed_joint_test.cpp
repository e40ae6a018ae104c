// Typed joints from a model folder's joint records: every kind with its type
// tests and fields, controls by priority and precedence, pose overrides, the
// script methods, links, the saved chunk and waypoint scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/scene/shared/light.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/string_table.h"
#include "tvx/models/camera_view.h"
#include "tvx/models/tests/joint_doubles.h"
#include "tvx/models/waypoint_scripts.h"
#include "vorn2/geometry.h"
#include "vorn2/script.h"

namespace {

StringTable strings(std::initializer_list<const char*> texts) {
    StringTable t;
    for (const char* s : texts) t.findOrAdd(s);
    return t;
}

// The fixture tree: a root (an unknown kind, 5) with one child of every kind
// code, then a grandchild under the first mesh joint.
struct KindTree {
    explicit KindTree(JointWorld& w) : model(w.model()) {
        table = strings({"Root", "grunt", "north gate", "WP1", "hello"});
        light.radius = 77.0f;
        build.model = model;
        build.strings = &table;
        build.typeLight = [this](int32_t i) { return i == 0 ? &light : nullptr; };
        std::vector<JointSpec> specs = {
            JointSpec(5).withChildren(14).withName(0),
            JointSpec(0, {2}).withChildren(1).withUser(0xBEEF).withText(4),
            JointSpec(7),  // grandchild under the mesh joint
            JointSpec(1026, {3}),
            JointSpec(1, {0}),
            JointSpec(2),
            JointSpec(3),
            JointSpec(12),
            JointSpec(13, {1, 7, 2}),
            JointSpec(14, {9, 4}),
            JointSpec(15, {1, -3, 99}),
            JointSpec(16, {4}),
            JointSpec(17),
            JointSpec(18),
            JointSpec(20, {1, 0, 0x1234}),
            JointSpec(1, {5}),  // a light index the type lacks
        };
        bytes = jointFile(specs);
        size_t at = 0;
        root = readJointTree(build, bytes, at, nullptr, all);
        model->setRootJoint(root);
    }
    qx_Joint* byCode(int16_t kind) {
        for (size_t i = 0; i < all.size(); ++i)
            if (codes()[i] == kind) return all[i];
        return nullptr;
    }
    static const std::vector<int16_t>& codes() {
        static const std::vector<int16_t> c = {5, 0, 7, 1026, 1, 2, 3, 12, 13, 14, 15, 16, 17, 18, 20, 1};
        return c;
    }
    qx_Model* model;
    StringTable table;
    Light light;
    JointBuild build;
    std::vector<uint8_t> bytes;
    std::vector<qx_Joint*> all;
    qx_Joint* root = nullptr;
};

}  // namespace

TEST(TypedJoints, EveryKindCodeBuildsItsClassWithItsTypeTests) {
    JointWorld w;
    ASSERT_TRUE(w.ok);
    KindTree t(w);
    ASSERT_EQ(t.all.size(), KindTree::codes().size());
    const std::vector<int32_t> probes = {-1, 0, 1, 2, 3, 12, 13, 14, 15, 16, 17, 20};
    const std::vector<const char*> names = {"Joint",      "MeshJoint",  "LightJoint",       "CameraJoint",
                                            "SoundJoint", "StartJoint", "PlayerStartJoint", "MonsterStartJoint",
                                            "WaypointJoint", "TriggerJoint", "MapEntityJoint", "joint"};
    struct Case {
        int16_t code;
        int32_t type;
        std::set<int32_t> accepts;
        std::set<std::string> kinds;
    };
    const Case cases[] = {
        {5, -1, {-1}, {"Joint"}},
        {0, 0, {0, -1}, {"MeshJoint", "Joint"}},
        {1026, 0, {0, -1}, {"MeshJoint", "Joint"}},
        {1, 1, {1, -1}, {"LightJoint", "Joint"}},
        {2, 2, {2, -1}, {"CameraJoint", "Joint"}},
        {3, 3, {3, -1}, {"SoundJoint", "Joint"}},
        {12, -1, {-1}, {"Joint"}},  // only the player and monster starts are start joints
        {13, 13, {13, 12, -1}, {"PlayerStartJoint", "StartJoint", "Joint"}},
        {14, 14, {14, -1}, {"Joint"}},
        {15, 15, {15, 12, -1}, {"MonsterStartJoint", "StartJoint", "Joint"}},
        {16, 16, {16, -1}, {"WaypointJoint", "Joint"}},
        {17, 17, {17, -1}, {"TriggerJoint", "Joint"}},
        {18, -1, {-1}, {"Joint"}},
        {20, 20, {20, 0, -1}, {"MapEntityJoint", "MeshJoint", "Joint"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        qx_Joint* j = t.byCode(c.code);
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(j->getJointType(), c.type);
        for (int32_t p : probes) EXPECT_EQ(j->isJointType(p), c.accepts.count(p) == 1) << p;
        for (const char* n : names) EXPECT_EQ(j->isKindOf(n), c.kinds.count(n) == 1) << n;
    }
    std::vector<ModelJoint*> found;
    t.root->collectByType(found, 12);
    EXPECT_EQ(found, (std::vector<ModelJoint*>{t.byCode(13), t.byCode(15)}));
    found.clear();
    t.root->collectByType(found, 0);
    EXPECT_EQ(found, (std::vector<ModelJoint*>{t.byCode(0), t.byCode(1026), t.byCode(20)}));
    // A record shorter than its fixed part builds nothing.
    std::vector<uint8_t> cut = jointRecord(JointSpec(0));
    EXPECT_EQ(qx_Joint::create(t.build, JointRecord(cut.data(), 79)), nullptr);
}

TEST(TypedJoints, KindsTakeTheirFieldsFromTheRecordAndTheStringTable) {
    JointWorld w;
    KindTree t(w);
    auto* mesh = dynamic_cast<qx_MeshJoint*>(t.byCode(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->meshIndex(), 2);
    EXPECT_EQ(mesh->userValue(), 0xBEEF);
    EXPECT_STREQ(mesh->getText().c_str(), "hello");
    EXPECT_EQ(mesh->geometry(), nullptr);  // the model has no mesh
    EXPECT_FALSE(mesh->jointFlags() & ModelJoint::kDriven);
    EXPECT_STREQ(t.root->getText().c_str(), "");  // text -1
    EXPECT_EQ(t.root->id(), 0);

    auto* player = dynamic_cast<qx_PlayerStartJoint*>(t.byCode(13));
    ASSERT_NE(player, nullptr);
    EXPECT_STREQ(player->spawnTypeName().c_str(), "grunt");
    EXPECT_EQ(player->startValue, 7);
    EXPECT_STREQ(player->startText().c_str(), "north gate");
    auto* monster = dynamic_cast<qx_MonsterStartJoint*>(t.byCode(15));
    ASSERT_NE(monster, nullptr);
    EXPECT_STREQ(monster->startText().c_str(), "");  // 99 is past the table
    monster->reset();
    EXPECT_EQ(monster->startValue, 0);

    auto* teleport = dynamic_cast<qx_TeleportDestJoint*>(t.byCode(14));
    ASSERT_NE(teleport, nullptr);
    EXPECT_EQ(teleport->teleportValue, 9);
    EXPECT_EQ(teleport->teleportTarget, 4);
    teleport->reset();
    EXPECT_EQ(teleport->teleportValue, 0);
    EXPECT_EQ(teleport->teleportTarget, -1);

    auto* waypoint = dynamic_cast<qx_WaypointJoint*>(t.byCode(16));
    ASSERT_NE(waypoint, nullptr);
    EXPECT_STREQ(waypoint->waypointName().c_str(), "WP1");  // entry 4 - 1
    EXPECT_EQ(waypoint->functionName(), nullptr);          // no text
    // Name numbers of 0 or less, or past the table, give the empty name.
    for (int32_t number : {0, -1, INT32_MIN, 99, INT32_MAX}) {
        std::vector<uint8_t> bytes = jointRecord(JointSpec(16, {number}));
        std::unique_ptr<qx_Joint> other(qx_Joint::create(t.build, JointRecord(bytes.data(), int32_t(bytes.size()))));
        EXPECT_STREQ(static_cast<qx_WaypointJoint*>(other.get())->waypointName().c_str(), "") << number;
    }

    auto* entity = dynamic_cast<qx_MapEntityJoint*>(t.byCode(20));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->mapEntityIndex(), 0x1234);
    EXPECT_TRUE(entity->jointFlags() & ModelJoint::kHidden);
    EXPECT_FALSE(entity->jointFlags() & ModelJoint::kDriven);
    entity->setHidden(false);
    entity->reset();
    EXPECT_TRUE(entity->jointFlags() & ModelJoint::kHidden);
    EXPECT_EQ(entity->mapEntityScript(), nullptr);

    auto* lit = dynamic_cast<qx_LightJoint*>(t.byCode(1));
    ASSERT_NE(lit, nullptr);
    ASSERT_NE(lit->light(), nullptr);
    EXPECT_NE(lit->light(), &t.light);  // its own copy
    EXPECT_FLOAT_EQ(lit->light()->radius, 77.0f);
    EXPECT_TRUE(lit->jointFlags() & ModelJoint::kDriven);
    // A record claiming the model owns the light still gets (and frees) a copy.
    JointSpec claimed(1, {0});
    claimed.flags = ModelJoint::kModelOwnsLight | 1;
    std::vector<uint8_t> bytes = jointRecord(claimed);
    std::unique_ptr<qx_Joint> copy(qx_Joint::create(t.build, JointRecord(bytes.data(), int32_t(bytes.size()))));
    EXPECT_NE(static_cast<qx_LightJoint*>(copy.get())->light(), nullptr);
    EXPECT_FALSE(copy->jointFlags() & ModelJoint::kModelOwnsLight);
    auto* dark = dynamic_cast<qx_LightJoint*>(t.all.back());
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(dark->light(), nullptr);
    EXPECT_FALSE(dark->jointFlags() & ModelJoint::kDriven);
}

TEST(TypedJoints, DrivenPartsFollowTheirJoint) {
    JointWorld w;
    KindTree t(w);
    // A light: the world pair and the hidden flag reach the light record.
    auto* lit = static_cast<qx_LightJoint*>(t.byCode(1));
    lit->setPosition(vec3{3, 4, 5});
    lit->setHidden(true);
    lit->applyTransform();
    EXPECT_FLOAT_EQ(lit->light()->position()[0], 3.0f);
    EXPECT_FLOAT_EQ(lit->light()->position()[2], 5.0f);
    EXPECT_TRUE(lit->light()->flags & Light::kNeverDrawn);
    lit->setHidden(false);
    lit->applyTransform();
    EXPECT_FALSE(lit->light()->flags & Light::kNeverDrawn);

    // A mesh joint moves its geometry, or hides it.
    auto* mesh = static_cast<qx_MeshJoint*>(t.byCode(1026));
    GeometryRef* g = new_Geometry();
    mesh->setGeometry(g);
    EXPECT_TRUE(mesh->jointFlags() & ModelJoint::kDriven);
    mesh->setPosition(vec3{1, 2, 3});
    mesh->applyTransform();
    EXPECT_FLOAT_EQ(Geometry_GetFwdTransform_const(g)[10], 2.0f);
    EXPECT_FALSE(*Geometry_getFlags(g) & kGeometryHidden);
    mesh->setHidden(true);
    mesh->applyTransform();
    EXPECT_TRUE(*Geometry_getFlags(g) & kGeometryHidden);
    mesh->reset();
    EXPECT_EQ(mesh->geometry(), nullptr);
    EXPECT_FALSE(mesh->jointFlags() & ModelJoint::kDriven);
    delete_Geometry(g);

    // A camera looks along the joint's +Y with the image's up along +Z.
    auto* camera = static_cast<qx_CameraJoint*>(t.byCode(2));
    Transform turned;
    turned.rotation.setRotationZ(M_PI / 2);  // +Y becomes -X
    turned.position = vec3{0, 0, 10};
    camera->setLocal(turned, true);
    camera->applyTransform();
    const Transform& view = camera->view()->projection()->local().forward;
    const vec3 forward = view.rotation.column(2), down = view.rotation.column(1);
    EXPECT_NEAR(forward.x, -1.0f, 1e-6);
    EXPECT_NEAR(down.z, -1.0f, 1e-6);
    EXPECT_FLOAT_EQ(view.position.z, 10.0f);
    camera->cameraPitch = float(M_PI / 2);  // pitched up: looking along +Z
    camera->applyTransform();
    EXPECT_NEAR(camera->view()->projection()->local().forward.rotation.column(2).z, 1.0f, 1e-6);
    camera->reset();
    EXPECT_EQ(camera->cameraPitch, 0.0f);

    // A sound joint of a local model notes a pose's event; one without a
    // local model never does.
    auto* sound = static_cast<qx_SoundJoint*>(t.byCode(3));
    EXPECT_TRUE(sound->isLocal());
    sound->setRigidPose(JointPose(Quaternion{0, 0, 0, 1}, vec3{0, 0, 0}, 1, 3, 0));
    EXPECT_EQ(sound->pendingSound, 2);
    // An animation key's event at the bottom of the 32-bit range asks for no
    // sound rather than overflowing.
    sound->setRigidPose(JointPose(Quaternion{0, 0, 0, 1}, vec3{0, 0, 0}, 1, INT32_MIN, 0));
    EXPECT_LT(sound->pendingSound, 0);
    std::vector<uint8_t> record = jointRecord(JointSpec(3));
    std::unique_ptr<qx_Joint> loose(qx_Joint::create(JointBuild{}, JointRecord(record.data(), int32_t(record.size()))));
    auto* remote = static_cast<qx_SoundJoint*>(loose.get());
    remote->setRigidPose(JointPose(Quaternion{0, 0, 0, 1}, vec3{0, 0, 0}, 1, 3, 0));
    EXPECT_EQ(remote->pendingSound, -1);
}

TEST(TypedJoints, PosesMoveTheJointOrTheModelAndAWeightOfZeroOnlyNotesTheFrame) {
    JointWorld w;
    KindTree t(w);
    qx_Joint* child = t.byCode(17);
    EXPECT_EQ(child->poseFrame(), -1);
    const Quaternion quarter{0, 0, float(std::sqrt(0.5)), float(std::sqrt(0.5))};
    child->setRigidPose(poseAt(quarter, vec3{1, 2, 3}, 0.0f));
    EXPECT_EQ(child->poseFrame(), int32_t(wire_World_getFrameCount(w.world->world())));
    EXPECT_EQ(child->local().forward.position.x, 0.0f);
    ScaledJointPose scaled;
    static_cast<JointPose&>(scaled) = poseAt(quarter, vec3{1, 2, 3}, 1.0f);
    child->setScaledPose(scaled);
    EXPECT_FLOAT_EQ(child->local().forward.position.y, 2.0f);
    EXPECT_NEAR(child->local().forward.rotation.at(1, 0), 1.0f, 1e-6);

    // The root carries the model: its main version moves, the joint does not.
    t.root->setRigidPose(poseAt(quarter, vec3{8, 16, 24}, 1.0f));
    EXPECT_EQ(t.model->state()->position.y, 16.0f);
    EXPECT_NEAR(t.model->state()->orientation.quaternion.z, quarter.z, 1e-3);
    EXPECT_EQ(t.root->local().forward.position.y, 0.0f);
}

namespace {

struct ControlScene {
    explicit ControlScene(JointWorld& w) : tree(w) {
        a = w.probe("a");
        b = w.probe("b");
    }
    // The controls log here: the tree goes before the log does.
    ~ControlScene() { tree.model->setRootJoint(nullptr); }
    FixedControl* add(qx_Joint* joint, Probe* by, int32_t priority, int32_t precedence, const char* label) {
        auto* c = new FixedControl(by, joint, priority, precedence, JointPose(), &log, label);
        joint->addJointControl(c);
        return c;
    }
    std::vector<std::string> labels(const std::vector<qx_JointControl*>& list) {
        std::vector<std::string> out;
        for (qx_JointControl* c : list) {
            if (!c) continue;
            log.clear();
            c->apply(c->joint(), nullptr, 0, scratch);
            out.push_back(log.front());
        }
        log.clear();
        return out;
    }
    KindTree tree;
    Probe* a;
    Probe* b;
    std::vector<std::string> log;
    ScaledJointPose scratch;
};

}  // namespace

TEST(JointControls, AreKeptByPriorityThenPrecedenceAndCollectedLevelByLevel) {
    JointWorld w;
    ControlScene s(w);
    qx_Joint* root = s.tree.root;
    qx_Joint* child = s.tree.byCode(17);
    s.add(root, s.a, 1, 5, "r5a");
    s.add(root, s.a, 1, 3, "r3");
    s.add(root, s.b, 1, 5, "r5b");
    const auto& list = root->controls().at(1);
    EXPECT_EQ(s.labels(list), (std::vector<std::string>{"r3", "r5a", "r5b"}));
    s.add(root, s.a, 4, 5, "r4");
    s.add(child, s.b, 2, 5, "c2");
    s.add(child, s.b, -1, 5, "never");

    // Priority 0 finds nothing and names the next priority of the subtree.
    std::vector<qx_JointControl*> run;
    EXPECT_EQ(root->collectControls(0, run), 1);
    EXPECT_TRUE(run.empty());
    EXPECT_EQ(root->collectControls(1, run), 2);  // only the lowest precedence
    EXPECT_EQ(s.labels(run), (std::vector<std::string>{"r3"}));
    EXPECT_EQ(child->collectControls(2, run), qx_Joint::kNoPriority);

    s.tree.model->rebuildJointControls();
    EXPECT_EQ(s.labels(s.tree.model->jointControls()), (std::vector<std::string>{"r3", "c2", "r4"}));
    EXPECT_FALSE(s.tree.model->controlsChanged());

    // A dead controller's control met while collecting is destroyed.
    s.tree.model->destroy();  // keeps nothing of the old run list
    JointWorld w2;
    ControlScene t(w2);
    t.add(t.tree.root, t.a, 1, 3, "dead");
    t.add(t.tree.root, t.b, 1, 3, "live");
    t.a->destroy();
    std::vector<qx_JointControl*> collected;
    t.tree.root->collectControls(1, collected);
    EXPECT_EQ(t.log, (std::vector<std::string>{"~dead"}));
    EXPECT_EQ(t.labels(collected), (std::vector<std::string>{"live"}));
}

TEST(JointControls, DestroyedControlsLeaveNoPointerInTheModelsRunList) {
    JointWorld w;
    ControlScene s(w);
    qx_Model* m = s.tree.model;
    qx_Joint* root = s.tree.root;
    FixedControl* doomed = s.add(root, s.a, 1, 5, "doomed");
    FixedControl* kept = s.add(root, s.b, 1, 5, "kept");
    FixedControl* removed = s.add(s.tree.byCode(17), s.b, 3, 5, "removed");
    m->rebuildJointControls();
    ASSERT_EQ(m->jointControls().size(), 3u);

    s.a->destroy();
    root->purgeDeadControls();
    EXPECT_EQ(s.log, (std::vector<std::string>{"~doomed"}));
    for (qx_JointControl* c : m->jointControls()) EXPECT_NE(c, static_cast<qx_JointControl*>(doomed));
    EXPECT_TRUE(m->controlsChanged());
    EXPECT_EQ(root->controls().at(1).size(), 1u);

    EXPECT_TRUE(s.tree.byCode(17)->removeJointControl(removed));
    EXPECT_FALSE(s.tree.byCode(17)->removeJointControl(removed));
    EXPECT_EQ(s.tree.byCode(17)->controls().count(3), 0u);  // an emptied priority goes
    for (qx_JointControl* c : m->jointControls()) EXPECT_NE(c, static_cast<qx_JointControl*>(removed));
    m->rebuildJointControls();
    EXPECT_EQ(m->jointControls(), (std::vector<qx_JointControl*>{kept}));
    s.b->destroy();
    root->purgeDeadControls();
    EXPECT_TRUE(root->controls().count(1));  // purged priorities stay
    EXPECT_TRUE(root->controls().at(1).empty());
}

TEST(TypedJoints, LinksReadFromTheStreamSkipNegativeNumbers) {
    JointWorld w;
    KindTree t(w);
    GenericIORef* io = new_ArrayIO(true, 64);
    for (int32_t v : {3, -1, 0, 4000}) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        GenericOI_write(io, b, 4);
    }
    GenericOI_Seek(io, 0, 0);
    qx_Joint* waypoint = t.byCode(16);
    waypoint->readLinks(5, io, t.all);  // one more than the stream holds
    delete_GenericIO(io);
    ASSERT_EQ(waypoint->numLinks(), 2);
    EXPECT_EQ(waypoint->getLink(0), t.all[3]);
    EXPECT_EQ(waypoint->getLink(1), t.all[0]);
    waypoint->reset();
    EXPECT_EQ(waypoint->numLinks(), 0);
}

namespace {

// The kernel with the joints' natives, and one thread.
struct JointScripts {
    JointScripts() {
        v_ScriptKernel_initialize();
        qx_Joint::registerScriptFunctions();
        cell = v_ScriptKernel_newThread();
    }
    ~JointScripts() {
        u_Refcount_deref(*cell);
        v_ScriptKernel_shutdown();
    }
    bool call(qx_Joint* joint, const char* method, std::vector<v_ScriptValue> args) {
        u_Refcount_deref(*cell);
        cell = v_ScriptKernel_newThread();
        return joint->callMethod(method, int(args.size()), args.data(), cell);
    }
    v_ScriptValue* result() { return v_ScriptThread_getResult(*cell); }
    v_ScriptThread** cell;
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

}  // namespace

TEST(TypedJoints, ScriptMethodsAnswerWithClampedIndexesAndRefuseWrongArguments) {
    JointWorld w;
    KindTree t(w);
    JointScripts s;
    qx_Joint* root = t.root;
    root->setName("Root");
    t.all[2]->setName("Tip");
    // Children of the root: 14; of the mesh joint: 1; of a leaf: none.
    qx_Joint* leaf = t.byCode(17);
    struct Case {
        qx_Joint* joint;
        const char* method;
        std::vector<float> numbers;
        bool ok;
        ModelJoint* object;  // expected handle, for object results
    };
    const Case objects[] = {
        {root, "getChild", {200}, true, t.all.back()},
        {root, "getChild", {-4}, true, t.all[1]},
        {root, "getChild", {1.9f}, true, t.all[3]},
        {leaf, "getChild", {0}, true, nullptr},
        {leaf, "getParent", {}, true, root},
        {root, "getParent", {}, true, nullptr},
        {root, "getLink", {0}, true, nullptr},
        {root, "getChild", {}, false, nullptr},
        {root, "getChild", {1, 2}, false, nullptr},
    };
    for (const Case& c : objects) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.numbers.size()));
        std::vector<v_ScriptValue> args;
        for (float n : c.numbers) args.push_back(number(n));
        ASSERT_EQ(s.call(c.joint, c.method, args), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(s.result()->type, v_ScriptValue::Handle);
        EXPECT_EQ(s.result()->getObject(), c.object ? static_cast<v_ScriptObject*>(dynamic_cast<qx_Joint*>(c.object))
                                                    : nullptr);
    }
    ASSERT_TRUE(s.call(root, "getSubJoint", {text("Tip")}));
    EXPECT_EQ(s.result()->getObject(), static_cast<v_ScriptObject*>(t.all[2]));
    ASSERT_TRUE(s.call(root, "getSubJoint", {text("nobody")}));
    EXPECT_EQ(s.result()->getObject(), nullptr);
    EXPECT_FALSE(s.call(root, "getSubJoint", {number(1)}));

    Transform turned;
    turned.rotation.setRotationZ(M_PI / 2);
    turned.position = vec3{5, 6, 7};
    root->setLocal(turned, true);
    ASSERT_TRUE(s.call(root, "getMatrixColumn", {number(-1)}));
    EXPECT_NEAR(s.result()->payload.v[1], 1.0f, 1e-6);  // column 0 is +Y
    EXPECT_FLOAT_EQ(s.result()->payload.v[3], 1.0f);
    ASSERT_TRUE(s.call(t.all[2], "getPos", {}));
    EXPECT_FLOAT_EQ(s.result()->payload.v[2], 7.0f);
    ASSERT_TRUE(s.call(t.all[2], "getLocalPos", {}));
    EXPECT_FLOAT_EQ(s.result()->payload.v[2], 0.0f);

    struct Answer {
        qx_Joint* joint;
        const char* method;
        std::vector<v_ScriptValue> args;
        float number;
    };
    Answer numbers[] = {
        {root, "numChildren", {}, 14},      {leaf, "numChildren", {}, 0}, {root, "isDummy", {}, 1},
        {leaf, "isDummy", {}, 0},           {root, "numLinks", {}, 0},    {root, "isDynamic", {}, 1},
        {root, "castsShadows", {}, 0},      {root, "isDisabled", {}, 0},  {root, "disable", {}, 1},
    };
    for (Answer& a : numbers) {
        SCOPED_TRACE(a.method);
        ASSERT_TRUE(s.call(a.joint, a.method, a.args));
        EXPECT_EQ(s.result()->payload.number, a.number);
    }
    EXPECT_TRUE(root->jointFlags() & ModelJoint::kDisabled);
    ASSERT_TRUE(s.call(root, "disable", {number(0)}));
    EXPECT_FALSE(root->jointFlags() & ModelJoint::kDisabled);
    ASSERT_TRUE(s.call(root, "getName", {}));
    EXPECT_STREQ(s.result()->payload.text, "Root");
    ASSERT_TRUE(s.call(t.byCode(0), "getTextParams", {}));
    EXPECT_STREQ(s.result()->payload.text, "hello");
    EXPECT_FALSE(s.call(root, "noSuchMethod", {}));
    EXPECT_FALSE(root->setValue("x", nullptr));

    // A script's handle to a joint holds the model.
    const int before = u_Refcount_refs(t.model->engine);
    root->ref();
    EXPECT_EQ(u_Refcount_refs(t.model->engine), before + 1);
    root->deref();
    EXPECT_FALSE(root->isDead());
    EXPECT_EQ(qx_Joint::fromScript(root), root);
}

TEST(TypedJoints, TheSavedChunkKeepsTheTransformTheUserValueAndThePoseAge) {
    JointWorld w;
    KindTree t(w);
    qx_Joint* joint = t.byCode(17);
    std::vector<uint8_t> never;
    joint->encodeSaveChunk(never, 1000);
    Transform placed;
    placed.rotation.setRotationX(0.25);
    placed.position = vec3{1.5f, -2, 3};
    joint->setLocal(placed, true);
    joint->setUserValue(0x8001);
    joint->setHidden(true);
    joint->setDriven(true);
    joint->setRigidPose(poseAt(Quaternion{0, 0, 0, 1}, vec3{1.5f, -2, 3}, 0.0f));  // notes the frame only
    std::vector<uint8_t> chunk;
    joint->encodeSaveChunk(chunk, uint32_t(joint->poseFrame()) + 40);

    std::vector<uint8_t> record = jointRecord(JointSpec(17));
    std::unique_ptr<qx_Joint> back(qx_Joint::create(t.build, JointRecord(record.data(), int32_t(record.size()))));
    ASSERT_TRUE(back->applySaveChunk(chunk.data(), chunk.size(), 500));
    EXPECT_EQ(back->poseFrame(), 460);
    EXPECT_EQ(back->userValue(), 0x8001);
    EXPECT_TRUE(back->jointFlags() & ModelJoint::kHidden);
    EXPECT_TRUE(back->jointFlags() & ModelJoint::kDriven);
    EXPECT_EQ(std::memcmp(&back->local().forward, &placed, sizeof placed), 0);
    EXPECT_TRUE(back->flags() & CSystem::kOrthonormal);

    // Never posed: the age -1 brings back -1. Shown when saved, the joint
    // is shown again; the driven flag is only ever set.
    ASSERT_TRUE(back->applySaveChunk(never.data(), never.size(), 500));
    EXPECT_EQ(back->poseFrame(), -1);
    EXPECT_FALSE(back->jointFlags() & ModelJoint::kHidden);
    EXPECT_TRUE(back->jointFlags() & ModelJoint::kDriven);
    EXPECT_FALSE(back->flags() & CSystem::kOrthonormal);
    // Posed 40 frames before a world's frame 39, as a fresh world loads it:
    // posed still, and saved with its age again.
    ASSERT_TRUE(back->applySaveChunk(chunk.data(), chunk.size(), 39));
    EXPECT_EQ(back->poseFrame(), -1);
    std::vector<uint8_t> again;
    back->encodeSaveChunk(again, 39);
    EXPECT_EQ(again, chunk);
    // A chunk short of its 49 transform bytes is refused.
    EXPECT_FALSE(back->applySaveChunk(chunk.data(), chunk.size() - 1, 500));
    EXPECT_FALSE(back->applySaveChunk(nullptr, 0, 500));
}

namespace {

class WaypointGame : public qx_Game {
public:
    bool createDisplay(int, int, int) override { return false; }
};

}  // namespace

TEST(TypedJoints, AWaypointTextIsCompiledOnceAndItsFunctionGoesWithItsLastWaypoint) {
    JointWorld w;
    v_ScriptKernel_initialize();
    {
        u_RefPtr<qx_Game> game = u_RefPtr<qx_Game>::adopt(new WaypointGame);
        StringTable table = strings({"float x; x = 1;", "float y; y = joint != 0;", "this is not code {"});
        JointBuild build{w.model(), &table, nullptr};
        auto waypoint = [&](int16_t text) {
            std::vector<uint8_t> r = jointRecord(JointSpec(16, {0}).withText(text));
            return std::unique_ptr<qx_Joint>(qx_Joint::create(build, JointRecord(r.data(), int32_t(r.size()))));
        };
        auto first = waypoint(0), second = waypoint(0), other = waypoint(1), broken = waypoint(2);
        const char* f1 = static_cast<qx_WaypointJoint*>(first.get())->functionName();
        const char* f2 = static_cast<qx_WaypointJoint*>(second.get())->functionName();
        const char* f3 = static_cast<qx_WaypointJoint*>(other.get())->functionName();
        ASSERT_NE(f1, nullptr);
        EXPECT_EQ(f1, f2);  // one compilation for one text
        ASSERT_NE(f3, nullptr);
        EXPECT_STRNE(f1, f3);
        EXPECT_EQ(static_cast<qx_WaypointJoint*>(broken.get())->functionName(), nullptr);
        EXPECT_EQ(waypoint_scripts::liveCount(), 2);

        // The function runs with the joint as its argument.
        v_ScriptThread** cell = v_ScriptKernel_newThread();
        v_ScriptValue arg;
        arg.setObject(first.get());
        EXPECT_TRUE(v_ScriptKernel_callMethod(*cell, nullptr, f1, 1, &arg));
        arg.reset();
        u_Refcount_deref(*cell);

        first.reset();
        EXPECT_EQ(waypoint_scripts::liveCount(), 2);
        const std::string name = f2;
        second.reset();
        EXPECT_EQ(waypoint_scripts::liveCount(), 1);
        cell = v_ScriptKernel_newThread();
        EXPECT_FALSE(v_ScriptKernel_callMethod(*cell, nullptr, name.c_str(), 0, nullptr));
        u_Refcount_deref(*cell);
    }
    EXPECT_EQ(waypoint_scripts::liveCount(), 0);
    v_ScriptKernel_shutdown();
}
