#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tvx/models/camera_view.h"

namespace {

void expectPlane(const plane3& p, float a, float b, float c, float d, float tol = 1e-5f) {
    EXPECT_NEAR(p.a, a, tol);
    EXPECT_NEAR(p.b, b, tol);
    EXPECT_NEAR(p.c, c, tol);
    EXPECT_NEAR(p.d, d, tol * std::max(1.0f, std::fabs(d)));
}

float side(const plane3& p, const vec3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

TEST(Projection, ANewPerspectiveProjectionOnItsOwn) {
    PerspectiveProjection p;
    EXPECT_EQ(p.left(), -1.0f);
    EXPECT_EQ(p.right(), 1.0f);
    EXPECT_EQ(p.bottom(), 1.0f);
    EXPECT_EQ(p.top(), -1.0f);
    p.updateWorld();
    expectPlane(p.planes()[Projection::kImage], 0, 0, 1, -200);
    expectPlane(p.planes()[Projection::kNear], 0, 0, -1, 4);
    expectPlane(p.planes()[Projection::kFar], 0, 0, 1, -16384);
    // The image point at the left bound lies on the left plane; points
    // inside the bounds are inside every side plane.
    EXPECT_NEAR(side(p.planes()[Projection::kLeft], vec3{-1, 0.3f, 200}), 0, 1e-4f);
    EXPECT_NEAR(side(p.planes()[Projection::kRight], vec3{1, -0.3f, 200}), 0, 1e-4f);
    EXPECT_NEAR(side(p.planes()[Projection::kBottom], vec3{0.5f, 1, 200}), 0, 1e-4f);
    EXPECT_NEAR(side(p.planes()[Projection::kTop], vec3{0.5f, -1, 200}), 0, 1e-4f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(side(p.planes()[i], vec3{0.5f, 0.5f, 200}), 0) << i;
        EXPECT_GT(side(p.planes()[i], vec3{0, 0, -5}), -1e-6f) << i;  // behind the camera is outside or on
    }
    EXPECT_GT(side(p.planes()[Projection::kLeft], vec3{-3, 0, 200}), 0);
    EXPECT_STREQ(p.getTypeName(), "Perspective");
}

TEST(Projection, ProjectAndUnproject) {
    PerspectiveProjection p;
    p.setViewDistance(100);
    vec3 v{10, -20, 50};
    ASSERT_TRUE(p.project(v));
    EXPECT_EQ(v, (vec3{20, -40, 50}));
    ASSERT_TRUE(p.unproject(v));
    EXPECT_EQ(v, (vec3{10, -20, 50}));
    // No division where it has no value: the point stays.
    vec3 flat{3, 4, 0};
    EXPECT_FALSE(p.project(flat));
    EXPECT_EQ(flat, (vec3{3, 4, 0}));
    p.setViewDistance(0);
    EXPECT_FALSE(p.unproject(flat));
    EXPECT_EQ(flat, (vec3{3, 4, 0}));

    PerspectiveProjection q;
    q.setViewDistance(10);
    q.setPosition(vec3{0, 0, 5});
    vec3 view;
    q.worldToView(vec3{1, 2, 15}, view);
    EXPECT_EQ(view, (vec3{1, 2, 10}));
    vec3 world;
    q.viewToWorld(view, world);
    EXPECT_EQ(world, (vec3{1, 2, 15}));

    ParallelProjection par;
    vec3 same{3, 4, 5};
    EXPECT_TRUE(par.project(same));
    EXPECT_EQ(same, (vec3{3, 4, 5}));
}

TEST(Projection, ParallelPlanesAndFacing) {
    ParallelProjection p;
    p.setLeft(-320);
    p.setRight(320);
    p.setTop(-240);
    p.setBottom(240);
    p.updateWorld();
    expectPlane(p.planes()[Projection::kLeft], -1, 0, 0, -320);
    expectPlane(p.planes()[Projection::kRight], 1, 0, 0, -320);
    expectPlane(p.planes()[Projection::kBottom], 0, 1, 0, -240);
    expectPlane(p.planes()[Projection::kTop], 0, -1, 0, -240);
    EXPECT_TRUE(p.isPlaneFacing(plane3{1, 0, 0, 0}, vec3{0, 0, 0}));
    EXPECT_FALSE(p.isPlaneFacing(plane3{0, 0, 1, 0}, vec3{0, 0, 0}));

    PerspectiveProjection q;
    EXPECT_TRUE(q.isPlaneFacing(plane3{0, 0, 1, 0}, vec3{0, 0, -0.0005f}));
    EXPECT_FALSE(q.isPlaneFacing(plane3{0, 0, 1, 0}, vec3{0, 0, -0.01f}));
}

TEST(Projection, GetPlanesWritesOnlyTheCount) {
    PerspectiveProjection p;
    plane3 out[6];
    for (plane3& o : out) o = plane3{9, 9, 9, 9};
    p.getPlanes(out, 3, -2, 2, 2, -2);
    EXPECT_NEAR(side(out[0], vec3{-2, 0, 200}), 0, 1e-4f);
    EXPECT_NEAR(side(out[2], vec3{0, 2, 200}), 0, 1e-4f);
    EXPECT_EQ(out[3].a, 9.0f);
    p.getPlanes(out, 6, -2, 2, 2, -2);
    expectPlane(out[4], 0, 0, -1, 4);
    expectPlane(out[5], 0, 0, 1, -16384);
    // A bound and view distance of 0 give a plane that culls nothing.
    p.setViewDistance(0);
    p.getPlanes(out, 1, 0, 0, 0, 0);
    expectPlane(out[0], 0, 0, 0, 0);
}

TEST(Projection, CloneAndParametersMarkOutOfDate) {
    PerspectiveProjection p;
    p.setPosition(vec3{1, 2, 3});
    p.setFarDistance(500);
    p.updateWorld();
    p.setNearDistance(8);
    EXPECT_TRUE(p.flags() & CSystem::kOutOfDate);
    Projection* c = p.clone();
    EXPECT_STREQ(c->getTypeName(), "Perspective");
    EXPECT_EQ(c->farDistance(), 500.0f);
    EXPECT_EQ(c->nearDistance(), 8.0f);
    EXPECT_EQ(c->local().forward.position, (vec3{1, 2, 3}));
    delete c;
    ParallelProjection par;
    Projection* d = par.clone();
    EXPECT_STREQ(d->getTypeName(), "Parallel");
    delete d;
}

TEST(CameraView, ANewViewLooksNorth) {
    PerspectiveProjection p;
    CameraView view(&p);
    EXPECT_EQ(view.fov(), 1.5707964f);
    EXPECT_EQ(p.nearDistance(), 4.0f);
    EXPECT_NEAR(p.viewDistance(), 1.0f, 1e-6f);
    const mat3& r = p.world().forward.rotation;
    EXPECT_EQ(r.column(0), (vec3{1, 0, 0}));
    EXPECT_EQ(r.column(1), (vec3{0, 0, -1}));
    EXPECT_EQ(r.column(2), (vec3{0, 1, 0}));
    EXPECT_EQ(std::string(view.describe()), "Perspective EDN looking North");
    const EngineCamera* cam = view.getEngineCamera();
    EXPECT_EQ(cam->kind, 0);
    EXPECT_EQ(cam->transforms, p.world().data());
    EXPECT_NEAR(cam->cullPlanes[Projection::kFar][1], 1.0f, 1e-6f);
    expectPlane(view.imagePlane(), 0, 1, 0, -1);
}

TEST(CameraView, Viewports) {
    PerspectiveProjection p;
    CameraView view(&p);
    view.setViewport(640, 480);
    EXPECT_EQ(p.left(), -320.0f);
    EXPECT_EQ(p.right(), 320.0f);
    EXPECT_EQ(p.top(), -240.0f);
    EXPECT_EQ(p.bottom(), 240.0f);
    EXPECT_NEAR(p.viewDistance(), 320.0f, 1e-3f);
    int w, h;
    view.getViewSize(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    view.setViewport(641, 480);
    EXPECT_EQ(p.left(), -320.0f);
    EXPECT_EQ(p.right(), 320.0f);
    EXPECT_NEAR(p.viewDistance(), 320.5f, 1e-3f);

    // A width that truncates to 0 leaves near and view distance.
    p.setLeft(-0.25f);
    p.setRight(0.25f);
    p.setNearDistance(7);
    view.recomputeViewDistance();
    EXPECT_EQ(p.nearDistance(), 7.0f);
    EXPECT_NEAR(p.viewDistance(), 320.5f, 1e-3f);
    // A field of view with no tangent leaves the distance too.
    view.setFov(0);
    view.setViewport(100, 100);
    EXPECT_NEAR(p.viewDistance(), 320.5f, 1e-3f);
    EXPECT_EQ(p.right(), 50.0f);

    CameraView none(nullptr);
    none.getViewSize(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    none.setViewport(10, 10);
    EXPECT_EQ(none.getEngineCamera()->kind, 1);
}

TEST(CameraView, SetProjectionHandsOverTheNodeAndParameters) {
    PerspectiveProjection first;
    CameraView view(&first);
    view.setViewport(640, 480);
    first.setPosition(vec3{5, 6, 7});
    ParallelProjection second;
    second.setFarDistance(3);
    Projection* old = view.setProjection(&second);
    EXPECT_EQ(old, &first);
    EXPECT_EQ(view.projection(), &second);
    EXPECT_EQ(second.local().forward.position, (vec3{5, 6, 7}));
    EXPECT_EQ(second.farDistance(), 16384.0f);
    EXPECT_EQ(second.right(), 320.0f);
    EXPECT_EQ(view.getEngineCamera()->kind, 1);
    EXPECT_EQ(std::string(view.describe()), "Parallel EDN looking North");

    // The installed projection again: nothing to dispose of, nothing reset.
    EXPECT_EQ(view.setProjection(&second), nullptr);
    EXPECT_EQ(view.projection(), &second);
    EXPECT_EQ(second.local().forward.position, (vec3{5, 6, 7}));

    // copyFrom takes the other view's fov, local transform and parameters.
    PerspectiveProjection third;
    CameraView copy(&third);
    view.setFov(1.0f);
    copy.copyFrom(view);
    EXPECT_EQ(copy.fov(), 1.0f);
    EXPECT_EQ(third.local().forward.position, (vec3{5, 6, 7}));
    EXPECT_EQ(third.right(), 320.0f);
    EXPECT_EQ(third.viewDistance(), second.viewDistance());
}

TEST(CameraView, KindFollowsTheExactTypeName) {
    struct Named : PerspectiveProjection {
        const char* getTypeName() const override { return "Perspective2"; }
    } named;
    CameraView view(&named);
    EXPECT_EQ(view.getEngineCamera()->kind, 1);
    // An askew view names no direction.
    named.rotate(5, 0.3);
    const std::string text = view.describe();
    EXPECT_NE(text.find("Perspective2 "), std::string::npos);
    EXPECT_NE(text.find("askew"), std::string::npos);
}

}  // namespace
