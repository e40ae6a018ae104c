#include "engine/scene/closest_features.h"

#include <utility>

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

// Features in test order: four triangles, six edges, four vertices.
constexpr int kFeaturePoints[14][3] = {{0, 1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2, 3}, {0, 1},
                                       {0, 2},    {0, 3},    {1, 2},    {1, 3},    {2, 3},
                                       {0},       {1},       {2},       {3}};
constexpr int kFeatureSize[14] = {3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1};
constexpr int kTriangleEdges[4][3] = {{4, 5, 7}, {5, 6, 9}, {4, 6, 8}, {7, 8, 9}};
constexpr int kEdgeVertices[6][2] = {{10, 11}, {10, 12}, {10, 13}, {11, 12}, {11, 13}, {12, 13}};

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

bool trianglePoint(const double* p, const double* q, const double* r, double* out) {
    double u[3], w[3], n[3];
    sub(q, p, u);
    sub(r, p, w);
    cross(u, w, n);
    const double nn = dot(n, n);
    if (!(nn > 0.0)) return false;
    const double scale = dot(n, p) / nn;
    for (int i = 0; i < 3; ++i) out[i] = n[i] * scale;
    // Barycentric coordinates in the coordinate plane that drops the largest
    // component of the normal.
    int drop = 0;
    for (int i = 1; i < 3; ++i)
        if ((n[i] < 0 ? -n[i] : n[i]) > (n[drop] < 0 ? -n[drop] : n[drop])) drop = i;
    const int x = drop == 0 ? 1 : 0, y = drop == 2 ? 1 : 2;
    const double px = out[x] - p[x], py = out[y] - p[y];
    const double det = u[x] * w[y] - u[y] * w[x];
    if (det == 0.0) return false;
    const double s = (px * w[y] - py * w[x]) / det;
    const double t = (u[x] * py - u[y] * px) / det;
    return s > 0.0 && t > 0.0 && s + t < 1.0;
}

bool edgePoint(const double* p, const double* q, double* out) {
    double d[3];
    sub(q, p, d);
    const double dd = dot(d, d);
    if (!(dd > 0.0)) return false;
    const double t = -dot(d, p) / dd;
    if (!(t > 0.0 && t < 1.0)) return false;
    for (int i = 0; i < 3; ++i) out[i] = p[i] + t * d[i];
    return true;
}

Feature closestOfSimplex(const Simplex& s) {
    Feature best;
    if (s.m == 4 && insideTetrahedron(s)) {
        best.size = 4;
        return best;
    }
    bool removed[14] = {};
    static constexpr int kCandidates1[] = {10};
    static constexpr int kCandidates2[] = {4, 10, 11};
    static constexpr int kCandidates3[] = {0, 4, 5, 7, 10, 11, 12};
    static constexpr int kCandidates4[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    const int* list = kCandidates1;
    int count = 1;
    if (s.m == 2) list = kCandidates2, count = 3;
    if (s.m == 3) list = kCandidates3, count = 7;
    if (s.m == 4) list = kCandidates4, count = 14;
    double bestDistance = 0.0;
    for (int c = 0; c < count; ++c) {
        const int f = list[c];
        if (removed[f]) continue;
        const int* pts = kFeaturePoints[f];
        double point[3];
        bool valid;
        if (f < 4) {
            valid = trianglePoint(s.w[pts[0]], s.w[pts[1]], s.w[pts[2]], point);
            if (valid)
                for (int k = 0; k < 3; ++k) {
                    const int edge = kTriangleEdges[f][k];
                    removed[edge] = true;
                    removed[kEdgeVertices[edge - 4][0]] = removed[kEdgeVertices[edge - 4][1]] = true;
                }
        } else if (f < 10) {
            valid = edgePoint(s.w[pts[0]], s.w[pts[1]], point);
            if (valid) removed[kEdgeVertices[f - 4][0]] = removed[kEdgeVertices[f - 4][1]] = true;
        } else {
            valid = true;
            for (int i = 0; i < 3; ++i) point[i] = s.w[pts[0]][i];
        }
        if (!valid) continue;
        const double distance = dot(point, point);
        if (best.size == 0 || distance < bestDistance) {
            bestDistance = distance;
            best.size = kFeatureSize[f];
            for (int k = 0; k < best.size; ++k) best.index[k] = pts[k];
            for (int i = 0; i < 3; ++i) best.point[i] = point[i];
        }
    }
    return best;
}

void setPoint(Simplex& s, int k, const float* a, const float* b) {
    for (int i = 0; i < 3; ++i) s.w[k][i] = double(a[3 * s.ia[k] + i]) - double(b[3 * s.ib[k] + i]);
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
    if (s.m == 0) {
        s.m = 1;
        s.ia[0] = s.ib[0] = 0;
    }
    for (int k = 0; k < s.m; ++k) setPoint(s, k, a, b);

    double best = kStartDistance;
    Feature f;
    for (int step = 0; step < kMaxSteps; ++step) {
        if (stats) stats->iterations = step + 1;
        f = closestOfSimplex(s);
        if (f.size == 4) return answer(s, f, v, n, ia, ib);
        const double d = dot(f.point, f.point);
        // The origin on the simplex's boundary (hulls that touch, or share
        // points) ends at the progress test below with a zero vector and the
        // feature's own size: resting contact, not overlap.
        if (d >= best) break;
        best = d;
        // Support points of A along -v and of B along v.
        int32_t iA = 0, iB = 0;
        double lowA = 0.0, highB = 0.0;
        for (int32_t i = 0; i < aCount; ++i) {
            const double p = f.point[0] * a[3 * i] + f.point[1] * a[3 * i + 1] + f.point[2] * a[3 * i + 2];
            if (i == 0 || p < lowA) lowA = p, iA = i;
        }
        for (int32_t i = 0; i < bCount; ++i) {
            const double p = f.point[0] * b[3 * i] + f.point[1] * b[3 * i + 1] + f.point[2] * b[3 * i + 2];
            if (i == 0 || p > highB) highB = p, iB = i;
        }
        double w[3];
        for (int i = 0; i < 3; ++i) w[i] = double(a[3 * iA + i]) - double(b[3 * iB + i]);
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
