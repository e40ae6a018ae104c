#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "tvx/framework/quaternion.h"
#include "tvx/models/csystem.h"

namespace {

void expectNear(const vec3& a, const vec3& b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void expectNear(const Transform& a, const Transform& b, float tol = 1e-5f) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.rotation.m[i], b.rotation.m[i], tol) << "element " << i;
    expectNear(a.position, b.position, tol);
}

Transform rotatedZ(double angle, const vec3& t) {
    Transform x;
    x.rotation.setRotationZ(angle);
    x.position = t;
    return x;
}

// Records the order in which world transforms are computed.
class Traced : public CSystem {
public:
    Traced(std::vector<const CSystem*>& log) : log_(log) {}
    void computeWorld() override {
        log_.push_back(this);
        CSystem::computeWorld();
    }

private:
    std::vector<const CSystem*>& log_;
};

TEST(CSystem, NewNodeAndWorldOfARoot) {
    CSystem n;
    EXPECT_EQ(n.flags(), CSystem::kOutOfDate | CSystem::kOrthonormal);
    EXPECT_EQ(n.root(), &n);
    EXPECT_EQ(n.parent(), nullptr);
    const Transform t = rotatedZ(0.3, vec3{1, 2, 3});
    n.setLocal(t, true);
    const TransformPair& w = n.world();
    EXPECT_EQ(std::memcmp(&w, &n.local(), sizeof w), 0);
    EXPECT_EQ(n.flags() & CSystem::kOutOfDate, 0u);
    // The reverse of an orthonormal rotation is its transpose.
    EXPECT_EQ(n.local().reverse.rotation.m[1], t.rotation.m[3]);
}

// The inline form for rigid poses stores what setLocal with an orthonormal
// rotation stores, bit for bit, and marks the subtree the same way.
TEST(CSystem, RigidLocalsMatchSetLocal) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int i = 0; i < 2000; ++i) {
        Quaternion q{u(rng), u(rng), u(rng), u(rng)};
        const float n = float(std::sqrt(q.dot(q)));
        q = Quaternion{q.x / n, q.y / n, q.z / n, q.w / n};
        Transform t;
        q.toMatrix(t.rotation);
        t.position = vec3{100 * u(rng), 100 * u(rng), 100 * u(rng)};
        CSystem rigid, plain, rigidChild, plainChild;
        rigidChild.setParent(&rigid);
        plainChild.setParent(&plain);
        // A scaled start, so that the flag has to be set again.
        const Transform scaled{mat3{{2, 0, 0, 0, 1, 0, 0, 0, 1}}, vec3{1, 2, 3}};
        for (CSystem* c : {&rigid, &plain}) c->setLocal(scaled, false);
        rigidChild.world();
        plainChild.world();
        rigid.setLocalRigid(t.rotation, t.position);
        plain.setLocal(t, true);
        ASSERT_EQ(std::memcmp(&rigid.local(), &plain.local(), sizeof(TransformPair)), 0) << "case " << i;
        ASSERT_EQ(rigid.flags(), plain.flags());
        ASSERT_TRUE(rigidChild.flags() & CSystem::kOutOfDate);
    }
}

// A rigid pose leaves its reverse to be made when first read: whatever
// follows it (a singular rotation that keeps the reverse it had, a new
// position turned by the reverse rotation, a child's world pair, a copy)
// sees the bits setLocal would have left.
TEST(CSystem, LaterOperationsSeeTheReverseOfARigidPose) {
    const Transform start{mat3{{2, 0, 0, 0, 1, 0, 0, 0, 1}}, vec3{1, 2, 3}};
    const Transform pose = rotatedZ(0.7, vec3{4, -5, 6});
    const Transform singular{mat3{{1, 2, 3, 2, 4, 6, 0, 0, 1}}, vec3{7, 8, 9}};
    struct Case {
        const char* what;
        std::function<void(CSystem&)> then;
    };
    const Case cases[] = {
        {"nothing", [](CSystem&) {}},
        {"a singular rotation", [&](CSystem& c) { c.setLocal(singular, false); }},
        {"a position", [](CSystem& c) { c.setPosition(vec3{-1, 0.5f, 2}); }},
        {"an axis", [](CSystem& c) { c.setAxis(1, vec3{0, 0.6f, 0.8f}); }},
        {"a turn", [](CSystem& c) { c.rotate(4, 0.3); }},
        {"another rigid pose", [](CSystem& c) {
             const Transform next = rotatedZ(-1.1, vec3{0, 1, 0});
             c.setLocalRigid(next.rotation, next.position);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CSystem rigid, plain, rigidChild, plainChild, rigidCopy, plainCopy;
        rigidChild.setParent(&rigid);
        plainChild.setParent(&plain);
        for (CSystem* c : {&rigid, &plain}) c->setLocal(start, false);
        rigid.setLocalRigid(pose.rotation, pose.position);
        plain.setLocal(pose, true);
        k.then(rigid);
        k.then(plain);
        rigidCopy.copyFrom(rigid);
        plainCopy.copyFrom(plain);
        EXPECT_EQ(std::memcmp(&rigidChild.world(), &plainChild.world(), sizeof(TransformPair)), 0);
        EXPECT_EQ(std::memcmp(&rigidCopy.local(), &plainCopy.local(), sizeof(TransformPair)), 0);
        EXPECT_EQ(std::memcmp(&rigid.local(), &plain.local(), sizeof(TransformPair)), 0);
        EXPECT_EQ(rigid.flags(), plain.flags());
    }
}

TEST(CSystem, AGrandparentChangeRecomputesTheChainTopDown) {
    std::vector<const CSystem*> log;
    Traced grand(log), parent(log), child(log);
    parent.setParent(&grand);
    child.setParent(&parent);
    child.world();
    log.clear();
    grand.setLocal(rotatedZ(M_PI / 2, vec3{10, 0, 0}), true);
    EXPECT_TRUE(child.flags() & CSystem::kOutOfDate);
    parent.setPosition(vec3{1, 0, 0});
    child.setPosition(vec3{0, 1, 0});
    vec3 p;
    child.world().forward.apply(p, vec3{0, 0, 0});
    EXPECT_EQ(log, (std::vector<const CSystem*>{&grand, &parent, &child}));
    // (0,1,0) in the parent at (1,0,0), turned a quarter about Z, at (10,0,0).
    expectNear(p, vec3{9, 1, 0});
    vec3 back;
    child.world().reverse.apply(back, p);
    expectNear(back, vec3{0, 0, 0});
    vec3 wp;
    child.getWorldPosition(wp);
    expectNear(wp, vec3{9, 1, 0});
    // Reading again computes nothing.
    log.clear();
    child.world();
    EXPECT_TRUE(log.empty());
}

// World axes are read after the chain above has changed: the stale world
// pair is rebuilt first.
TEST(CSystem, WorldAxesFollowAChangedAncestor) {
    std::vector<const CSystem*> log;
    Traced grand(log), child(log);
    child.setParent(&grand);
    Transform turn;
    turn.rotation.setRotationX(M_PI / 2);
    child.setLocal(turn, true);
    vec3 x, y, z;
    child.getWorldAxes(x, y, z);
    expectNear(x, vec3{1, 0, 0});
    expectNear(y, vec3{0, 0, 1});
    expectNear(z, vec3{0, -1, 0});
    log.clear();
    grand.setLocal(rotatedZ(M_PI / 2, vec3{10, 0, 0}), true);
    child.getWorldAxes(x, y, z);
    EXPECT_EQ(log, (std::vector<const CSystem*>{&grand, &child}));
    // A quarter about X, then a quarter about Z.
    expectNear(x, vec3{0, 1, 0});
    expectNear(y, vec3{0, 0, 1});
    expectNear(z, vec3{1, 0, 0});
    const mat3& r = child.world().forward.rotation;
    const vec3* axes[3] = {&x, &y, &z};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(axes[c]->x, r.m[c]);
        EXPECT_EQ(axes[c]->y, r.m[3 + c]);
        EXPECT_EQ(axes[c]->z, r.m[6 + c]);
    }
}

TEST(CSystem, SingularRotationsLeaveTheReverseAlone) {
    CSystem n;
    n.setLocal(rotatedZ(0.5, vec3{1, 2, 3}), true);
    const Transform before = n.local().reverse;
    Transform flat = rotatedZ(0, vec3{4, 5, 6});
    flat.rotation.m[8] = 0;  // determinant 0
    n.setLocal(flat, false);
    EXPECT_EQ(std::memcmp(&n.local().reverse, &before, sizeof before), 0);
    EXPECT_EQ(n.local().forward.position, (vec3{4, 5, 6}));
    // A general rotation is reversed by its inverse.
    Transform sheared = rotatedZ(0.2, vec3{1, 0, 0});
    sheared.rotation.m[1] += 0.5f;
    n.setLocal(sheared, false);
    Transform composed;
    composeTransforms(composed, n.local().forward, n.local().reverse);
    expectNear(composed, Transform::kIdentity);
    // The forward is rebuilt from a reverse the same way.
    n.setLocalInverse(rotatedZ(0.7, vec3{0, 3, 0}), true);
    composeTransforms(composed, n.local().forward, n.local().reverse);
    expectNear(composed, Transform::kIdentity);
}

TEST(CSystem, SetPositionUsesTheCurrentReverseRotation) {
    CSystem n;
    n.setLocal(rotatedZ(M_PI / 2, vec3{0, 0, 0}), true);
    n.setPosition(vec3{2, 0, 0});
    vec3 expected;
    n.local().reverse.rotation.transform(expected, vec3{-2, 0, 0});
    EXPECT_EQ(n.local().reverse.position, expected);
    expectNear(expected, vec3{0, 2, 0});
    n.translate(vec3{1, 1, 0});
    EXPECT_EQ(n.local().forward.position, (vec3{3, 1, 0}));
}

TEST(CSystem, ChildArrayGrowsAndInsertsBefore) {
    CSystem parent;
    std::vector<std::unique_ptr<CSystem>> kids;
    std::vector<int> capacities;
    for (int i = 0; i < 40; ++i) {
        kids.push_back(std::make_unique<CSystem>());
        kids.back()->setParent(&parent);
        if (capacities.empty() || capacities.back() != parent.children().capacity())
            capacities.push_back(parent.children().capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{16, 32, 64}));
    CSystem stranger, early, late;
    early.setParent(&parent, kids[1].get());
    EXPECT_EQ(parent.children().at(1), &early);
    EXPECT_EQ(parent.children().at(2), kids[1].get());
    late.setParent(&parent, &stranger);  // not a child: appended
    EXPECT_EQ(parent.children().at(parent.children().count() - 1), &late);
    EXPECT_FALSE(parent.removeChild(&stranger));
    early.setParent(nullptr);
    EXPECT_EQ(parent.children().at(1), kids[1].get());
    EXPECT_EQ(early.root(), &early);
}

TEST(CSystem, RootsFollowTheWholeSubtree) {
    CSystem a, b, c, d;
    c.setParent(&b);
    d.setParent(&c);
    EXPECT_EQ(d.root(), &b);
    b.setParent(&a);
    EXPECT_EQ(b.root(), &a);
    EXPECT_EQ(c.root(), &a);
    EXPECT_EQ(d.root(), &a);
    c.setParent(nullptr);
    EXPECT_EQ(c.root(), &c);
    EXPECT_EQ(d.root(), &c);
    // A parent below the node would close a loop: refused.
    EXPECT_EQ(c.setParent(&d), nullptr);
    EXPECT_EQ(c.parent(), nullptr);
    EXPECT_EQ(d.parent(), &c);
    EXPECT_EQ(c.setParent(&c), nullptr);
}

TEST(CSystem, DestroyingANodeDetachesIt) {
    CSystem parent, grandchild;
    auto middle = std::make_unique<CSystem>();
    middle->setParent(&parent);
    grandchild.setParent(middle.get());
    middle->setLocal(rotatedZ(0, vec3{5, 0, 0}), true);
    grandchild.world();
    middle.reset();
    EXPECT_EQ(parent.children().count(), 0);
    EXPECT_EQ(grandchild.parent(), nullptr);
    EXPECT_EQ(grandchild.root(), &grandchild);
    // Its world no longer goes through the destroyed node.
    vec3 p;
    grandchild.world().forward.apply(p, vec3{0, 0, 0});
    EXPECT_EQ(p, (vec3{0, 0, 0}));
}

TEST(CSystem, RelativeTransforms) {
    CSystem root, s1, s2, leaf, other;
    s1.setParent(&root);
    s2.setParent(&root);
    leaf.setParent(&s1);
    root.setLocal(rotatedZ(0.4, vec3{7, 7, 7}), true);
    s1.setLocal(rotatedZ(0.3, vec3{1, 0, 0}), true);
    s2.setLocal(rotatedZ(-1.1, vec3{0, 2, 0}), true);
    leaf.setLocal(rotatedZ(0.9, vec3{0, 0, 3}), true);

    TransformPair r;
    ASSERT_TRUE(s1.relativeTransform(r, &s2));
    Transform expected;
    composeTransforms(expected, s2.local().reverse, s1.local().forward);
    expectNear(r.forward, expected);

    // Against world transforms: a point of the leaf's frame seen from s2.
    ASSERT_TRUE(leaf.relativeTransform(r, &s2));
    vec3 viaRelative, viaWorld, world;
    r.forward.apply(viaRelative, vec3{1, 2, 3});
    leaf.world().forward.apply(world, vec3{1, 2, 3});
    s2.world().reverse.apply(viaWorld, world);
    expectNear(viaRelative, viaWorld);
    vec3 round;
    r.reverse.apply(round, viaRelative);
    expectNear(round, vec3{1, 2, 3});

    ASSERT_TRUE(s1.relativeTransform(r, &s1));
    EXPECT_EQ(std::memcmp(&r, &TransformPair::kIdentity, sizeof r), 0);
    EXPECT_FALSE(s1.relativeTransform(r, &other));
    EXPECT_FALSE(s1.relativeTransform(r, nullptr));
    EXPECT_EQ(leaf.commonAncestor(&s2), &root);
    EXPECT_EQ(leaf.commonAncestor(&s1), &root);  // other's parent
    EXPECT_EQ(s1.commonAncestor(&leaf), &s1);

    // The tree's root as `other`: the chains run to the top.
    ASSERT_TRUE(leaf.relativeTransform(r, &root));
    r.forward.apply(viaRelative, vec3{1, 2, 3});
    root.world().reverse.apply(viaWorld, world);
    expectNear(viaRelative, viaWorld);
    ASSERT_TRUE(root.relativeTransform(r, &leaf));
    r.reverse.apply(viaRelative, vec3{1, 2, 3});
    expectNear(viaRelative, viaWorld);
}

TEST(CSystem, CollectTreeIsPreOrder) {
    CSystem a, b, c, d;
    b.setParent(&a);
    c.setParent(&b);
    d.setParent(&a);
    CSystemList all;
    a.collectTree(all);
    ASSERT_EQ(all.count(), 4);
    EXPECT_EQ(all.at(0), &a);
    EXPECT_EQ(all.at(1), &b);
    EXPECT_EQ(all.at(2), &c);
    EXPECT_EQ(all.at(3), &d);
}

TEST(CSystem, OrthonormalizeRebuildsOneAxisAfterAnother) {
    CSystem n;
    n.setAxes(vec3{2, 0, 0}, vec3{0, 3, 0}, vec3{0, 0, 4});
    const std::uint32_t steps[] = {1, 2, 0};
    for (std::uint32_t next : steps) {
        n.orthonormalize();
        EXPECT_EQ((n.flags() & CSystem::kStepMask) >> CSystem::kStepShift, next);
    }
    vec3 x, y, z;
    n.getAxis(x, 0);
    n.getAxis(y, 1);
    n.getAxis(z, 2);
    expectNear(x, vec3{1, 0, 0});
    expectNear(y, vec3{0, 1, 0});
    expectNear(z, vec3{0, 0, 1});
    // X rebuilt from skewed Y and Z, then normalised.
    n.setAxes(vec3{5, 5, 5}, vec3{0, 1, 1}, vec3{0, 0, 1});
    n.orthonormalize();
    n.getAxis(x, 0);
    expectNear(x, vec3{1, 0, 0});
    // Without the orthonormal flag one call rebuilds two axes.
    Transform skew = rotatedZ(0, vec3{0, 0, 0});
    skew.rotation.m[1] = 0.5f;
    n.setLocal(skew, false);
    const std::uint32_t before = (n.flags() & CSystem::kStepMask) >> CSystem::kStepShift;
    n.orthonormalize();
    EXPECT_EQ((n.flags() & CSystem::kStepMask) >> CSystem::kStepShift, (before + 2) % 3);
    EXPECT_TRUE(n.flags() & CSystem::kOrthonormal);
}

TEST(CSystem, AxesFromDirectionsAndSetAxis) {
    CSystem n;
    n.setAxesFromDirections(2, vec3{1, 0, 0}, vec3{0, 0, -1});
    vec3 a;
    n.getAxis(a, 0);
    EXPECT_EQ(a, (vec3{1, 0, 0}));
    n.getAxis(a, 1);
    EXPECT_EQ(a, (vec3{0, 0, -1}));
    n.getAxis(a, 2);
    EXPECT_EQ(a, (vec3{0, 1, 0}));
    n.setAxesFromDirections(0, vec3{0, 2, 0}, vec3{0, 0, 3});
    n.getAxis(a, 0);
    EXPECT_EQ(a, (vec3{1, 0, 0}));
    const mat3 before = n.local().forward.rotation;
    n.setAxesFromDirections(3, vec3{0, 1, 0}, vec3{1, 0, 0});
    EXPECT_TRUE(n.local().forward.rotation.equals(before));
    n.setAxis(1, vec3{1, 0, 0});
    n.getAxis(a, 1);
    EXPECT_EQ(a, (vec3{1, 0, 0}));
    a.set(9, 9, 9);
    n.getAxis(a, 3);
    EXPECT_EQ(a, (vec3{9, 9, 9}));
}

TEST(CSystem, RotateAndScaleKeepLengths) {
    CSystem n;
    n.rotate(2, M_PI / 2);
    vec3 x;
    n.getAxis(x, 0);
    expectNear(x, vec3{0, 1, 0});
    EXPECT_TRUE(n.flags() & CSystem::kOrthonormal);

    n.scale(vec3{2, 1, 1});
    EXPECT_FALSE(n.flags() & CSystem::kOrthonormal);
    n.rotate(5, M_PI / 2);  // about the parent's Z
    vec3 lengths;
    n.local().forward.rotation.getColumnLengths(lengths);
    expectNear(lengths, vec3{2, 1, 1});
    n.getAxis(x, 0);
    expectNear(x, vec3{-2, 0, 0});
    EXPECT_FALSE(n.flags() & CSystem::kOrthonormal);
    // The reverse still undoes the forward.
    Transform composed;
    composeTransforms(composed, n.local().forward, n.local().reverse);
    expectNear(composed, Transform::kIdentity);

    const TransformPair before = n.local();
    n.rotate(6, 1.0);
    EXPECT_EQ(std::memcmp(&before, &n.local(), sizeof before), 0);
}

TEST(CSystem, CopyFromTakesTheLocalPairAndFlags) {
    CSystem a, b, parent;
    a.setLocal(rotatedZ(0.25, vec3{1, 2, 3}), true);
    a.orthonormalize();
    b.setParent(&parent);
    b.world();
    b.copyFrom(a);
    EXPECT_EQ(std::memcmp(&b.local(), &a.local(), sizeof(TransformPair)), 0);
    EXPECT_EQ(b.flags() & ~CSystem::kOutOfDate, a.flags() & ~CSystem::kOutOfDate);
    EXPECT_TRUE(b.flags() & CSystem::kOutOfDate);
    EXPECT_EQ(b.parent(), &parent);
    b.reset();
    EXPECT_EQ(std::memcmp(&b.local(), &TransformPair::kIdentity, sizeof(TransformPair)), 0);
    EXPECT_EQ(b.flags() & CSystem::kStepMask, 0u);
}

}  // namespace
