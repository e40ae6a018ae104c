/*
 * Checks BSP_Tree on random trees against a brute-force reference, and on small hand-written
 * levels with known answers. A generator emits each random tree twice from the same draws: as
 * level text, from which BuiltLevel makes a level to read the tree back from, and as a flat list
 * of leaves that carry their path of plane sides. The reference functions scan that list without
 * walking a tree, so point, ray, hull and box queries are answered by two separate routes and
 * compared. The later tests read literal level text and pin down missing children, flags, traces,
 * visibility lists and refused input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "engine/scene/bsp_tree.h"
#include "engine/scene/oriented_box.h"
#include "engine/scene/tests/level_fixture.h"
#include "vorn2/geometry.h"

namespace {

// ---- A random tree and a brute-force evaluator over its cells ----------

struct Side {
    int plane;  // index into Model::planes
    // True for the side where the distance is zero or positive, so a point on the plane itself
    // belongs to the front.
    bool front;
};

// A child slot that ends a path; its cell is the intersection of the half-spaces in `path`. A hull
// with a finer partition stays in the list beside the leaves of that partition, so their cells
// overlap and `inSubtree` tells the two layers apart.
struct Leaf {
    enum Kind { kHull, kOpen, kSolid } kind;
    int hull;                 // for kHull
    std::vector<Side> path;   // every node side from the root down
    bool inSubtree;           // below a hull's finer partition
    int owner;                // enclosing hull of a subtree leaf, else -1
};

// Plane i takes the four floats from 4 * i. `hullFlags` and `hullHasSubtree` are both indexed by
// hull number and must grow together.
struct Model {
    std::vector<float> planes;  // nx, ny, nz, d
    std::vector<uint16_t> hullFlags;
    std::vector<bool> hullHasSubtree;
    std::vector<Leaf> leaves;
    std::string text;
};

// A true signed distance because TreeMaker gives its planes unit normals; sphere radii are
// compared with it directly.
float distance(const Model& m, int plane, const float* p) {
    const float* q = &m.planes[size_t(4 * plane)];
    return q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3];
}

class TreeMaker {
public:
    TreeMaker(Model& m, std::mt19937& rng) : m_(m), rng_(rng) {}

    // Planes turn up while the nodes are built but are printed ahead of them, so node and hull
    // lines gather in `body_` first. Plane and hull numbers come from the model's current sizes,
    // so the model must start empty.
    void make(int depth) {
        out_ << "bsp 0\n";
        std::vector<Side> path;
        build(depth, path, false, -1);
        for (size_t i = 0; i < m_.planes.size() / 4; ++i) {
            out_ << "plane";
            for (int k = 0; k < 4; ++k) out_ << ' ' << double(m_.planes[4 * i + k]);
            out_ << '\n';
        }
        out_ << body_.str() << "end\n";
        m_.text = out_.str();
    }

private:
    // A node; returns its index.
    int build(int depth, std::vector<Side>& path, bool inSubtree, int owner) {
        // Taken before the children are built, so the root is node 0 and a parent has a lower
        // number than its descendants.
        const int index = nodes_++;
        std::uniform_real_distribution<float> u(-1, 1);
        float n[3] = {u(rng_), u(rng_), u(rng_)};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& x : n) x /= len;
        const int plane = int(m_.planes.size() / 4);
        // The offset stays within 2 of the origin while query points span -4 to 4 on each axis, so
        // the planes cut through the sampled region.
        m_.planes.insert(m_.planes.end(), {n[0], n[1], n[2], 2.0f * u(rng_)});
        body_ << "node " << index << " plane " << plane << '\n';
        for (bool front : {true, false}) {
            // One path serves the whole recursion: a leaf copies it when recorded, and the pop
            // restores it for the sibling side.
            path.push_back({plane, front});
            child(index, front, depth, path, inSubtree, owner);
            path.pop_back();
        }
        return index;
    }

    void child(int parent, bool front, int depth, std::vector<Side>& path, bool inSubtree, int owner) {
        const char* side = front ? "front" : "back";
        std::uniform_int_distribution<int> pick(0, 9);
        // 0 to 4 make a node, 5 to 7 a hull, 8 and 9 leave the slot empty. At depth 0 or below the
        // draw is folded into 6 to 9, which ends the recursion: a draw of 7 gives 6 + 7 % 4 = 9,
        // an empty slot.
        const int choice = depth <= 0 ? 6 + pick(rng_) % 4 : pick(rng_);
        if (choice < 5) {
            const int node = build(depth - 1, path, inSubtree, owner);
            body_ << "node " << parent << ' ' << side << " node " << node << '\n';
            return;
        }
        if (choice >= 8) {
            // No text is written for an empty slot: a missing front child means open space and a
            // missing back child means solid.
            m_.leaves.push_back({front ? Leaf::kOpen : Leaf::kSolid, -1, path, inSubtree, owner});
            return;
        }
        // One entry for each value `pick` can give, 0 to 9. Repeats act as weights, so three hulls
        // in ten are expected to carry no flags.
        static const uint16_t kFlags[] = {0, 0, 0, 1, 2, 4, 8, 8, 9, 12};
        const int hull = int(m_.hullFlags.size());
        const uint16_t flags = kFlags[pick(rng_)];
        m_.hullFlags.push_back(flags);
        m_.hullHasSubtree.push_back(false);
        if (flags) body_ << "hull " << hull << " flags " << flags << '\n';
        m_.leaves.push_back({Leaf::kHull, hull, path, inSubtree, owner});
        // Some hulls of the main tree get a finer partition: the node is
        // linked into the slot first, then the hull takes it over.
        if (!inSubtree && depth > 1 && pick(rng_) < 3) {
            // Passing true for `inSubtree` keeps partitions from nesting, and the depth test above
            // keeps depth - 2 from going negative. Hulls inside the partition get higher numbers
            // than their owner, whose number is already taken.
            const int node = build(depth - 2, path, true, hull);
            m_.hullHasSubtree[size_t(hull)] = true;
            body_ << "node " << parent << ' ' << side << " node " << node << '\n';
        }
        body_ << "node " << parent << ' ' << side << " hull " << hull << '\n';
    }

    // Model and generator are borrowed and must outlive the maker. The test draws its queries from
    // the same generator, so one more or one fewer draw here changes every later query and tree.
    Model& m_;
    std::mt19937& rng_;
    std::ostringstream out_, body_;
    int nodes_ = 0;
};

bool onSide(const Model& m, const Side& s, const float* p) { return !(distance(m, s.plane, p) < 0.0f) == s.front; }

// The cells of the main tree divide space without overlap, since a point lies on exactly one side
// of each plane, so the first match is the answer. Subtree leaves would cover their owner's cell a
// second time. Hull flags play no part.
bool bruteContains(const Model& m, const float* p) {
    for (const Leaf& leaf : m.leaves) {
        if (leaf.inSubtree) continue;
        if (std::all_of(leaf.path.begin(), leaf.path.end(), [&](const Side& s) { return onSide(m, s, p); }))
            return leaf.kind == Leaf::kHull;
    }
    return false;
}

// Where a leaf's cell stops the ray under the mask, or false when it lets
// the ray through.
bool blocks(const Model& m, const Leaf& leaf, uint16_t mask) {
    if (leaf.kind == Leaf::kOpen) return false;
    // The owner's own leaf is in the list as well and blocks over its whole cell; counting the
    // inner leaves too could name an inner hull instead of the owner.
    if (leaf.inSubtree && (m.hullFlags[size_t(leaf.owner)] & mask)) return false;  // the owner decides
    if (leaf.kind == Leaf::kSolid) return true;
    const uint16_t f = m.hullFlags[size_t(leaf.hull)];
    // Flags 9 under mask 1 give 9 & 1 = 1 and stop the ray; under mask 2 they give 0, and the
    // solid flag decides.
    if (f & mask) return true;
    // A solid flag on a hull with a finer partition does not block by itself; the leaves of the
    // partition are judged one by one instead.
    return !m.hullHasSubtree[size_t(leaf.hull)] && (f & kHullSolid);
}

// The parameter at which the segment enters the leaf's cell, with the cell
// grown (margin > 0) or shrunk (margin < 0); -1 when it misses.
double entry(const Model& m, const Leaf& leaf, const float* from, const float* to, double margin) {
    // The range 0 to 1 is clipped by each half-space in turn, and what remains is the part of the
    // segment inside the cell. A segment that starts inside returns 0, so -1 cannot be mistaken
    // for an entry.
    double lo = 0.0, hi = 1.0;
    for (const Side& s : leaf.path) {
        const float* q = &m.planes[size_t(4 * s.plane)];
        double a = double(q[0]) * from[0] + double(q[1]) * from[1] + double(q[2]) * from[2] + q[3];
        double b = double(q[0]) * (to[0] - from[0]) + double(q[1]) * (to[1] - from[1]) + double(q[2]) * (to[2] - from[2]);
        // With the signs flipped for a back side, inside means a + b t >= 0 for both sides and the
        // clipping below needs one form.
        if (!s.front) a = -a, b = -b;
        a += margin;  // keep a + b t >= 0
        if (b == 0.0) {
            if (a < 0.0) return -1;
            continue;
        }
        // With no margin, plane x = 2 and a segment from x = 0 to x = 5 give a = -2, b = 5 and t =
        // 0.4. For the front side the ray enters there and `lo` rises to 0.4; for the back side
        // the signs flip, t is again 0.4 and `hi` falls to it.
        const double t = -a / b;
        if (b > 0.0)
            lo = std::max(lo, t);
        else
            hi = std::min(hi, t);
        if (lo > hi) return -1;
    }
    return lo;
}

// Brackets the true entry: shrunk cells are entered later or missed, grown cells earlier. The
// start value 2 lies beyond the segment's end at 1 and means nothing was hit, as does hull -2.
struct BruteRay {
    double strict = 2.0, loose = 2.0;  // first entry into a blocking cell
    int strictHull = -2, looseHull = -2;
};

BruteRay bruteCast(const Model& m, const float* from, const float* to, uint16_t mask) {
    BruteRay r;
    for (const Leaf& leaf : m.leaves) {
        if (!blocks(m, leaf, mask)) continue;
        // Solid cells have no hull number: -1 stands for one in the main tree, -3 for one inside a
        // partition.
        const int hull = leaf.kind == Leaf::kHull ? leaf.hull : (leaf.inSubtree ? -3 : -1);
        // The margin absorbs rounding where a ray grazes a plane or a corner, so near misses do
        // not count as disagreements.
        const double s = entry(m, leaf, from, to, -1e-4), l = entry(m, leaf, from, to, 1e-4);
        if (s >= 0 && s < r.strict) r.strict = s, r.strictHull = hull;
        if (l >= 0 && l < r.loose) r.loose = l, r.looseHull = hull;
    }
    return r;
}

// A sphere clear of the plane reaches its own side alone. When it touches or crosses the plane the
// points decide: with distance 0.5, radius 1 and points at distances 0.2 and 0.3, the back is not
// reached although the sphere extends behind the plane.
bool sideReached(const Model& m, const Side& s, const float* sphere, const float (*points)[3], int count) {
    const float d = distance(m, s.plane, sphere);
    if (d > sphere[3]) return s.front;
    if (d < -sphere[3]) return !s.front;
    for (int i = 0; i < count; ++i)
        if ((distance(m, s.plane, points[i]) < 0.0f) != s.front) return true;
    return false;
}

// Each plane on the path is tested on its own, as a tree walk would, so a hull can be listed
// although the sphere misses its actual cell. The result is sorted to compare as a set.
std::vector<int> bruteHulls(const Model& m, const float* sphere, const float (*points)[3], int count) {
    std::vector<int> out;
    for (const Leaf& leaf : m.leaves)
        if (!leaf.inSubtree && leaf.kind == Leaf::kHull &&
            std::all_of(leaf.path.begin(), leaf.path.end(),
                        [&](const Side& s) { return sideReached(m, s, sphere, points, count); }))
            out.push_back(leaf.hull);
    std::sort(out.begin(), out.end());
    return out;
}

bool bruteOverlaps(const Model& m, const OrientedBox& box) {
    for (const Leaf& leaf : m.leaves) {
        if (leaf.inSubtree || leaf.kind != Leaf::kHull) continue;
        bool reached = true;
        for (const Side& s : leaf.path) {
            const float* q = &m.planes[size_t(4 * s.plane)];
            const float d = distance(m, s.plane, box.c);
            // The side that holds box.c is reached without asking for the extent. signbit counts
            // -0.0 as negative, which a plain comparison with zero would not, so the two forms are
            // not interchangeable here.
            const bool front = d >= 0.0f || !std::signbit(d + box.highProjection(q));
            const bool back = d < 0.0f || std::signbit(d + box.lowProjection(q));
            if (!(s.front ? front : back)) {
                reached = false;
                break;
            }
        }
        if (reached) return true;
    }
    return false;
}

TEST(BspTree, RandomTreesAgreeWithBruteForce) {
    std::mt19937 rng(5162);
    std::uniform_real_distribution<float> u(-4, 4);
    std::uniform_real_distribution<float> small(0, 1.5f);
    int blocked = 0, clear = 0, checked = 0;
    for (int round = 0; round < 20; ++round) {
        // A fresh model each round, because the maker numbers planes and hulls from its sizes.
        Model m;
        TreeMaker(m, rng).make(7);
        BuiltLevel level(m.text);
        ASSERT_TRUE(level.ok());
        BSP_Tree tree;
        ASSERT_TRUE(level.readTree(0, tree));
        ASSERT_EQ(tree.numHulls(), int32_t(m.hullFlags.size()));
        for (int q = 0; q < 5000; ++q, ++checked) {
            const float p[3] = {u(rng), u(rng), u(rng)};
            ASSERT_EQ(tree.contains(p), bruteContains(m, p)) << "round " << round << " query " << q;

            const float to[3] = {u(rng), u(rng), u(rng)};
            // Masks 0 to 3 cover each combination of the two lowest flag bits; under mask 0 just
            // solid cells and solid hulls can stop the ray.
            const uint16_t mask = uint16_t(q % 4);
            RayCastHit hit{};
            const bool isClear = tree.castRay(hit, p, to, mask);
            const BruteRay b = bruteCast(m, p, to, mask);
            if (isClear) {
                ++clear;
                // An entry found on the segment is at most 1, so this says that no shrunk blocking
                // cell was entered.
                ASSERT_GT(b.strict, 1.0) << "clear through a blocking cell: round " << round << " query " << q;
            } else {
                ++blocked;
                ASSERT_LE(b.loose, 1.0) << "blocked without a blocking cell: round " << round << " query " << q;
                // The hit point lies where the ray enters the first blocking cell.
                double t = 0;
                const float dir[3] = {to[0] - p[0], to[1] - p[1], to[2] - p[2]};
                const double dd = double(dir[0]) * dir[0] + double(dir[1]) * dir[1] + double(dir[2]) * dir[2];
                // Projects the hit point back onto the segment: t is (hit - p) · dir divided by
                // the squared length of dir, so 0 is the start and 1 the end.
                for (int i = 0; i < 3; ++i) t += double(hit.point[i] - p[i]) * dir[i] / dd;
                ASSERT_GE(t, b.loose - 1e-3) << round << " " << q;
                // When just the grown cells were hit, `strict` is still 2 and the segment's end is
                // the upper bound.
                ASSERT_LE(t, std::min(b.strict, 1.0) + 1e-3) << round << " " << q;
                // The hull is compared when both margins name the same one; otherwise two blocking
                // cells lie too close together to say which comes first.
                if (b.strictHull >= 0 && b.strictHull == b.looseHull) {
                    ASSERT_EQ(hit.hull, b.strictHull) << round << " " << q;
                }
            }

            float points[3][3];
            for (auto& pt : points)
                for (int i = 0; i < 3; ++i) pt[i] = p[i] + small(rng) - 0.75f;
            const float sphere[4] = {p[0], p[1], p[2], small(rng)};
            const HullList& list = tree.collectHulls(sphere, points, 1 + q % 3);
            // The order in which the tree lists hulls is not part of the contract checked here, so
            // both sides are sorted.
            std::vector<int> got;
            for (int32_t i = 0; i < list.count; ++i) got.push_back(Hull::fromHandle(list.hulls[i])->index);
            std::sort(got.begin(), got.end());
            ASSERT_EQ(got, bruteHulls(m, sphere, points, 1 + q % 3)) << round << " " << q;

            const float bounds[6] = {p[0], p[1], p[2], p[0] + small(rng), p[1] + small(rng), p[2] + small(rng)};
            OrientedBox box = OrientedBox::fromBounds(bounds);
            ASSERT_EQ(tree.overlaps(box), bruteOverlaps(m, box)) << round << " " << q;
        }
    }
    EXPECT_EQ(checked, 100000);
    // Guards against a generator change that would leave one of the two ray outcomes nearly
    // untested.
    EXPECT_GT(blocked, 10000);
    EXPECT_GT(clear, 10000);
}

// ---- The documented cases ------------------------------------------------

TEST(BspTree, NegatedPlanesAndHullFlags) {
    // `flip` negates all four plane numbers, so 1 0 0 -2 is stored as -1 0 0 2 and hull 0 in front
    // covers x < 2.
    BuiltLevel level(R"(
bsp 0
  plane 1 0 0 -2
  node 0 plane 0 flip front hull 0 back hull 1
  hull 0 box 0 0 0 1 1 1 plane 0 1 0 3
  hull 1 plane 0 0 1 0 box -1 -1 -1 0 0 0 flags 0x05
end
)");
    BSP_Tree tree;
    ASSERT_TRUE(level.readTree(0, tree));
    ASSERT_NE(tree.root(), nullptr);
    const float* plane = tree.root()->plane;
    EXPECT_EQ(plane[0], -1.0f);
    EXPECT_EQ(plane[3], 2.0f);
    EXPECT_EQ(BSP_Tree_numHulls(tree.handle()), 2);
    HullRef* h0 = BSP_Tree_getHull_int(tree.handle(), 0);
    HullRef* h1 = BSP_Tree_getHull_int(tree.handle(), 1);
    EXPECT_EQ(BSP_Tree_getHull_int(tree.handle(), 2), nullptr);
    EXPECT_EQ(BSP_Tree_getHull_int(tree.handle(), -1), nullptr);
    // The text gives this hull no flags, yet the two top bits are set; both hulls state a box and
    // a plane. Hull 1 shows the same bits joined with its own 0x05.
    EXPECT_EQ(Hull_getFlags(h0), 0xC000);
    EXPECT_EQ(Hull_getFlags(h1), 0xC005);
    EXPECT_EQ(Hull_index(h1), 1);
    EXPECT_EQ(Hull::fromHandle(h0)->box[3], 1.0f);
    EXPECT_EQ(Hull::fromHandle(h0)->plane[3], 3.0f);
    // Replaces the whole word: the two top bits go as well.
    Hull_setFlags(h1, 0x0002);
    EXPECT_EQ(Hull_getFlags(h1), 0x0002);

    // x < 2 is in front of the flipped plane.
    RayCastHit hit{};
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {5, 0, 0};
    EXPECT_TRUE(BSP_Tree_castRay_const(tree.handle(), &hit, a, b, 0x0001));
    // The ray crosses x = 2 into hull 1, whose new flags match the mask, at 2 / 5 = 0.4 of its
    // length.
    EXPECT_FALSE(BSP_Tree_castRay_const(tree.handle(), &hit, a, c, 0x0002));
    EXPECT_EQ(hit.hull, 1);
    EXPECT_FLOAT_EQ(hit.point[0], 2.0f);
    EXPECT_FLOAT_EQ(hit.fraction, 0.4f);
    EXPECT_EQ(hit.normal[0], -1.0f);
}

TEST(BspTree, MissingChildrenAndFractions) {
    BuiltLevel level(R"(
bsp 0
  plane 1 0 0 -4
  node 0 plane 0
end
bsp 1
  plane 1 0 0 -4
  plane 0 1 0 0
  node 0 plane 0 back node 1
  node 1 plane 1 front hull 0 back hull 1
  hull 1 flags 1
end
)");
    BSP_Tree tree;
    ASSERT_TRUE(level.readTree(0, tree));
    RayCastHit hit{};
    const float f1[3] = {5, 0, 0}, t1[3] = {9, 3, 0};
    EXPECT_TRUE(tree.castRay(hit, f1, t1, 0)) << "wholly in front of the root with no child A";
    const float f2[3] = {1, 0, 0}, t2[3] = {2, 5, 0};
    // Both ends have x < 4, the solid side, so the ray is stopped at its start: fraction 0, the
    // start as hit point, the root's plane as normal and d, and hull -1 because no hull is
    // involved.
    EXPECT_FALSE(tree.castRay(hit, f2, t2, 0)) << "wholly behind with no child B";
    EXPECT_EQ(hit.fraction, 0.0f);
    EXPECT_EQ(hit.point[0], 1.0f);
    EXPECT_EQ(hit.normal[0], 1.0f);
    EXPECT_EQ(hit.d, -4.0f);
    EXPECT_EQ(hit.hull, -1);
    // Along the dominant axis: from (10, 1, 0) back to the origin enters
    // the solid side at x = 4.
    const float f3[3] = {10, 1, 0}, t3[3] = {0, 0, 0};
    EXPECT_FALSE(tree.castRay(hit, f3, t3, 0));
    EXPECT_NEAR(hit.fraction, 0.6f, 1e-6);
    // A segment of no length is answered too.
    EXPECT_FALSE(tree.castRay(hit, f2, f2, 0));
    EXPECT_EQ(hit.fraction, 0.0f);
    EXPECT_TRUE(tree.castRay(hit, f1, f1, 0));

    BSP_Tree masked;
    ASSERT_TRUE(level.readTree(1, masked));
    const float inside[3] = {0, -1, 0}, out[3] = {0, -5, 0};
    // Both ends lie in hull 1, where x < 4 and y < 0. Its flag 1 matches mask 1, so the ray stops
    // without crossing a plane.
    EXPECT_FALSE(masked.castRay(hit, inside, out, 1)) << "starting inside a hull the mask stops";
    EXPECT_EQ(hit.fraction, 0.0f);
    EXPECT_EQ(hit.hull, 1);
    EXPECT_EQ(hit.point[1], -1.0f);
    EXPECT_TRUE(masked.castRay(hit, inside, out, 2));
    EXPECT_EQ(hit.hull, 1);
    // A sphere wholly on one side of every plane reaches one hull.
    const float sphere[4] = {0, 3, 0, 0.5f};
    const float pts[1][3] = {{0, 3, 0}};
    // The centre is 4 behind plane x = 4 and 3 in front of plane y = 0, both more than the radius
    // 0.5, which leads to hull 0.
    const HullList* list = BSP_Tree_getHulls(masked.handle(), sphere, pts, 1);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(Hull_index(list->hulls[0]), 0);
    EXPECT_EQ(BSP_Tree_getHulls(masked.handle(), sphere, pts, 0)->count, 0) << "no points: refused";
}

TEST(BspTree, TracedHullsRecordTheirPassage) {
    BuiltLevel level(R"(
bsp 0
  plane 1 0 0 0
  plane 1 0 0 -5
  node 0 plane 0 back hull 0 front node 1
  node 1 plane 1 back hull 1 front hull 2
  hull 1 flags 0x08
  hull 2 flags 0x04
end
)");
    BSP_Tree tree;
    ASSERT_TRUE(level.readTree(0, tree));
    RayCastHit hit{};
    const float from[3] = {-2, 0, 0}, to[3] = {8, 0, 0};
    // The ray runs through hull 0 (x < 0), then hull 1 up to x = 5, and stops at hull 2, which is
    // solid even under mask 0. Hull 1 alone carries flag 0x08, so the one trace spans x = 0 to x =
    // 5.
    EXPECT_FALSE(tree.castRay(hit, from, to, 0));
    EXPECT_EQ(hit.hull, 2);
    EXPECT_FLOAT_EQ(hit.point[0], 5.0f);
    ASSERT_EQ(hit.traceCount, 1);
    EXPECT_EQ(hit.traces[0].hull, 1);
    EXPECT_EQ(hit.traces[0].room, -1);
    EXPECT_FLOAT_EQ(hit.traces[0].start[0], 0.0f);
    EXPECT_FLOAT_EQ(hit.traces[0].end[0], 5.0f);
}

TEST(BspTree, TreesWithoutRootOrLinks) {
    BuiltLevel level(R"(
bsp 0
end
bsp 1
  plane 0 0 1 0
  node 0 plane 0
  node 1 plane 0
  counts nodes 2 0
  hull 0
end
bsp 2
  plane 0 0 1 0
  counts planes 1 nodes 0 0 hulls 1
  hull 0 flags 4
end
)");
    BSP_Tree empty;
    ASSERT_TRUE(level.readTree(0, empty));
    const float p[3] = {1, 2, 3};
    // With neither nodes nor hulls the tree bounds nothing: points and boxes count as inside,
    // while no hull is collected.
    EXPECT_TRUE(empty.contains(p));
    const float bounds[6] = {0, 0, 0, 1, 1, 1};
    EXPECT_TRUE(empty.overlaps(OrientedBox::fromBounds(bounds)));
    const float sphere[4] = {0, 0, 0, 1};
    const float pts[1][3] = {{0, 0, 0}};
    EXPECT_EQ(empty.collectHulls(sphere, pts, 1).count, 0);

    BSP_Tree unlinked;
    ASSERT_TRUE(level.readTree(1, unlinked));
    ASSERT_NE(unlinked.root(), nullptr) << "two unlinked nodes: the first is the root";
    const float below[3] = {0, 0, -1};
    // Hull 0 exists but no node links to it, so neither side of the root leads to a hull.
    EXPECT_FALSE(unlinked.contains(below));
    EXPECT_FALSE(unlinked.contains(p)) << "the root's missing child A is outside for the point test";

    BSP_Tree solidHull;
    ASSERT_TRUE(level.readTree(2, solidHull));
    // With no nodes the one hull stands for the whole tree. The solid flag makes the point test
    // fail, yet the hull is still collected below.
    EXPECT_FALSE(solidHull.contains(p)) << "the one hull is solid";
    ASSERT_EQ(solidHull.collectHulls(sphere, pts, 1).count, 1);
}

TEST(BspTree, VisListsAndTheirSlices) {
    BuiltLevel level(R"(
bsp 0
  plane 1 0 0 0
  node 0 plane 0 front hull 0 back hull 1
  vislist values 1 2 3 bytes 9
  vislist values 4
  vislist bytes 1 2
  visentry 1 0 0x10005
  visentry 0 1 7
  visentry 1 1 8
end
bsp 1
  plane 1 0 0 0
  node 0 plane 0 front hull 0
  vislist values 1
  visentry 5 0 1
end
)");
    BSP_Tree tree;
    ASSERT_TRUE(level.readTree(0, tree));
    ASSERT_EQ(tree.visLists().size(), 3u);
    EXPECT_EQ(tree.visLists()[0].values, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(tree.visLists()[0].bytes, (std::vector<uint8_t>{9}));
    const Hull& h0 = *tree.hull(0);
    const Hull& h1 = *tree.hull(1);
    ASSERT_EQ(h0.visCount, 1);
    ASSERT_EQ(h1.visCount, 2);
    // An entry line reads hull, list, value. Entries are grouped by hull, and each hull keeps a
    // start and a count into the shared array.
    EXPECT_EQ(tree.visEntries()[h0.visStart].list, 1);
    EXPECT_EQ(tree.visEntries()[h0.visStart].value, 7);
    EXPECT_EQ(tree.visEntries()[h1.visStart].value, 5) << "the low 16 bits of the value";
    // Hull 1's two entries are adjacent and in text order, although hull 0's entry stood between
    // them.
    EXPECT_EQ(tree.visEntries()[h1.visStart + 1].value, 8);

    BSP_Tree stray;
    ASSERT_TRUE(level.readTree(1, stray));
    EXPECT_EQ(stray.hull(0)->visCount, 0) << "an entry for a hull outside the tree is ignored";
}

TEST(BspTree, DamagedTreesAreRefused) {
    struct Case {
        const char* what;
        const char* text;
    } cases[] = {
        {"a cycle", "plane 1 0 0 0\nnode 0 plane 0 front node 1\nnode 1 plane 0 front node 2\nnode 2 plane 0 "
                    "front node 1\nnode 3 plane 0 front node 1\n"},
        {"a shared node", "plane 1 0 0 0\nnode 0 plane 0 front node 1 back node 2\nnode 1 plane 0 front node 2\n"
                          "node 2 plane 0\n"},
        {"a hull that holds its own node", "plane 1 0 0 0\nnode 0 plane 0 front node 1 front hull 0\n"
                                           "node 1 plane 0 front hull 0\n"},
        {"planes cut short", "plane 1 0 0 0\ncounts planes 3\nnode 0 plane 0\n"},
        {"negative counts", "counts nodes -1 0\n"},
        {"too many nodes", "counts nodes 2000000 0\n"},
        {"negative hulls", "counts hulls -5\n"},
    };
    for (const Case& c : cases) {
        // A shared node is refused even without a cycle: each node may have one parent. A hull
        // whose partition leads back to the hull itself is refused for the same kind of loop.
        BuiltLevel level(std::string("bsp 0\n") + c.text + "end\n");
        BSP_Tree tree;
        EXPECT_FALSE(level.readTree(0, tree)) << c.what;
        // A refused read must leave an empty tree behind, with no half-read nodes or hulls.
        EXPECT_EQ(tree.root(), nullptr) << c.what;
        EXPECT_EQ(tree.numHulls(), 0) << c.what;
    }
    // A chain deeper than the walks allow.
    std::string deep = "bsp 0\nplane 1 0 0 0\n";
    // Lines for nodes 0 to kMaxDepth form a single chain of at least kMaxDepth + 1 nodes, one past
    // the limit.
    for (int i = 0; i <= BSP_Tree::kMaxDepth; ++i)
        deep += "node " + std::to_string(i) + " plane 0 back node " + std::to_string(i + 1) + "\n";
    BuiltLevel level(deep + "end\n");
    BSP_Tree tree;
    EXPECT_FALSE(level.readTree(0, tree));
}

TEST(BspTree, VisListsWithoutTheirLinkFileFail) {
    // Written by the builder, then the link entry is dropped by rewriting
    // the nested archive without it.
    BuiltLevel level("bsp 0\nplane 1 0 0 0\nnode 0 plane 0 front hull 0\nvislist values 1\nend\n");
    GenericIO* entry = level.archive().openEntry("000.BSP");
    ASSERT_NE(entry, nullptr);
    MultiFile nested;
    ASSERT_TRUE(nested.open(entry, 0));
    ArrayIO copyBytes;
    MultiFile copy;
    ASSERT_TRUE(copy.open(&copyBytes, 2));
    // These entries carry the tree and the list data; the link entry for the lists is left out on
    // purpose.
    for (const char* name : {"BSPINFO.BIN", "PLANES.BIN", "BSP.LNK", "VISLISTS.BIN"}) {
        GenericIO* in = nested.openEntry(name);
        ASSERT_NE(in, nullptr) << name;
        GenericIO* out = copy.writeEntry(name, 0);
        out->copyFrom(*in);
        copy.closeEntry(out);
        nested.closeEntry(in);
    }
    // The copy is closed before its bytes are reopened for reading, and the nested archive before
    // the entry it reads from.
    copy.closeArchive();
    nested.closeArchive();
    level.archive().closeEntry(entry);
    MultiFile reread;
    ASSERT_TRUE(reread.open(&copyBytes, 0));
    BSP_Tree tree;
    EXPECT_FALSE(BSP_Tree_read(tree.handle(), static_cast<MultiFileRef*>(reread.handle())));
    // Unlike the damaged trees above, this failure comes after the tree part was read, so the
    // result is false but the root remains.
    EXPECT_NE(tree.root(), nullptr) << "the tree part stays read";
    EXPECT_TRUE(tree.visLists().empty());
}

}  // namespace
