#include "engine/scene/closest_features.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vorn2/geometry.h"
#include "vorn2/runtime.h"

namespace {

constexpr double kStartDistance = 3.37e38;
constexpr double kProgressMargin = 1e-10;
// Each step lowers the distance strictly, so this only bounds pathological
// rounding.
constexpr int kMaxSteps = 128;

struct Simplex {
    double w[4][3];
    int32_t ia[4];
    int32_t ib[4];
    int m = 0;
};

struct Feature {
    int size = 0;
    int index[4] = {0, 1, 2, 3};
    double point[3] = {0, 0, 0};
};

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void sub(const double* a, const double* b, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}
void cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Point sets are searched for support points in two-point lanes, in doubles
// (the same products and sums, in the same order, as one point at a time).
typedef double Lanes __attribute__((vector_size(16), may_alias));

// A point set as three columns of doubles, padded to an even count with its
// last point.
struct Columns {
    const double* x;
    const double* y;
    const double* z;
    int32_t count;  // real points
    int32_t pairs;  // lanes of two
};

// The first index of the point with the smallest (lowest) or largest dot
// product with d, one point at a time; with `keep`, the points are written
// into the columns on the way (padded with the last point).
template <bool lowest, bool keep>
int32_t supportOnePoint(const float* p, int32_t count, const double* d, double* x, double* y, double* z) {
    if (keep) x[0] = p[0], y[0] = p[1], z[0] = p[2];
    int32_t at = 0;
    double extreme = d[0] * p[0] + d[1] * p[1] + d[2] * p[2];
    for (int32_t i = 1; i < count; ++i) {
        const float* q = p + 3 * size_t(i);
        if (keep) x[i] = q[0], y[i] = q[1], z[i] = q[2];
        const double dp = d[0] * q[0] + d[1] * q[1] + d[2] * q[2];
        if (lowest ? dp < extreme : dp > extreme) extreme = dp, at = i;
    }
    if (keep && (count & 1)) x[count] = x[count - 1], y[count] = y[count - 1], z[count] = z[count - 1];
    return at;
}

// The same in lanes over columns: the dots go into `dots` while their extreme is found in
// lanes, then the first dot equal to it is the one.
template <bool lowest>
int32_t support(const Columns& c, const double* d, double* dots) {
    const Lanes dx = {d[0], d[0]}, dy = {d[1], d[1]}, dz = {d[2], d[2]};
    const Lanes* x = reinterpret_cast<const Lanes*>(c.x);
    const Lanes* y = reinterpret_cast<const Lanes*>(c.y);
    const Lanes* z = reinterpret_cast<const Lanes*>(c.z);
    Lanes* out = reinterpret_cast<Lanes*>(dots);
    Lanes extreme = dx * x[0] + dy * y[0] + dz * z[0];
    out[0] = extreme;
    for (int32_t k = 1; k < c.pairs; ++k) {
        const Lanes p = dx * x[k] + dy * y[k] + dz * z[k];
        out[k] = p;
        extreme = lowest ? __builtin_ia32_minpd(p, extreme) : __builtin_ia32_maxpd(p, extreme);
    }
    const double e = lowest ? (extreme[1] < extreme[0] ? extreme[1] : extreme[0])
                            : (extreme[1] > extreme[0] ? extreme[1] : extreme[0]);
    const Lanes ee = {e, e};
    for (int32_t k = 0; k < c.pairs; ++k) {
        const auto same = out[k] == ee;
        if (same[0]) return 2 * k;
        if (same[1]) return 2 * k + 1 < c.count ? 2 * k + 1 : c.count - 1;
    }
    return 0;
}

// Features in test order: four triangles, six edges, four vertices.
constexpr int kFeaturePoints[14][3] = {{0, 1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2, 3}, {0, 1},
                                       {0, 2},    {0, 3},    {1, 2},    {1, 3},    {2, 3},
                                       {0},       {1},       {2},       {3}};
constexpr int kFeatureSize[14] = {3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1};
constexpr int kTriangleEdges[4][3] = {{4, 5, 7}, {5, 6, 9}, {4, 6, 8}, {7, 8, 9}};
constexpr int kEdgeVertices[6][2] = {{10, 11}, {10, 12}, {10, 13}, {11, 12}, {11, 13}, {12, 13}};

// The features a valid triangle (its edges and their vertices) or edge (its
// vertices) takes out of the running, as bits by feature index.
struct Removals {
    uint16_t bits[10] = {};
    constexpr Removals() {
        for (int e = 0; e < 6; ++e) bits[4 + e] = uint16_t(1 << kEdgeVertices[e][0] | 1 << kEdgeVertices[e][1]);
        for (int t = 0; t < 4; ++t)
            for (int k = 0; k < 3; ++k) {
                const int edge = kTriangleEdges[t][k];
                bits[t] = uint16_t(bits[t] | 1 << edge | bits[edge]);
            }
    }
};
constexpr Removals kRemoves;

bool insideTetrahedron(const Simplex& s) {
    double e[3][3];
    for (int k = 0; k < 3; ++k) sub(s.w[k + 1], s.w[0], e[k]);
    const double minus[3] = {-s.w[0][0], -s.w[0][1], -s.w[0][2]};
    double c01[3], c12[3], c20[3];
    cross(e[0], e[1], c01);
    cross(e[1], e[2], c12);
    cross(e[2], e[0], c20);
    const double det = dot(e[0], c12);
    if (det == 0.0) return false;
    // Cramer's rule for minus = l1 e0 + l2 e1 + l3 e2.
    const double l1 = dot(minus, c12) / det;
    const double l2 = dot(minus, c20) / det;
    const double l3 = dot(minus, c01) / det;
    return l1 > 0.0 && l2 > 0.0 && l3 > 0.0 && l1 + l2 + l3 < 1.0;
}

// The projection of the origin onto the plane of triangle (p, p + u, p + w),
// when it lies strictly inside the triangle.
bool trianglePoint(const double* p, const double* u, const double* w, double* out) {
    double n[3];
    cross(u, w, n);
    const double nn = dot(n, n);
    if (!(nn > 0.0)) return false;
    const double scale = dot(n, p) / nn;
    for (int i = 0; i < 3; ++i) out[i] = n[i] * scale;
    // Barycentric coordinates in the coordinate plane that drops the largest
    // component of the normal.
    const double a0 = n[0] < 0 ? -n[0] : n[0], a1 = n[1] < 0 ? -n[1] : n[1], a2 = n[2] < 0 ? -n[2] : n[2];
    int drop = a1 > a0 ? 1 : 0;
    if (a2 > (drop ? a1 : a0)) drop = 2;
    const int x = drop == 0 ? 1 : 0, y = drop == 2 ? 1 : 2;
    const double px = out[x] - p[x], py = out[y] - p[y];
    const double det = u[x] * w[y] - u[y] * w[x];
    if (det == 0.0) return false;
    const double s = (px * w[y] - py * w[x]) / det;
    const double t = (u[x] * py - u[y] * px) / det;
    return s > 0.0 && t > 0.0 && s + t < 1.0;
}

// The origin's nearest point on edge (p, p + d), when strictly inside it.
bool edgePoint(const double* p, const double* d, double* out) {
    const double dd = dot(d, d);
    if (!(dd > 0.0)) return false;
    const double along = -dot(d, p);
    // t = along / dd is positive exactly when along is (dd is positive).
    if (!(along > 0.0)) return false;
    const double t = along / dd;
    if (!(t > 0.0 && t < 1.0)) return false;
    for (int i = 0; i < 3; ++i) out[i] = p[i] + t * d[i];
    return true;
}

void closestOfSimplex(const Simplex& s, Feature& best) {
    best.size = 0;
    if (s.m == 4 && insideTetrahedron(s)) {
        best.size = 4;
        for (int k = 0; k < 4; ++k) best.index[k] = k;
        for (int i = 0; i < 3; ++i) best.point[i] = 0.0;
        return;
    }
    // Differences from each point to the later ones, shared by the edges and
    // triangles that start at it.
    double e[4][4][3];
    if (s.m >= 2) sub(s.w[1], s.w[0], e[0][1]);
    if (s.m >= 3) {
        sub(s.w[2], s.w[0], e[0][2]);
        sub(s.w[2], s.w[1], e[1][2]);
    }
    if (s.m == 4) {
        sub(s.w[3], s.w[0], e[0][3]);
        sub(s.w[3], s.w[1], e[1][3]);
        sub(s.w[3], s.w[2], e[2][3]);
    }
    static constexpr int kCandidates1[] = {10};
    static constexpr int kCandidates2[] = {4, 10, 11};
    static constexpr int kCandidates3[] = {0, 4, 5, 7, 10, 11, 12};
    static constexpr int kCandidates4[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    const int* list = kCandidates1;
    int count = 1;
    if (s.m == 2) list = kCandidates2, count = 3;
    if (s.m == 3) list = kCandidates3, count = 7;
    if (s.m == 4) list = kCandidates4, count = 14;
    unsigned removed = 0;
    double bestDistance = 0.0;
    for (int c = 0; c < count; ++c) {
        const int f = list[c];
        if (removed & (1u << f)) continue;
        const int* pts = kFeaturePoints[f];
        double point[3];
        const double* at = point;
        if (f < 4) {
            if (!trianglePoint(s.w[pts[0]], e[pts[0]][pts[1]], e[pts[0]][pts[2]], point)) continue;
            removed |= kRemoves.bits[f];
        } else if (f < 10) {
            if (!edgePoint(s.w[pts[0]], e[pts[0]][pts[1]], point)) continue;
            removed |= kRemoves.bits[f];
        } else {
            at = s.w[pts[0]];
        }
        const double distance = dot(at, at);
        if (best.size == 0 || distance < bestDistance) {
            bestDistance = distance;
            best.size = kFeatureSize[f];
            for (int k = 0; k < 3; ++k) best.index[k] = pts[k];
            for (int i = 0; i < 3; ++i) best.point[i] = at[i];
        }
    }
}

void setPoint(Simplex& s, int k, const float* a, const float* b) {
    for (int i = 0; i < 3; ++i) s.w[k][i] = double(a[3 * size_t(s.ia[k]) + i]) - double(b[3 * size_t(s.ib[k]) + i]);
}

int32_t answer(const Simplex& s, const Feature& f, double* v, int32_t* n, int32_t* ia, int32_t* ib) {
    for (int i = 0; i < 3; ++i) v[i] = f.point[i];
    for (int k = 0; k < f.size; ++k) {
        ia[k] = s.ia[f.index[k]];
        ib[k] = s.ib[f.index[k]];
    }
    *n = f.size;
    return f.size;
}

}  // namespace

int32_t closestFeatures(const float* a, int32_t aCount, const float* b, int32_t bCount, double* v, int32_t* n,
                        int32_t* ia, int32_t* ib, ClosestFeaturesStats* stats) {
    if (!v || !n || !ia || !ib) {
        slog("^1findClosestFeatures: refused a query without its result arrays");
        return 0;
    }
    if (!a || !b || aCount <= 0 || bCount <= 0 || *n < 0 || *n > 4) {
        slog("^1findClosestFeatures: refused %d and %d points with a simplex of %d", aCount, bCount, *n);
        return 0;
    }
    Simplex s;
    s.m = *n;
    for (int k = 0; k < s.m; ++k) {
        if (ia[k] < 0 || ia[k] >= aCount || ib[k] < 0 || ib[k] >= bCount) {
            s.m = 0;
            break;
        }
        s.ia[k] = ia[k];
        s.ib[k] = ib[k];
    }
    const bool warm = s.m > 0;
    if (!warm) {
        s.m = 1;
        s.ia[0] = s.ib[0] = 0;
    }
    for (int k = 0; k < s.m; ++k) setPoint(s, k, a, b);

    // A cold query puts the points into columns of doubles during its first
    // support search, for the later ones to read in lanes; a warm start,
    // which usually ends in its first step, does so only in its second.
    // Sets beyond what the columns are kept for are searched one point at
    // a time throughout.
    constexpr size_t kOnStack = 64, kMostInColumns = size_t(1) << 16;
    alignas(16) double onStack[2 * 4 * kOnStack];
    thread_local std::vector<double> large;
    const size_t padA = (size_t(aCount) + 1) & ~size_t(1), padB = (size_t(bCount) + 1) & ~size_t(1);
    const bool inColumns = padA + padB <= 2 * kMostInColumns;
    double* store = onStack;
    if (inColumns && padA + padB > 2 * kOnStack) {
        large.resize(3 * (padA + padB) + (padA > padB ? padA : padB) + 2);
        store = large.data() + (reinterpret_cast<uintptr_t>(large.data()) % 16 ? 1 : 0);
    }
    Columns columnsA{}, columnsB{};
    double* dots = inColumns ? store + 3 * (padA + padB) : nullptr;

    double best = kStartDistance;
    Feature f;
    for (int step = 0; step < kMaxSteps; ++step) {
        if (stats) stats->iterations = step + 1;
        closestOfSimplex(s, f);
        if (f.size == 4) return answer(s, f, v, n, ia, ib);
        const double d = dot(f.point, f.point);
        // The origin on the simplex's boundary (hulls that touch, or share
        // points) ends at the progress test below with a zero vector and the
        // feature's own size: resting contact, not overlap.
        if (d >= best) break;
        best = d;
        // Support points of A along -v and of B along v.
        int32_t iA, iB;
        if (columnsA.count) {
            iA = support<true>(columnsA, f.point, dots);
            iB = support<false>(columnsB, f.point, dots);
        } else if ((step == 0 && warm) || !inColumns) {
            iA = supportOnePoint<true, false>(a, aCount, f.point, nullptr, nullptr, nullptr);
            iB = supportOnePoint<false, false>(b, bCount, f.point, nullptr, nullptr, nullptr);
        } else {
            double* at = store;
            iA = supportOnePoint<true, true>(a, aCount, f.point, at, at + padA, at + 2 * padA);
            columnsA = Columns{at, at + padA, at + 2 * padA, aCount, int32_t(padA / 2)};
            at += 3 * padA;
            iB = supportOnePoint<false, true>(b, bCount, f.point, at, at + padB, at + 2 * padB);
            columnsB = Columns{at, at + padB, at + 2 * padB, bCount, int32_t(padB / 2)};
        }
        double w[3];
        for (int i = 0; i < 3; ++i) w[i] = double(a[3 * size_t(iA) + i]) - double(b[3 * size_t(iB) + i]);
        if (dot(w, f.point) + kProgressMargin >= d) break;
        // Keep the feature's points at the front, then add the support pair.
        for (int k = 0; k < f.size; ++k) {
            const int j = f.index[k];
            if (j == k) continue;
            std::swap(s.ia[j], s.ia[k]);
            std::swap(s.ib[j], s.ib[k]);
            for (int i = 0; i < 3; ++i) std::swap(s.w[j][i], s.w[k][i]);
            f.index[k] = k;
        }
        s.m = f.size + 1;
        s.ia[f.size] = iA;
        s.ib[f.size] = iB;
        for (int i = 0; i < 3; ++i) s.w[f.size][i] = w[i];
    }
    return answer(s, f, v, n, ia, ib);
}

int32_t findClosestFeatures(const float* a, int32_t aCount, const float* b, int32_t bCount, double* v, int32_t* n,
                            int32_t* ia, int32_t* ib) {
    return closestFeatures(a, aCount, b, bCount, v, n, ia, ib, nullptr);
}
