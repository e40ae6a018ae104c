// Skeleton joints: the tree's searches and pruning, poses in and out, the
// base transform.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tvx/models/model_joint.h"

namespace {

// Records the order in which a tree's joints apply their transforms.
class LoggingJoint : public ModelJoint {
public:
    LoggingJoint(const char* name, std::string* log) : log_(log) { setName(name); }
    void applyTransform() override { *log_ += name().c_str(); }

private:
    std::string* log_;
};

// root ─ a ─ c
//      └ b ─ a
struct Tree {
    std::string log;
    LoggingJoint* root = new LoggingJoint("r", &log);
    LoggingJoint* a = new LoggingJoint("a", &log);
    LoggingJoint* b = new LoggingJoint("b", &log);
    LoggingJoint* c = new LoggingJoint("c", &log);
    LoggingJoint* a2 = new LoggingJoint("a", &log);
    ModelMeshJoint* mesh = new ModelMeshJoint(nullptr);
    Tree() {
        a->setParent(root);
        b->setParent(root);
        c->setParent(a);
        a2->setParent(b);
        mesh->setParent(b);
    }
    ~Tree() { deleteTree(root); }
    static void deleteTree(ModelJoint* joint) {
        while (joint->children().count()) {
            auto* child = static_cast<ModelJoint*>(joint->children().at(0));
            child->setParent(nullptr, nullptr);
            deleteTree(child);
        }
        delete joint;
    }
};

TEST(ModelJoint, SearchesAndCollectsInPreOrder) {
    Tree t;
    EXPECT_EQ(t.root->findByName("a"), t.a);
    EXPECT_EQ(t.root->findByName("A"), nullptr);
    EXPECT_EQ(t.b->findByName("a"), t.a2);
    std::vector<ModelJoint*> found;
    EXPECT_EQ(t.root->collectByName(found, "a"), 2);
    EXPECT_EQ(found[0], t.a);
    EXPECT_EQ(found[1], t.a2);
    std::vector<ModelJoint*> all, meshes;
    EXPECT_EQ(t.root->collectByType(all, -1), 6);
    EXPECT_EQ(t.root->collectByType(meshes, 0), 1);
    EXPECT_EQ(meshes[0], t.mesh);
    t.root->applyTransformTree();
    EXPECT_EQ(t.log, "racba");
}

TEST(ModelJoint, PruneKeepsTheRootAndJointsWithSurvivingChildren) {
    Tree everything;
    EXPECT_FALSE(everything.root->pruneTree([](ModelJoint*) { return true; }));
    EXPECT_EQ(everything.root->children().count(), 0);

    Tree marked;
    marked.c->setJointFlags(marked.c->jointFlags() | ModelJoint::kLoadMark);
    marked.a->setJointFlags(marked.a->jointFlags() | ModelJoint::kLoadMark);
    marked.b->setJointFlags(marked.b->jointFlags() | ModelJoint::kLoadMark);  // keeps its children
    EXPECT_FALSE(marked.root->pruneTree(ModelJoint::isLoadMarked));
    ASSERT_EQ(marked.root->children().count(), 1);
    EXPECT_EQ(marked.root->children().at(0), marked.b);
    EXPECT_EQ(marked.b->children().count(), 2);
}

TEST(ModelJoint, BaseFromARecordAppliesOnRestore) {
    const float base[12] = {0, -1, 0, 1, 0, 0, 0, 0, 1, 5, 6, 7};
    ModelJoint joint(0x400 | 0x20, 0x39, base);
    EXPECT_EQ(joint.jointFlags(), 0x20u);
    EXPECT_EQ(joint.rotationCode(), 0x39u);
    EXPECT_FLOAT_EQ(joint.local().forward.position.x, 0);  // identity until restored
    joint.restoreBase();
    EXPECT_FLOAT_EQ(joint.local().forward.position.x, 5);
    EXPECT_FLOAT_EQ(joint.local().forward.rotation.m[1], -1);
    EXPECT_NEAR(joint.base().reverse.position.x, -6, 1e-6);  // -(Rᵀ·t)
    joint.reset();
    EXPECT_EQ(joint.rotationCode(), ModelJoint::kDefaultRotationCode);
    EXPECT_FLOAT_EQ(joint.local().forward.position.x, 0);

    const float singular[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3};
    ModelJoint flat(0, 0xB181, singular);
    EXPECT_FLOAT_EQ(flat.base().reverse.rotation.m[0], 1);

    ModelJoint angled(0, 0x3 | 2 << 2, vec3{0, 0, float(M_PI / 2)}, vec3{2, 1, 1}, vec3{1, 2, 3});
    angled.restoreBase();
    vec3 x;
    angled.getAxis(x, 0);
    EXPECT_NEAR(std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z), 2, 1e-5);
}

TEST(ModelJoint, PosesInAndOut) {
    ModelJoint joint;
    ScaledJointPose scaled;
    scaled.q = Quaternion{0, 0, 0, 1};
    scaled.position = vec3{1, 2, 3};
    scaled.setScale(vec3{2, 1, 1});
    joint.setScaledPose(scaled);
    EXPECT_FALSE(joint.flags() & CSystem::kOrthonormal);
    EXPECT_NEAR(joint.local().reverse.rotation.m[0], 0.5, 1e-6);  // inverted, not transposed
    scaled.flags = 0;
    joint.setScaledPose(scaled);
    EXPECT_TRUE(joint.flags() & CSystem::kOrthonormal);

    const float h = std::sqrt(0.5f);
    joint.setRigidPose(JointPose(Quaternion{0, 0, h, h}, vec3{4, 5, 6}, 0.3f, 9, 0));
    JointPose out(Quaternion{0, 0, 0, 0}, vec3{0, 0, 0}, 0, 7, 0xABu);
    joint.getPose(out);
    EXPECT_NEAR(out.q.z, h, 1e-6);
    EXPECT_NEAR(out.q.w, h, 1e-6);
    EXPECT_FLOAT_EQ(out.position.y, 5);
    EXPECT_FLOAT_EQ(out.weight, 1);
    EXPECT_EQ(out.event, 0);
    EXPECT_EQ(out.flags, 0xABu);

    // A world transform seen from a joint a quarter turn about Z away.
    JointPose local;
    joint.worldToLocalPose(local, Quaternion{0, 0, h, h}, vec3{4, 6, 6});
    EXPECT_NEAR(local.q.w, 1, 1e-6);
    EXPECT_NEAR(local.position.x, 1, 1e-6);
    EXPECT_NEAR(local.position.y, 0, 1e-6);

    joint.captureBase();
    joint.setRigidPose(JointPose(Quaternion{0, 0, 0, 1}, vec3{0, 0, 0}, 1, 0, 0));
    joint.restoreBase();
    EXPECT_FLOAT_EQ(joint.local().forward.position.x, 4);
}

TEST(ModelJoint, FlagSetters) {
    ModelJoint joint;
    EXPECT_EQ(joint.jointFlags(), ModelJoint::kDynamic);
    joint.setHidden(true);
    joint.setDisabled(true);
    joint.setCastsShadows(true);
    joint.setFlag2(true);
    joint.setDynamic(false);
    EXPECT_EQ(joint.jointFlags(), 0x2u | 0x4u | 0x20u | 0x40u);
    joint.setDisabled(false);
    EXPECT_EQ(joint.jointFlags(), 0x2u | 0x4u | 0x20u);
    ModelMeshJoint driven(reinterpret_cast<GeometryRef*>(&joint));
    EXPECT_TRUE(driven.jointFlags() & ModelJoint::kDriven);
}

}  // namespace
