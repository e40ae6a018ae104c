#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/scene/closest_features.h"
#include "vorn2/geometry.h"

namespace {

struct V {
    double x, y, z;
};
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator*(V a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The point of triangle abc nearest to the origin, by its Voronoi regions.
V nearestOnTriangle(V a, V b, V c) {
    const V p{0, 0, 0};
    const V ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const V bp = p - b;
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const V cp = p - c;
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// Independent reference: the hull's point nearest the origin lies in some
// triangle of its points; the origin is inside the hull exactly when that
// point fails to support every point of the set.
double referenceDistance(const std::vector<V>& w, bool& overlap) {
    V best = w[0];
    auto consider = [&](V q) {
        if (dot(q, q) < dot(best, best)) best = q;
    };
    const size_t n = w.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i; j < n; ++j)
            for (size_t k = j; k < n; ++k) consider(nearestOnTriangle(w[i], w[j], w[k]));
    const double bb = dot(best, best);
    overlap = false;
    for (const V& q : w)
        if (dot(best, q) < bb - 1e-9) overlap = true;
    return overlap ? 0.0 : std::sqrt(bb);
}

std::vector<float> randomCloud(std::mt19937& rng, int count, float cx, float cy, float cz) {
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(cx + u(rng));
        out.push_back(cy + u(rng));
        out.push_back(cz + u(rng));
    }
    return out;
}

TEST(ClosestFeatures, AgreesWithExhaustiveReferenceAndWarmStarts) {
    std::mt19937 rng(20261219);
    std::uniform_int_distribution<int> sizes(1, 6);
    std::uniform_real_distribution<float> offset(-1.5f, 1.5f);
    int overlaps = 0, warmOverTwo = 0;
    for (int pair = 0; pair < 10000; ++pair) {
        const int na = sizes(rng), nb = sizes(rng);
        std::vector<float> a = randomCloud(rng, na, 0, 0, 0);
        std::vector<float> b = randomCloud(rng, nb, offset(rng), offset(rng), offset(rng));
        std::vector<V> diff;
        for (int i = 0; i < na; ++i)
            for (int j = 0; j < nb; ++j)
                diff.push_back(V{a[3 * i], a[3 * i + 1], a[3 * i + 2]} - V{b[3 * j], b[3 * j + 1], b[3 * j + 2]});
        bool overlap = false;
        const double expected = referenceDistance(diff, overlap);

        double v[3];
        int32_t n = 0, ia[4] = {}, ib[4] = {};
        const int32_t result = findClosestFeatures(a.data(), na, b.data(), nb, v, &n, ia, ib);
        ASSERT_GE(result, 1);
        ASSERT_EQ(result, n);
        const double got = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        ASSERT_NEAR(got, expected, 1e-5) << "pair " << pair << " sizes " << na << "," << nb;
        if (overlap) {
            ++overlaps;
            EXPECT_EQ(result, 4) << "pair " << pair;
        }
        for (int k = 0; k < n; ++k) {
            ASSERT_TRUE(ia[k] >= 0 && ia[k] < na && ib[k] >= 0 && ib[k] < nb);
        }

        // Move B a little and start from the simplex just found.
        const float dx = 1e-3f * offset(rng), dy = 1e-3f * offset(rng), dz = 1e-3f * offset(rng);
        for (int j = 0; j < nb; ++j) {
            b[3 * j] += dx;
            b[3 * j + 1] += dy;
            b[3 * j + 2] += dz;
        }
        ClosestFeaturesStats stats;
        closestFeatures(a.data(), na, b.data(), nb, v, &n, ia, ib, &stats);
        if (stats.iterations > 2) ++warmOverTwo;
    }
    EXPECT_GT(overlaps, 500) << "the pairs cover overlapping hulls too";
    EXPECT_EQ(warmOverTwo, 0) << "warm-started queries that took more than two steps";
}

TEST(ClosestFeatures, EdgeCases) {
    double v[3];
    int32_t n = 0, ia[4] = {9, 9, 9, 9}, ib[4] = {9, 9, 9, 9};
    {
        const float a[3] = {1, 0, 0}, b[3] = {0, 0, 0};
        ClosestFeaturesStats stats;
        EXPECT_EQ(closestFeatures(a, 1, b, 1, v, &n, ia, ib, &stats), 1);
        EXPECT_EQ(stats.iterations, 1);
        EXPECT_EQ(v[0], 1.0);
        EXPECT_EQ(v[1], 0.0);
        EXPECT_EQ(ia[0], 0);
        EXPECT_EQ(ib[0], 0);
    }
    std::vector<float> cube;
    for (int i = 0; i < 8; ++i) {
        cube.push_back(float(i & 1));
        cube.push_back(float((i >> 1) & 1));
        cube.push_back(float((i >> 2) & 1));
    }
    // Overlapping cubes; off the lattice, so that no simplex on the way has
    // the origin on its boundary.
    std::vector<float> shifted = cube;
    for (size_t i = 0; i < shifted.size(); ++i) shifted[i] += i % 3 == 0 ? 0.5f : i % 3 == 1 ? 0.25f : 0.125f;
    n = 0;
    EXPECT_EQ(findClosestFeatures(cube.data(), 8, shifted.data(), 8, v, &n, ia, ib), 4);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0.0);
    // Sets that touch (along a face, an edge, at a corner) or share all their
    // points are in resting contact: a zero vector with the feature it lies
    // on, not an overlap; the answer starts the next query and ends it in
    // its first step.
    std::vector<float> corner = cube;
    for (size_t i = 0; i < corner.size(); ++i) corner[i] += 1.0f;
    std::vector<float> edge = corner;
    for (size_t i = 2; i < edge.size(); i += 3) edge[i] -= 1.0f;
    std::vector<float> face = edge;
    for (size_t i = 1; i < face.size(); i += 3) face[i] -= 1.0f;
    const float point[3] = {1, 1, 1};
    struct Contact {
        const char* name;
        const float* b;
        int32_t count;
    } contacts[] = {{"face", face.data(), 8},   {"edge", edge.data(), 8},  {"corner", corner.data(), 8},
                    {"identical", cube.data(), 8}, {"point on a corner", point, 1}};
    for (const Contact& c : contacts) {
        n = 0;
        const int32_t size = findClosestFeatures(cube.data(), 8, c.b, c.count, v, &n, ia, ib);
        EXPECT_GE(size, 1) << c.name;
        EXPECT_LE(size, 3) << c.name;
        EXPECT_EQ(n, size) << c.name;
        EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0.0) << c.name;
        ClosestFeaturesStats again;
        EXPECT_EQ(closestFeatures(cube.data(), 8, c.b, c.count, v, &n, ia, ib, &again), size) << c.name;
        EXPECT_EQ(again.iterations, 1) << c.name;
    }

    // Apart along x: the face pair is found; a call from that answer stops
    // in its first step with the same pairs.
    for (size_t i = 0; i < shifted.size(); i += 3) shifted[i] += 2.0f;
    n = 0;
    const int32_t size = findClosestFeatures(cube.data(), 8, shifted.data(), 8, v, &n, ia, ib);
    EXPECT_NEAR(v[0], -1.5, 1e-12);
    const int32_t before[2][4] = {{ia[0], ia[1], ia[2], ia[3]}, {ib[0], ib[1], ib[2], ib[3]}};
    ClosestFeaturesStats stats;
    EXPECT_EQ(closestFeatures(cube.data(), 8, shifted.data(), 8, v, &n, ia, ib, &stats), size);
    EXPECT_EQ(stats.iterations, 1);
    for (int k = 0; k < size; ++k) {
        EXPECT_EQ(ia[k], before[0][k]);
        EXPECT_EQ(ib[k], before[1][k]);
    }

    // Collinear A: the degenerate triangle is never the answer.
    const float line[9] = {-1, 1, 0, 0, 1, 0, 1, 1, 0};
    const float origin[3] = {0, 0, 0};
    n = 0;
    const int32_t onLine = findClosestFeatures(line, 3, origin, 1, v, &n, ia, ib);
    EXPECT_LE(onLine, 2);
    EXPECT_NEAR(v[1], 1.0, 1e-12);
    EXPECT_NEAR(v[0], 0.0, 1e-12);

    // A starting simplex with the same pair twice: its edge is invalid and
    // the vertex is taken.
    const float twoPoints[6] = {3, 0, 0, 5, 0, 0};
    n = 2;
    ia[0] = ia[1] = 1;
    ib[0] = ib[1] = 0;
    EXPECT_EQ(findClosestFeatures(twoPoints, 2, origin, 1, v, &n, ia, ib), 1);
    EXPECT_EQ(v[0], 3.0);
    EXPECT_EQ(ia[0], 0);
}

// Sets of every size class: on the stack, on the heap, and too large to keep
// in columns. Each is the unit cube's corners among points inside it, so
// its hull is the cube, 2 away from the point (3, 0.5, 0.5) and from the
// cube moved by 3 along x.
TEST(ClosestFeatures, LargeSetsGiveTheSameAnswers) {
    std::mt19937 rng(18);
    std::uniform_real_distribution<float> inside(0.01f, 0.99f);
    for (int count : {20, 300, 70000}) {
        std::vector<float> cube;
        for (int i = 0; i < 8; ++i) cube.insert(cube.end(), {float(i & 1), float(i >> 1 & 1), float(i >> 2 & 1)});
        for (int i = 8; i < count; ++i) cube.insert(cube.end(), {inside(rng), inside(rng), inside(rng)});
        // The corners at the end as well, so that the first index matters.
        std::rotate(cube.begin(), cube.begin() + 12, cube.end());
        std::vector<float> moved = cube;
        for (size_t i = 0; i < moved.size(); i += 3) moved[i] += 3.0f;
        const float point[3] = {3, 0.5f, 0.5f};
        for (const auto& [b, bCount] : {std::pair{point, 1}, std::pair{(const float*)moved.data(), count}}) {
            double v[3];
            int32_t n = 0, ia[4], ib[4];
            const int32_t size = findClosestFeatures(cube.data(), count, b, bCount, v, &n, ia, ib);
            EXPECT_GE(size, 1) << count;
            EXPECT_LE(size, 3) << count;
            EXPECT_NEAR(v[0], -2.0, 1e-6) << count;
            EXPECT_NEAR(v[1] * v[1] + v[2] * v[2], 0.0, 1e-9) << count;
        }
    }
}

TEST(ClosestFeatures, RefusesBadQueries) {
    const float p[6] = {0, 0, 0, 1, 1, 1};
    double v[3];
    int32_t ia[4] = {}, ib[4] = {};
    struct Case {
        int32_t aCount, bCount, n;
    } cases[] = {{0, 1, 0}, {1, 0, 0}, {-3, 1, 0}, {1, 1, 5}, {1, 1, -1}};
    for (const Case& c : cases) {
        int32_t n = c.n;
        EXPECT_EQ(findClosestFeatures(p, c.aCount, p, c.bCount, v, &n, ia, ib), 0) << c.aCount << c.bCount << c.n;
    }
    int32_t none = 0;
    EXPECT_EQ(findClosestFeatures(nullptr, 1, p, 1, v, &none, ia, ib), 0);
    EXPECT_EQ(findClosestFeatures(p, 1, p, 1, v, nullptr, ia, ib), 0);
    // Starting pairs outside the sets start afresh instead of reading past them.
    const float far[3] = {5, 0, 0};
    int32_t n = 2;
    ia[0] = 7;
    ib[0] = -1;
    EXPECT_EQ(findClosestFeatures(p, 2, far, 1, v, &n, ia, ib), 1);
    EXPECT_EQ(ia[0], 1);
}

}  // namespace
