// Shadow-region planes of boxes, exit faces, light clip planes and indexed
// drawing counts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/render/shadow_region.h"
#include "engine/render/tests/recording_gl.h"

namespace {

float side(const float* p, const float* x) { return p[0] * x[0] + p[1] * x[1] + p[2] * x[2] + p[3]; }

struct Region {
    float planes[18 * 4];
    float points[13 * 3];
    int32_t planeCount = -1, silhouetteCount = -1, pointCount = -1;
    Region(const float* box, const float* light) {
        computeBoxShadowPlanes(planes, &planeCount, points, &silhouetteCount, &pointCount, box, light);
    }
    // Every plane passes through the light or bounds a lit face: the light
    // is never inside one of them, a point in the shadow inside all.
    bool inside(const float* x) const {
        for (int i = 0; i < planeCount; ++i)
            if (side(planes + 4 * i, x) > 1e-5f) return false;
        return true;
    }
};

TEST(ShadowRegion, PlaneCountsByLightPlace) {
    const float cube[6] = {0, 0, 0, 1, 1, 1};
    const float flat[6] = {0, 0, 0, 1, 1, 0.05f};
    struct Case {
        const char* what;
        const float* box;
        float light[3];
        int planes, silhouette, points;
    } cases[] = {
        {"beyond +x only", cube, {5, 0.5f, 0.5f}, 5, 4, 4},
        {"beyond -y only", cube, {0.5f, -5, 0.5f}, 5, 4, 4},
        {"beyond an edge", cube, {5, 5, 0.5f}, 2 + 6, 6, 6},
        {"beyond a corner", cube, {5, 5, 5}, 3 + 6, 6, 7},
        {"beyond the min corner", cube, {-5, -5, -5}, 3 + 6, 6, 7},
        {"a flat box lit from above", flat, {0.5f, 0.5f, 5}, 5, 4, 4},
        {"a flat box never gets side faces", flat, {5, 0.5f, 5}, 5, 4, 4},
    };
    for (const Case& c : cases) {
        Region r(c.box, c.light);
        EXPECT_EQ(r.planeCount, c.planes) << c.what;
        EXPECT_EQ(r.silhouetteCount, c.silhouette) << c.what;
        EXPECT_EQ(r.pointCount, c.points) << c.what;
        // The shadow: the box's centre pushed away from the light.
        const float centre[3] = {(c.box[0] + c.box[3]) / 2, (c.box[1] + c.box[4]) / 2, (c.box[2] + c.box[5]) / 2};
        float far[3];
        for (int k = 0; k < 3; ++k) far[k] = centre[k] + 3.0f * (centre[k] - c.light[k]);
        EXPECT_TRUE(r.inside(far)) << c.what << ": the shadow behind the box";
        for (int i = 0; i < r.planeCount; ++i)
            EXPECT_GE(side(r.planes + 4 * i, c.light), -1e-5f) << c.what << " plane " << i;
    }

    // The +x face: its plane first, the silhouette corners on that face.
    Region r(cube, cases[0].light);
    EXPECT_EQ(std::vector<float>(r.planes, r.planes + 4), (std::vector<float>{1, 0, 0, -1}));
    for (int i = 0; i < r.pointCount; ++i) EXPECT_EQ(r.points[3 * i], 1.0f) << i;
    const float beside[3] = {-3, 3, 0.5f};
    EXPECT_FALSE(r.inside(beside));

    // Three lit faces: the shared corner, nearest the light, comes last.
    Region corner(cube, cases[3].light);
    EXPECT_EQ(std::vector<float>(corner.points + 18, corner.points + 21), (std::vector<float>{1, 1, 1}));
    // Beyond each of the eight corners: that corner, whatever its number.
    for (int i = 0; i < 8; ++i) {
        const float light[3] = {(i & 4) ? 5.0f : -5.0f, (i & 2) ? 5.0f : -5.0f, (i & 1) ? 5.0f : -5.0f};
        Region at(cube, light);
        ASSERT_EQ(at.pointCount, 7) << "corner " << i;
        const std::vector<float> expected = {(i & 4) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f, (i & 1) ? 1.0f : 0.0f};
        EXPECT_EQ(std::vector<float>(at.points + 18, at.points + 21), expected) << "corner " << i;
    }
}

TEST(ShadowRegion, NoLitFaceLeavesThePointCount) {
    const float cube[6] = {0, 0, 0, 1, 1, 1};
    const float inside[3] = {0.5f, 0.5f, 0.5f};
    float planes[72], points[39];
    int32_t planeCount = -1, silhouette = -1, pointCount = 77;
    computeBoxShadowPlanes(planes, &planeCount, points, &silhouette, &pointCount, cube, inside);
    EXPECT_EQ(planeCount, 0);
    EXPECT_EQ(silhouette, 0);
    EXPECT_EQ(pointCount, 77);
}

TEST(ShadowRegion, ExitFaces) {
    const float box[6] = {0, 0, 0, 2, 2, 2};
    struct Case {
        float start[3], end[3];
        int face;
        float t;
    } cases[] = {
        {{1, 1, 1}, {1, 1, 1}, -1, 3.37e38f}, {{1, 1, 1}, {3, 1, 1}, 0, 0.5f},  {{1, 1, 1}, {-1, 1, 1}, 1, 0.5f},
        {{1, 1, 1}, {1, 5, 1}, 2, 0.25f},     {{1, 1, 1}, {1, -3, 1}, 3, 0.25f}, {{1, 1, 1}, {1, 1, 9}, 4, 0.125f},
        {{1, 1, 1}, {1, 1, -1}, 5, 0.5f},     {{1, 1, 1}, {3, 9, 1}, 2, 0.125f},  // the nearer slab wins
    };
    for (const Case& c : cases) {
        float t = 0;
        EXPECT_EQ(boxExitFace(box, c.start, c.end, &t), c.face);
        EXPECT_FLOAT_EQ(t, c.t);
    }
    const float s[3] = {1, 1, 1};
    EXPECT_EQ(boxExitFace(box, s, s, nullptr), -1);
}

TEST(ShadowRegion, LightClipPlanes) {
    const float a[6] = {0, 0, 0, 10, 10, 10};
    const float b[6] = {2, 2, 2, 4, 4, 4};
    const float none[16] = {};  // planes along which nothing lies beyond anything
    float out[4];

    const float near[3] = {3, 3, 4.5f};  // within 1 of b on every axis
    EXPECT_EQ(chooseLightClipPlane(out, a, near, b, none), 0);

    // From beside b along x: the face of a where the line leaves it.
    const float side[3] = {20, 3, 3};
    EXPECT_EQ(chooseLightClipPlane(out, a, side, b, none), 1);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{-1, 0, 0, -1}));
    const float below[3] = {3, 3, -20};
    EXPECT_EQ(chooseLightClipPlane(out, a, below, b, none), 1);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 0, 1, -11}));

    // A plane along which all of b lies beyond the light replaces the face,
    // moved to b's far corner and out by 0.1; the last such plane wins.
    const float planes[16] = {0, 0, -1, -1000, 1, 0, 0, 0, 0, 0, -1, -1000, 0, 1, 0, -1};
    const float origin[3] = {0, 0, 0};
    EXPECT_EQ(chooseLightClipPlane(out, a, origin, b, planes), 2);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    EXPECT_FLOAT_EQ(out[3], -1.0f - 3.0f - 0.1f);
    const float one[16] = {1, 0, 0, 0, 0, 0, -1, -1000, 0, 0, -1, -1000, 0, 0, -1, -1000};
    EXPECT_EQ(chooseLightClipPlane(out, a, origin, b, one), 2);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 0, 0, -4.1f}));
}

TEST(ShadowRegion, IndexedDrawingCounts) {
    RecordingGL gl;
    const uint32_t indices[10] = {};
    struct Case {
        GLenum mode;
        int32_t count, drawn;
        bool calls;
    } cases[] = {{GL_TRIANGLES, 10, 3, true},  {GL_TRIANGLE_STRIP, 10, 8, true}, {GL_TRIANGLES, 2, 0, true},
                 {GL_TRIANGLE_STRIP, 2, 0, true}, {GL_TRIANGLES, 0, 0, false},  {GL_TRIANGLE_STRIP, -4, 0, false}};
    for (const Case& c : cases) {
        RecordingGL::calls().clear();
        EXPECT_EQ(drawElementsU32(c.mode, indices, c.count), c.drawn) << c.mode << " " << c.count;
        EXPECT_EQ(RecordingGL::joined(), c.calls ? "glDrawElements" : "");
    }

    const int32_t counts[3] = {10, 6, 4};
    const uint32_t* lists[3] = {indices, indices, indices};
    RecordingGL::calls().clear();
    EXPECT_EQ(drawElementsListsU32(GL_TRIANGLES, counts, lists, 3), 3 + 2 + 1);
    EXPECT_EQ(RecordingGL::joined(), "glDrawElements glDrawElements glDrawElements");
    RecordingGL::calls().clear();
    EXPECT_EQ(drawElementsListsU32(GL_TRIANGLE_STRIP, counts, lists, 3), 8 + 4 + 2);

    RecordingGL multi("GL_ARB_multitexture GL_EXT_multi_draw_arrays");
    EXPECT_EQ(drawElementsListsU32(GL_TRIANGLE_STRIP, counts, lists, 3), 8 + 4 + 2);
    EXPECT_EQ(RecordingGL::joined(), "glMultiDrawElementsEXT");
}

}  // namespace
