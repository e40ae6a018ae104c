// The render view: projection, box and polygon rectangles, edge planes,
// point culling and light scissor rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/render/tests/recording_gl.h"
#include "engine/scene/light_data.h"
#include "engine/scene/render_view.h"
#include "engine/render/scene_params.h"

namespace {

// A camera at `eye` looking along world +z, 640 x 480 window units at a
// view distance of 320, near 4.
struct TestCamera {
    // A null eye puts the camera at the origin. The array holds the forward matrix, nine rotation
    // values and then the position, followed by its reverse, which without rotation is the same
    // with the position negated. camera.transforms points into this object, so camera can be used
    // only while its TestCamera lives; passing TestCamera().camera works because the temporary
    // lasts until the statement with the setCamera call ends.
    explicit TestCamera(float viewDistance = 320.0f, const float* eye = nullptr) {
        const float e[3] = {eye ? eye[0] : 0.0f, eye ? eye[1] : 0.0f, eye ? eye[2] : 0.0f};
        const float t[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, e[0], e[1], e[2], 1, 0, 0, 0, 1, 0, 0, 0, 1, -e[0], -e[1], -e[2]};
        std::memcpy(transforms, t, sizeof t);
        camera.kind = 0;
        camera.left = -320;
        camera.right = 320;
        camera.top = -240;
        camera.bottom = 240;
        camera.nearClip = 4;
        camera.farClip = 1000;
        camera.viewDistance = viewDistance;
        camera.transforms = transforms;
        std::memset(camera.cullPlanes, 0, sizeof camera.cullPlanes);
        camera.cullPlanes[4][2] = -1;  // the near side: z < 4 is out
        camera.cullPlanes[4][3] = 4;
    }
    float transforms[24];
    EngineCamera camera;
};

// Starts each test from the default camera at the origin with no scene flags set. The flags live
// in one shared instance and must be cleared before setCamera, because under kVisLock that call
// would leave the culling copy at an earlier camera.
class RenderView : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = SceneParams::instance().flags;
        SceneParams::instance().flags = 0;
        renderView.setCamera(TestCamera().camera);
    }
    void TearDown() override { SceneParams::instance().flags = saved_; }
    uint32_t saved_ = 0;
};

// Plane equation at a point: positive is outside, negative inside, zero on the plane. The checks
// below all read planes this way.
float side(const float* p, float x, float y, float z) { return p[0] * x + p[1] * y + p[2] * z + p[3]; }

TEST_F(RenderView, ProjectionElements) {
    // m points into renderView, so it reads the new matrix after each setCamera. Element 0 is 2 *
    // 320 / 640 = 1, element 5 is -2 * 320 / 480 = -1.333, negative because window y runs from
    // -240 at the top to 240 at the bottom, and element 14 is -2 * near = -8. The far distance of
    // 1000 enters none of them.
    const float* m = renderView.projection;
    EXPECT_FLOAT_EQ(m[0], 1.0f);
    EXPECT_NEAR(m[5], -1.3333333f, 1e-6);
    EXPECT_EQ(m[8], 0.0f);
    EXPECT_EQ(m[9], 0.0f);
    EXPECT_EQ(m[10], 1.0f);
    EXPECT_EQ(m[11], 1.0f);
    EXPECT_EQ(m[14], -8.0f);
    for (int i : {1, 2, 3, 4, 6, 7, 12, 13, 15}) EXPECT_EQ(m[i], 0.0f) << i;

    // An off-centre window moves elements 8 and 9.
    TestCamera shifted;
    // With left 0 and right 320, element 8 becomes -(0 + 320) / 320 = -1; with top 0 and bottom
    // 240, element 9 becomes 240 / 240 = 1.
    shifted.camera.left = 0;
    shifted.camera.top = 0;
    renderView.setCamera(shifted.camera);
    EXPECT_FLOAT_EQ(m[8], -1.0f);
    EXPECT_FLOAT_EQ(m[9], 1.0f);

    renderView.setCamera(TestCamera(0.0f).camera);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(m[i])) << "view distance 0, element " << i;
}

TEST_F(RenderView, CullingCopyAndItsPlanes) {
    const r_View& v = renderView;
    for (const auto& p : v.sidePlanes) EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0f, 1e-6);
    // Inside the view every side plane is negative; beyond the right edge not.
    EXPECT_LT(side(v.sidePlanes[1], 99, 0, 100), 0.0f);
    // At depth 100 the right edge lies at 320 * 100 / 320 = 100 and the top edge at -240 * 100 /
    // 320 = -75, so x = 101 and y = -76 are each one unit outside.
    EXPECT_GT(side(v.sidePlanes[1], 101, 0, 100), 0.0f);
    EXPECT_GT(side(v.sidePlanes[3], 0, -76, 100), 0.0f) << "the top edge is at y = -240 at the view distance";
    EXPECT_EQ(side(v.nearPlane, 0, 0, 4), 0.0f);
    EXPECT_GT(side(v.farPlane, 0, 0, 1001), 0.0f);

    // The flag is set only after SetUp has placed both copies at the origin, so the next setCamera
    // shows which of them still moves.
    SceneParams::instance().flags = SceneParams::kVisLock;
    const float eye[3] = {50, 0, 0};
    renderView.setCamera(TestCamera(320.0f, eye).camera);
    EXPECT_EQ(v.forward[9], 50.0f) << "the picture follows the camera";
    EXPECT_EQ(v.cullForward[9], 0.0f) << "culling stays frozen under r_vislock";
}

TEST_F(RenderView, BoxRectangles) {
    struct Case {
        // Boxes are the minimum corner, then the maximum. A coordinate lands at x * 320 / depth:
        // 10 at depth 100 gives 32, and 10 cut at the near plane gives 10 * 320 / 4 = 800. In the
        // rounding case 0.5 gives 1.6, floored to 1, and 10.2 gives 32.64, raised to 33.
        float box[6];
        ScreenRect expected;
    } cases[] = {
        {{-10, -10, 100, 10, 10, 110}, {-32, -32, 32, 32}},
        {{0.5f, 0.5f, 100, 10.2f, 10.2f, 100}, {1, 1, 33, 33}},        // floor and ceil
        {{-10, -10, -10, 10, 10, -5}, {0, 0, 0, 0}},                    // behind the eye
        {{-10, -10, 0, 10, 10, 4}, {0, 0, 0, 0}},                       // ends on the near plane
        // Straddling the near plane: the edges' crossings at near, not the
        // corners behind.
        {{-10, -10, -10, 10, 10, 10}, {-800, -800, 800, 800}},
        {{0, 0, -10, 10, 10, 10}, {0, 0, 800, 800}},
        // Barely in front: held to the rectangle's range.
        {{-1e6f, -1e6f, 0, 1e6f, 1e6f, 4.0001f}, {-32767, -32767, 32767, 32767}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renderView.boxRect(c.box), c.expected) << c.box[0] << " " << c.box[2] << " " << c.box[5];

    // The box is in world space: from z = 90 its front face is only 10 deep, so 10 * 320 / 10 =
    // 320.
    const float eye[3] = {0, 0, 90};
    renderView.setCamera(TestCamera(320.0f, eye).camera);
    const float box[6] = {-10, -10, 100, 10, 10, 110};
    EXPECT_EQ(renderView.boxRect(box), (ScreenRect{-320, -320, 320, 320}));

    renderView.setCamera(TestCamera(0.0f).camera);
    EXPECT_EQ(renderView.boxRect(box), (ScreenRect{0, 0, 0, 0})) << "view distance 0";
}

TEST_F(RenderView, PolygonRectangles) {
    const float square[] = {-10, -10, 100, 10, -10, 100, 10, 10, 100, -10, 10, 100};
    EXPECT_EQ(renderView.polygonRect(square, 4, false, nullptr), (ScreenRect{-32, -32, 32, 32}));
    EXPECT_EQ(renderView.polygonRect(square, 0, false, nullptr), (ScreenRect{0, 0, 0, 0}));
    // A triangle through the near plane is cut at it; with nearTiny at
    // 0.000001, where even a small x lands far off screen.
    const float through[] = {0, 0, 8, 10, 0, 8, 10, 0, -8};
    // The edge going straight back from (10, 0, 8) meets the near plane at x = 10, which gives
    // 800; the other cut edge meets it at x = 2.5, which gives 200.
    EXPECT_EQ(renderView.polygonRect(through, 3, false, nullptr), (ScreenRect{0, 0, 800, 0}));
    const ScreenRect tiny = renderView.polygonRect(through, 3, true, nullptr);
    EXPECT_EQ(tiny.x1, 32767);
    EXPECT_EQ(tiny.x0, 0);
    // Scaling 3e38 by the view distance overflows a float, yet the result must still be held to
    // the rectangle's range with the right signs.
    const float huge[] = {3e38f, 3e38f, 0.000001f, -3e38f, 0, 0.000001f};
    EXPECT_EQ(renderView.polygonRect(huge, 2, true, nullptr), (ScreenRect{-32767, 0, 32767, 32767}));
    // A transform of its own: moved 50 along x in camera space.
    const float moved[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 50, 0, 0};
    // The square's x range becomes 40 to 60, and 40 * 3.2 = 128, 60 * 3.2 = 192.
    EXPECT_EQ(renderView.polygonRect(square, 4, false, moved), (ScreenRect{128, -32, 192, 32}));
}

TEST_F(RenderView, RectanglePlanesAndPointCulling) {
    const float eye[3] = {5, 0, 0};
    renderView.setCamera(TestCamera(320.0f, eye).camera);
    float planes[16];
    // The planes come out in the order low x, high x, high y, low y. At depth 100 the rectangle's
    // 32 units span 10, so around the eye it covers x from -5 to 15 and y from -10 to 10; each
    // outside point below is one unit past one edge.
    renderView.rectPlanes(-32, 32, 32, -32, planes);
    // The pyramid through the eye at x = 5 and the rectangle at 100 deep.
    struct Point {
        float x, y, z;
        int outside;  // plane, -1 inside all
    } points[] = {{5, 0, 100, -1}, {-6, 0, 100, 0}, {16, 0, 100, 1}, {5, 11, 100, 2}, {5, -11, 100, 3}};
    for (const Point& p : points)
        for (int i = 0; i < 4; ++i) {
            const float s = side(planes + 4 * i, p.x, p.y, p.z);
            EXPECT_EQ(s > 0, i == p.outside) << p.x << "," << p.y << " plane " << i << " " << s;
        }

    const float pts[] = {0, 0, 10, 0, 0, 20};
    const float plane[] = {0, 0, 1, -10};  // z > 10 is out
    // A set is outside when a single plane has no point strictly inside it; a point exactly on the
    // plane does not save the set. With no planes nothing can reject it, and with no points the
    // first plane does.
    EXPECT_TRUE(pointsOutsidePlanes(pts, 2, plane, 1)) << "one point on the plane, one beyond";
    const float lower[] = {0, 0, 1, -15};
    EXPECT_FALSE(pointsOutsidePlanes(pts, 2, lower, 1));
    EXPECT_FALSE(pointsOutsidePlanes(pts, 2, plane, 0));
    EXPECT_TRUE(pointsOutsidePlanes(pts, 0, plane, 1));
    const float two[] = {0, 0, 1, -15, 1, 0, 0, 1};  // the second: x > -1 is out
    // The first plane keeps the point at z = 10, so the answer has to come from the second, which
    // both points fail.
    EXPECT_TRUE(pointsOutsidePlanes(pts, 2, two, 2));

    // Without planes of its own: the camera's fifth culling plane.
    const float behind[] = {0, 0, 1, 0, 0, 3};
    // That plane rejects z below 4, so depths 1 and 3 are out while 10 and 20 are in. Planes
    // passed by the caller are used instead of it.
    EXPECT_TRUE(renderView.pointsOutside(behind, 2, nullptr));
    EXPECT_FALSE(renderView.pointsOutside(pts, 2, nullptr));
    EXPECT_TRUE(renderView.pointsOutside(pts, 2, two));
}

// Global because captureMatrix goes into a plain function pointer and cannot carry state.
std::vector<float> gMatrix;
void captureMatrix(const GLfloat* m) { gMatrix.assign(m, m + 16); }

TEST_F(RenderView, LoadProjectionThroughTheTable) {
    RecordingGL gl;
    // Takes the slot over from the recorder, so glMultMatrixf is missing from the recorded names
    // and its matrix lands in gMatrix.
    vgl->glMultMatrixf = captureMatrix;
    const float eye[3] = {1, 2, 3};
    renderView.setCamera(TestCamera(320.0f, eye).camera);
    const float object[12] = {0, -1, 0, 1, 0, 0, 0, 0, 1, 10, 20, 30};

    renderView.loadProjection(true, object);
    EXPECT_EQ(RecordingGL::joined(), "glMatrixMode glLoadMatrixf");
    // The camera's reverse (a shift by -eye) after the object's transform.
    const std::vector<float> expected = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 9, 18, 27, 1};
    // The object's rotation rows become the columns of the GL matrix, and the translation is (10,
    // 20, 30) - (1, 2, 3) = (9, 18, 27).
    EXPECT_EQ(gMatrix, expected);

    // Emptied first, so that a matrix left from the previous call cannot hide or fake a
    // multiplication.
    gMatrix.clear();
    renderView.loadProjection(false, nullptr);
    EXPECT_TRUE(gMatrix.empty()) << "camera space needs the projection alone";
    renderView.loadProjection(false, object);
    const std::vector<float> alone = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    EXPECT_EQ(gMatrix, alone);
}

class LightScissor : public RenderView {
protected:
    // A light of radius 10 at depth 100 in a region box far larger than the view, so by default
    // the box limits nothing and the sphere or the window decides.
    void SetUp() override {
        RenderView::SetUp();
        light.forward[11] = 100.0f;
        light.radius = 10.0f;
        data.light = &light;
        const float big[6] = {-1000, -1000, -1000, 1000, 1000, 1000};
        std::memcpy(data.regionBox, big, sizeof big);
    }
    Light light;
    r_LightData data;
};

TEST_F(LightScissor, Cases) {
    const float small[6] = {-10, -10, 100, 10, 10, 110};
    const float behind[6] = {-10, -10, -10, 10, 10, -5};
    const float thin[6] = {0, -10, 100, 0, 10, 110};
    // The sphere's outline is 320 * 10 / sqrt(100 * 100 - 10 * 10) = 32.2, rounded outward to 33,
    // a little wider than the 32 of a flat disc. A cone angle of 0 means a point light, and only
    // that uses the sphere.
    struct Case {
        const char* what;
        const float* box;  // null: the big region
        float cone, lightZ;
        uint32_t flags;
        const ScreenRect* limit;
        ScreenRect expected;
    };
    const ScreenRect limit{-100, -50, 20, 200};
    const ScreenRect noRooms = kEmptyRect;
    const Case cases[] = {
        {"the sphere tightens a point light", nullptr, 0, 100, 0, nullptr, {-33, -33, 33, 33}},
        {"a spot light keeps the window", nullptr, 0.5f, 100, 0, nullptr, {-320, -240, 320, 240}},
        {"a sphere reaching behind the eye", nullptr, 0, 10, 0, nullptr, {-320, -240, 320, 240}},
        {"r_scissor=0", nullptr, 0, 100, SceneParams::kNoScissor, nullptr, {-320, -240, 320, 240}},
        {"the rooms' limit", nullptr, 0.5f, 100, 0, &limit, {-100, -50, 20, 200}},
        {"an empty union of rooms is no limit", nullptr, 0.5f, 100, 0, &noRooms, {-320, -240, 320, 240}},
        {"a box of its own", small, 0.5f, 100, 0, nullptr, {-32, -32, 32, 32}},
        {"a box behind the eye", behind, 0, 100, 0, nullptr, kEmptyRect},
        {"zero width", thin, 0.5f, 100, 0, nullptr, kEmptyRect},
    };
    for (const Case& c : cases) {
        SceneParams::instance().flags = c.flags;
        if (c.box) std::memcpy(data.regionBox, c.box, sizeof data.regionBox);
        light.coneAngle = c.cone;
        light.forward[11] = c.lightZ;
        // Zeroed so that a sum above 0 proves this pass wrote the planes, even where the rectangle
        // is empty.
        std::memset(data.scissorPlanes, 0, sizeof data.scissorPlanes);
        data.computeScissor(c.limit);
        EXPECT_EQ(data.scissorRect, c.expected) << c.what;
        float sum = 0;
        for (float p : data.scissorPlanes) sum += std::fabs(p);
        EXPECT_GT(sum, 0.0f) << c.what << ": the planes are computed";
        // Brings back the big region box, which a null box in the table stands for, and the
        // default light.
        SetUp();
    }
}

TEST_F(LightScissor, VisLockKeepsThePreviousFrame) {
    data.computeScissor(nullptr);
    const ScreenRect before = data.scissorRect;
    SceneParams::instance().flags = SceneParams::kVisLock;
    // At depth 500 the sphere's outline would shrink from 33 to 7, so an unchanged rectangle shows
    // that nothing was recomputed.
    light.forward[11] = 500.0f;
    data.computeScissor(nullptr);
    EXPECT_EQ(data.scissorRect, before);
}

}  // namespace
