#pragma once
// A box as a shadow caster, for the shadow tests and benchmarks: its
// corners with w = 1 followed by their w = 0 copies, twelve triangles wound
// counter-clockwise seen from outside, their planes, and the eighteen
// edges, each running a to b in triangle0's order.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/render/silhouette.h"

struct BoxCaster {
    float vertices[16][4];
    uint32_t indices[36];
    float planes[12][4];
    std::vector<SilhouetteEdge> edges;

    explicit BoxCaster(const float* box) {
        for (int v = 0; v < 8; ++v) {
            const float p[3] = {box[(v & 1) ? 3 : 0], box[(v & 2) ? 4 : 1], box[(v & 4) ? 5 : 2]};
            for (int k = 0; k < 3; ++k) vertices[v][k] = vertices[v + 8][k] = p[k];
            vertices[v][3] = 1.0f;
            vertices[v + 8][3] = 0.0f;
        }
        // Per face four corners counter-clockwise seen from outside.
        const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        int n = 0;
        for (const auto& f : faces)
            for (int i : {f[0], f[1], f[2], f[0], f[2], f[3]}) indices[n++] = uint32_t(i);
        for (int t = 0; t < 12; ++t) {
            const float* a = vertices[indices[3 * t]];
            const float* b = vertices[indices[3 * t + 1]];
            const float* c = vertices[indices[3 * t + 2]];
            const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            float* q = planes[t];
            q[0] = u[1] * w[2] - u[2] * w[1];
            q[1] = u[2] * w[0] - u[0] * w[2];
            q[2] = u[0] * w[1] - u[1] * w[0];
            q[3] = -(q[0] * a[0] + q[1] * a[1] + q[2] * a[2]);
        }
        // Each directed edge of a triangle meets its reverse in another.
        for (int t = 0; t < 12; ++t)
            for (int i = 0; i < 3; ++i) {
                const int32_t a = int32_t(indices[3 * t + i]), b = int32_t(indices[3 * t + (i + 1) % 3]);
                for (int s = t + 1; s < 12; ++s)
                    for (int j = 0; j < 3; ++j)
                        if (int32_t(indices[3 * s + j]) == b && int32_t(indices[3 * s + (j + 1) % 3]) == a)
                            edges.push_back({a, b, t, s});
            }
    }

    // The record of the box's volume with its vertices in `buffer` (the
    // sixteen of `vertices`, from byte `offset`); `lists` and `counts` are
    // the caller's, one list each.
    RenderShadowParams params(uint32_t buffer, uint32_t offset, const uint32_t** lists, int32_t* counts) const {
        RenderShadowParams p;
        p.nearCap = p.farCap = p.extruded = 1;
        p.vertexBuffer = buffer;
        p.positionOffset = offset;
        p.extrusionDistance = 8;
        p.firstVertex = 0;
        p.endVertex = 8;
        lists[0] = indices;
        counts[0] = 36;
        p.indexListCount = 1;
        p.indexLists = lists;
        p.indexCounts = counts;
        p.primitiveKind = 4;
        p.edgeCount = int32_t(edges.size());
        p.edges = edges.data();
        p.triangleCount = 12;
        p.planes = &planes[0][0];
        return p;
    }
};

// Whether the segment from `from` to `to` passes through the box.
inline bool segmentMeetsBox(const float* from, const float* to, const float* box) {
    float t0 = 0.0f, t1 = 1.0f;
    for (int k = 0; k < 3; ++k) {
        const float d = to[k] - from[k];
        if (d == 0.0f) {
            if (from[k] < box[k] || from[k] > box[k + 3]) return false;
            continue;
        }
        float a = (box[k] - from[k]) / d, b = (box[k + 3] - from[k]) / d;
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    return t0 < t1;
}
