// Geometry queries side by side with a peer on the same data:
// closest features of random convex pairs from a cold start beside Bullet's
// GJK closest points (btGjkPairDetector, the same answer) and libccd's GJK
// intersection test (which answers less), and point lookups and ray casts
// through a BSP of 10,000 planes beside a brute-force loop over the same
// cells.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <ccd/ccd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/bsp_tree.h"
#include "tools/levelkit/level_archive.h"
#include "vorn2/geometry.h"

namespace {

// ---- Convex pairs ---------------------------------------------------------

constexpr int kPairs = 1024;
constexpr int kPoints = 16;

// Points packed as x, y, z, so point k starts at index 3 * k. Their order carries no meaning, and
// some may lie inside the hull of the others.
struct Cloud {
    float p[kPoints * 3];
};

// The seed is fixed, so every peer gets the same pairs. Cloud a fills a cube from -1 to 1 and b
// the same cube moved by up to 2.5 on each axis, which mixes overlapping and separated hulls. An x
// offset of 2.3, for example, puts b at x 1.3 or more and leaves a gap of at least 0.3.
struct Pairs {
    std::vector<Cloud> a, b;
    Pairs() {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(-1, 1), offset(-2.5f, 2.5f);
        a.resize(kPairs);
        b.resize(kPairs);
        for (int i = 0; i < kPairs; ++i) {
            const float o[3] = {offset(rng), offset(rng), offset(rng)};
            for (int k = 0; k < kPoints * 3; ++k) {
                a[size_t(i)].p[k] = u(rng);
                // k % 3 is the axis: k = 4 is the y of point 1 and gets o[1]. The draws for a and
                // b alternate, so changing their order changes the data.
                b[size_t(i)].p[k] = o[k % 3] + u(rng);
            }
        }
    }
};

// Built at the first call. The benchmarks fetch it before their loops, so the building is not
// timed.
const Pairs& pairs() {
    static const Pairs p;
    return p;
}

// The callback libccd uses to see a shape: the point farthest along dir. Only the products are
// compared, so dir need not have unit length, and on a tie the earlier point stays.
void support(const void* obj, const ccd_vec3_t* dir, ccd_vec3_t* out) {
    const Cloud& c = *static_cast<const Cloud*>(obj);
    int best = 0;
    double bestDot = -1e300;
    for (int i = 0; i < kPoints; ++i) {
        const double d = c.p[3 * i] * dir->v[0] + c.p[3 * i + 1] * dir->v[1] + c.p[3 * i + 2] * dir->v[2];
        if (d > bestDot) bestDot = d, best = i;
    }
    ccdVec3Set(out, c.p[3 * best], c.p[3 * best + 1], c.p[3 * best + 2]);
}

void BM_ClosestFeatures(benchmark::State& state) {
    const Pairs& p = pairs();
    int i = 0;
    double v[3];
    for (auto _ : state) {
        // Declared inside the loop so that n is 0 for each call, which makes it a cold start; the
        // index arrays then need no initial values.
        int32_t n = 0, ia[4], ib[4];
        benchmark::DoNotOptimize(
            findClosestFeatures(p.a[size_t(i)].p, kPoints, p.b[size_t(i)].p, kPoints, v, &n, ia, ib));
        i = (i + 1) % kPairs;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClosestFeatures);

// Warm-started from the previous answer of the same pair, as collision
// code calls it frame after frame.
void BM_ClosestFeaturesWarm(benchmark::State& state) {
    const Pairs& p = pairs();
    // One count and four index slots for each pair, so pair 5 owns slots 20 to 23. All counts
    // begin at 0, so the first pass over the pairs is cold and only later passes start from an
    // earlier answer.
    std::vector<int32_t> ns(kPairs, 0), ias(kPairs * 4), ibs(kPairs * 4);
    double v[3];
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(findClosestFeatures(p.a[size_t(i)].p, kPoints, p.b[size_t(i)].p, kPoints, v,
                                                     &ns[size_t(i)], &ias[size_t(4 * i)], &ibs[size_t(4 * i)]));
        i = (i + 1) % kPairs;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClosestFeaturesWarm);

void BM_LibccdGjkIntersect(benchmark::State& state) {
    const Pairs& p = pairs();
    ccd_t ccd;
    // Sets the defaults, so it has to come before the fields below are assigned.
    CCD_INIT(&ccd);
    ccd.support1 = support;
    ccd.support2 = support;
    ccd.max_iterations = 100;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ccdGJKIntersect(&p.a[size_t(i)], &p.b[size_t(i)], &ccd));
        i = (i + 1) % kPairs;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibccdGjkIntersect);

// Bullet's hulls of the same points, without a margin, so that its closest
// points are those of the hulls themselves.
struct BulletPairs {
    std::vector<std::unique_ptr<btConvexHullShape>> a, b;
    BulletPairs() {
        for (int i = 0; i < kPairs; ++i) {
            a.push_back(hull(pairs().a[size_t(i)]));
            b.push_back(hull(pairs().b[size_t(i)]));
        }
    }
    static std::unique_ptr<btConvexHullShape> hull(const Cloud& c) {
        auto shape = std::make_unique<btConvexHullShape>();
        // The false puts off the bounding box update, which is then done once after the last point
        // instead of for each one.
        for (int k = 0; k < kPoints; ++k)
            shape->addPoint(btVector3(c.p[3 * k], c.p[3 * k + 1], c.p[3 * k + 2]), false);
        shape->recalcLocalAabb();
        shape->setMargin(0);
        return shape;
    }
};

const BulletPairs& bulletPairs() {
    static const BulletPairs p;
    return p;
}

// The distance Bullet finds between pair i from a cold start; a negative
// one when it reports none (the hulls overlap).
double bulletDistance(int i) {
    const BulletPairs& p = bulletPairs();
    // A new solver holds no earlier simplex, which makes the start cold. The detector gets no
    // penetration solver, so it has no means to measure the depth of overlapping hulls.
    btVoronoiSimplexSolver simplex;
    btGjkPairDetector gjk(p.a[size_t(i)].get(), p.b[size_t(i)].get(), &simplex, nullptr);
    btGjkPairDetector::ClosestPointInput input;
    // The points of both clouds are already in one common space, so neither hull is moved.
    input.m_transformA.setIdentity();
    input.m_transformB.setIdentity();
    btPointCollector out;
    gjk.getClosestPoints(input, out, nullptr);
    // The distance means something only when a result was reported, so the flag is checked first.
    return out.m_hasResult ? double(out.m_distance) : -1.0;
}

// Both give the same distances on every separated pair (Bullet in floats).
bool sameDistancesAsBullet(int& separated) {
    const Pairs& p = pairs();
    separated = 0;
    for (int i = 0; i < kPairs; ++i) {
        double v[3];
        int32_t n = 0, ia[4], ib[4];
        const int32_t size = findClosestFeatures(p.a[size_t(i)].p, kPoints, p.b[size_t(i)].p, kPoints, v, &n, ia, ib);
        const double ours = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const double theirs = bulletDistance(i);
        // Four features form a tetrahedron and, like a zero distance, mean that the hulls touch or
        // overlap, where there is no gap to compare.
        if (size == 4 || ours == 0.0) continue;
        ++separated;
        // The tolerance is absolute for small gaps and grows with large ones: about 1e-4 at 0.01
        // and 2e-4 at 1. A missing Bullet result (-1) falls outside it, and the negated test also
        // rejects NaN.
        if (!(std::fabs(theirs - ours) <= 1e-4 * (1.0 + ours))) return false;
    }
    return true;
}

void BM_BulletGjkClosestPoints(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count. The
    // statics make the comparison run once, before any timed loop.
    static int separated = 0;
    static const bool same = sameDistancesAsBullet(separated);
    if (!same) return state.SkipWithError("Bullet finds other distances");
    const BulletPairs& p = bulletPairs();
    int i = 0;
    for (auto _ : state) {
        // Solver, detector and collector are made anew for each pair, so their construction is
        // part of the measured time.
        btVoronoiSimplexSolver simplex;
        btGjkPairDetector gjk(p.a[size_t(i)].get(), p.b[size_t(i)].get(), &simplex, nullptr);
        btGjkPairDetector::ClosestPointInput input;
        input.m_transformA.setIdentity();
        input.m_transformB.setIdentity();
        btPointCollector out;
        gjk.getClosestPoints(input, out, nullptr);
        benchmark::DoNotOptimize(out.m_distance);
        i = (i + 1) % kPairs;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["separated pairs"] = separated;
}
BENCHMARK(BM_BulletGjkClosestPoints);

// ---- A BSP of 10,000 planes -------------------------------------------------

constexpr int kPlanes = 10000;
constexpr float kWorld = 100.0f;

// Axis-aligned splits, breadth first, so that every cell is a box and the
// brute-force peer can test the same solid cells directly.
struct Level {
    // Tree and boxes describe the same cells. The tree is written as level text, built into an
    // archive in memory and read back, while the boxes are kept directly from the splits.
    BSP_Tree tree;
    std::vector<std::array<float, 6>> solids;
    std::vector<std::array<float, 6>> cells;  // every hull's box, by hull index
    std::vector<std::array<float, 3>> from, to;

    Level() {
        std::mt19937 rng(2);
        struct Cell {
            float box[6];
            int node;  // the node this cell hangs from, -1 for the root
            bool front;
        };
        // A queue read through the index at. The first 10,000 cells taken are split and the 10,001
        // left over become leaves, so leaf depths differ by at most one.
        std::vector<Cell> open = {{{0, 0, 0, kWorld, kWorld, kWorld}, -1, true}};
        std::string planes, body;
        int nodes = 0, hulls = 0;
        size_t at = 0;
        std::vector<Cell> leaves;
        while (at < open.size()) {
            // A copy, because the push_back calls below may move the vector's storage.
            Cell c = open[at++];
            if (nodes >= kPlanes) {
                leaves.push_back(c);
                continue;
            }
            // The axis follows the node number, not the depth: the root splits x, and its two
            // children split y and z.
            const int axis = nodes % 3;
            std::uniform_real_distribution<float> split(0.3f, 0.7f);
            // The cut falls between 30 and 70 percent of the cell's side, so no cell becomes a
            // sliver of its parent: a side from 0 to 100 and a draw of 0.4 give s = 40.
            const float s = c.box[axis] + (c.box[3 + axis] - c.box[axis]) * split(rng);
            const int n = nodes++;
            float normal[3] = {0, 0, 0};
            normal[axis] = 1;
            // A plane holds where normal * p + d = 0, so a split at x = 40 is written with d = -40
            // and its front is the side above 40.
            planes += "plane " + std::to_string(normal[0]) + " " + std::to_string(normal[1]) + " " +
                      std::to_string(normal[2]) + " " + std::to_string(-s) + "\n";
            body += "node " + std::to_string(n) + " plane " + std::to_string(n) + "\n";
            // The parent's link is written only when the child is taken from the queue, because
            // the child has no number before that. The root has no parent and writes none.
            if (c.node >= 0)
                body += "node " + std::to_string(c.node) + (c.front ? " front" : " back") + " node " +
                        std::to_string(n) + "\n";
            Cell front = c, back = c;
            front.box[axis] = s;
            back.box[3 + axis] = s;
            front.node = back.node = n;
            front.front = true;
            back.front = false;
            open.push_back(front);
            open.push_back(back);
        }
        std::uniform_int_distribution<int> pick(0, 9);
        for (const Cell& c : leaves) {
            // The hull number equals the box's index in cells, which is what bruteLookup returns.
            const int h = hulls++;
            // About one leaf in ten is solid, so the brute-force ray tests roughly 1,000 boxes.
            const bool solid = pick(rng) == 0;
            cells.push_back({c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]});
            body += "node " + std::to_string(c.node) + (c.front ? " front" : " back") + " hull " + std::to_string(h) +
                    "\n";
            if (solid) {
                body += "hull " + std::to_string(h) + " flags 4\n";
                solids.push_back({c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]});
            }
        }
        levelkit::LevelDesc desc;
        std::string error;
        ArrayIO bytes;
        // The text is written only if it parsed; either failure aborts, as no tree could be
        // compared.
        if (!levelkit::parseLevel("bsp 0\n" + planes + body + "end\n", desc, error) ||
            !levelkit::writeLevel(desc, bytes, error))
            std::abort();
        MultiFile archive;
        archive.open(&bytes, 0);
        GenericIO* entry = archive.openEntry("000.BSP");
        MultiFile nested;
        nested.open(entry, 0);
        if (!tree.read(nested)) std::abort();
        // The nested archive reads through the entry, so it is closed before the entry is.
        nested.closeArchive();
        archive.closeEntry(entry);

        // Starts keep 0.5 away from the outer faces, so each one lies in a cell and can serve the
        // point lookups too. Ends are up to 20 away on each axis and clamped to the world: 95 + 12
        // becomes 100.
        std::uniform_real_distribution<float> u(0.5f, kWorld - 0.5f), step(-20, 20);
        for (int i = 0; i < 4096; ++i) {
            const std::array<float, 3> f = {u(rng), u(rng), u(rng)};
            from.push_back(f);
            to.push_back({std::clamp(f[0] + step(rng), 0.f, kWorld), std::clamp(f[1] + step(rng), 0.f, kWorld),
                          std::clamp(f[2] + step(rng), 0.f, kWorld)});
        }
    }
};

const Level& level() {
    static const Level l;
    return l;
}

// The first entry of the segment into any solid box (slab test), 2 when none.
float bruteRay(const Level& l, const float* f, const float* t) {
    float best = 2.0f;
    for (const auto& b : l.solids) {
        float lo = 0.0f, hi = 1.0f;
        for (int a = 0; a < 3 && lo <= hi; ++a) {
            const float d = t[a] - f[a];
            // A segment parallel to these faces would divide by zero. Outside them, hi = -1 marks
            // a miss and ends the axis loop.
            if (d == 0.0f) {
                if (f[a] < b[a] || f[a] >= b[3 + a]) hi = -1.0f;
                continue;
            }
            float t0 = (b[a] - f[a]) / d, t1 = (b[3 + a] - f[a]) / d;
            // A segment running toward lower coordinates meets the upper face first.
            if (t0 > t1) std::swap(t0, t1);
            lo = std::max(lo, t0);
            hi = std::min(hi, t1);
        }
        if (lo <= hi && lo < best) best = lo;
    }
    return best;
}

// The cell holding the point, as the tree's walk finds it (the back side
// of a split is below it).
int bruteLookup(const Level& l, const float* p) {
    for (size_t i = 0; i < l.cells.size(); ++i) {
        const auto& b = l.cells[i];
        if (p[0] >= b[0] && p[0] < b[3] && p[1] >= b[1] && p[1] < b[4] && p[2] >= b[2] && p[2] < b[5])
            return int(i);
    }
    return -1;
}

// Walks the same segments in the same order as the brute-force benchmark, so the times per item
// can be compared.
void BM_BspRayCast(benchmark::State& state) {
    const Level& l = level();
    RayCastHit hit{};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(l.tree.castRay(hit, l.from[i].data(), l.to[i].data(), 0));
        i = (i + 1) % l.from.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BspRayCast);

void BM_BruteForceRayCast(benchmark::State& state) {
    const Level& l = level();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bruteRay(l, l.from[i].data(), l.to[i].data()));
        i = (i + 1) % l.from.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BruteForceRayCast);

void BM_BspPointLookup(benchmark::State& state) {
    const Level& l = level();
    size_t i = 0;
    for (auto _ : state) {
        const float* p = l.from[i].data();
        // A sphere of radius 0 around a single point turns the hull collection into a point
        // lookup.
        const float sphere[4] = {p[0], p[1], p[2], 0.0f};
        const float point[1][3] = {{p[0], p[1], p[2]}};
        benchmark::DoNotOptimize(l.tree.collectHulls(sphere, point, 1).count);
        i = (i + 1) % l.from.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BspPointLookup);

// Scans the cells in hull order and stops at the first match, so the cost depends on where the
// point's cell stands in the list.
void BM_BruteForcePointLookup(benchmark::State& state) {
    const Level& l = level();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bruteLookup(l, l.from[i].data()));
        i = (i + 1) % l.from.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BruteForcePointLookup);

}  // namespace

BENCHMARK_MAIN();
