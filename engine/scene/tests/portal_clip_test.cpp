#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/scene/portal_traversal.h"

namespace {

// A star of `points` tips in the plane z = 0: not convex, so one cut can
// leave more vertices than it had plus the number of planes.
std::vector<float> star(int points) {
    std::vector<float> out;
    for (int i = 0; i < 2 * points; ++i) {
        const double a = std::numbers::pi * i / points;
        const double r = i % 2 ? 0.3 : 1.0;
        out.insert(out.end(), {float(r * std::cos(a)), float(r * std::sin(a)), 0.0f});
    }
    return out;
}

TEST(PortalClip, NonConvexPolygonsGrowWithinTheirCap) {
    const std::vector<float> original = star(8);
    // Keeps x <= 0.5: the cut crosses many spikes.
    const float plane[4] = {1, 0, 0, -0.5f};
    std::vector<float> poly = original, scratch;
    ASSERT_TRUE(clipPolygon(poly, scratch, plane, 1, 256));
    const size_t n = poly.size() / 3;
    EXPECT_GT(n, original.size() / 3 + 1) << "the cut added more than one vertex";
    for (size_t i = 0; i < n; ++i) EXPECT_LE(poly[3 * i], 0.5f + 1e-6f);

    // The same cut with a cap below what it needs is refused, not written
    // past the cap.
    poly = original;
    EXPECT_FALSE(clipPolygon(poly, scratch, plane, 1, int32_t(original.size() / 3)));
}

TEST(PortalClip, TouchingAndInsideCases) {
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    struct Case {
        const char* what;
        float plane[4];
        bool kept;
        size_t vertices;
    } cases[] = {
        {"wholly inside", {1, 0, 0, -2}, true, 4},
        {"touching along an edge from outside", {1, 0, 0, 0}, false, 0},
        {"touching at a corner from outside", {1, 1, 0, 0}, false, 0},
        {"inside, touching along an edge", {-1, 0, 0, 0}, true, 4},
        {"cut through the middle", {1, 0, 0, -0.5f}, true, 4},
        {"cut across a corner", {1, 1, 0, -0.5f}, true, 3},
        {"wholly outside", {0, 1, 0, 2}, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<float> poly = square, scratch;
        EXPECT_EQ(clipPolygon(poly, scratch, c.plane, 1, 64), c.kept) << c.what;
        if (c.kept) {
            EXPECT_EQ(poly.size() / 3, c.vertices) << c.what;
        }
    }
}

TEST(PortalClip, EdgePlanesFromTheEye) {
    const float square[12] = {-1, -1, 5, 1, -1, 5, 1, 1, 5, -1, 1, 5};
    const float eye[3] = {0, 0, 0};
    std::vector<float> planes;
    edgePlanes(square, 4, eye, planes);
    ASSERT_EQ(planes.size(), 16u);
    // The point straight ahead is inside every plane, one off to the side is not.
    const float ahead[3] = {0, 0, 10}, aside[3] = {5, 0, 5};
    bool aheadInside = true, asideInside = true;
    for (size_t i = 0; i < planes.size(); i += 4) {
        aheadInside &= planes[i] * ahead[0] + planes[i + 1] * ahead[1] + planes[i + 2] * ahead[2] + planes[i + 3] <= 0;
        asideInside &= planes[i] * aside[0] + planes[i + 1] * aside[1] + planes[i + 2] * aside[2] + planes[i + 3] <= 0;
    }
    EXPECT_TRUE(aheadInside);
    EXPECT_FALSE(asideInside);
    // An eye on an edge's line gives that edge no plane.
    const float onEdge[3] = {-1, -1, 0};
    const float line[9] = {-1, -1, 5, 1, -1, 5, -1, -1, 7};
    planes.clear();
    edgePlanes(line, 3, onEdge, planes);
    EXPECT_LT(planes.size(), 12u);
}

}  // namespace
