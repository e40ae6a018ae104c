#include "tvx/scene/ray_cast.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tvx/scene/collision_map.h"
#include "tvx/scene/scene_collision.h"
#include "tvx/scene/tests/cm_builder.h"
#include "tvx/scene/tests/recording_owner.h"

namespace {

const float kWall[6] = {5, -10, -10, 6, 10, 10};

std::vector<float> corners(const float b[6]) {
    std::vector<float> p;
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k) p.push_back((c >> k) & 1 ? b[k + 3] : b[k]);
    return p;
}

// A level without geometry and one wall in its collision system.
struct Wall : ::testing::Test {
    RecordingOwner owner;
    qx_ScenePS scene{nullptr};
    void add(qx_ModelBound& b) {
        scene.add(&b);
        b.setOwner(&owner, false);
        b.update();
    }
};

TEST_F(Wall, RayStopsOnTheBoxOfABoundWithoutFaces) {
    qx_ModelBound wall(corners(kWall), 0, 2, 0, 0);
    add(wall);
    RayCastResult r;
    const float from[3] = {0, 0.5f, 0.5f}, to[3] = {20, 0.5f, 0.5f};
    EXPECT_FALSE(scene.castRay(r, from, to, 2, false, nullptr, nullptr, nullptr));
    EXPECT_EQ(r.bound, &wall);
    EXPECT_FLOAT_EQ(r.hit.point[0], 4.0f);  // the integer box, widened by 1
    EXPECT_FLOAT_EQ(r.hit.fraction, 0.2f);
    EXPECT_EQ(r.hit.normal[0], -1.0f);
    EXPECT_EQ(r.hit.d, 4.0f);
    EXPECT_EQ(r.hit.hull, -1);
    EXPECT_EQ(r.material, -1);
}

TEST_F(Wall, RayStopsOnTheFaceOfAConvexBound) {
    qx_ModelBound wall(kWall, 0, 2, 0, 0);
    add(wall);
    RayCastResult r;
    const float from[3] = {0, 0.5f, 0.5f}, to[3] = {20, 0.5f, 0.5f};
    EXPECT_FALSE(scene.castRay(r, from, to, 2, false, nullptr, nullptr, nullptr));
    EXPECT_EQ(r.bound, &wall);
    EXPECT_NEAR(r.hit.point[0], 5.0f, 1e-5);
    EXPECT_NEAR(r.hit.fraction, 0.25f, 1e-6);
    EXPECT_NEAR(std::fabs(r.hit.normal[0]), 1.0f, 1e-6);
}

TEST_F(Wall, FlagsOwnerAndFilterLeaveTheWallOut) {
    qx_ModelBound wall(corners(kWall), 0, 2, 0, 0);
    add(wall);
    const float from[3] = {0, 0.5f, 0.5f}, to[3] = {20, 0.5f, 0.5f};
    struct Case {
        uint32_t flags;
        const BoundOwner* ignore;
        qx_ScenePS::BoundFilter filter;
    };
    const Case cases[] = {
        {0, nullptr, nullptr},  // nothing tested
        {1, nullptr, nullptr},  // level geometry only
        {4, nullptr, nullptr},  // another category
        {2, &owner, nullptr},
        {2, nullptr, [](qx_ModelBound*, void*) { return false; }},
    };
    for (const Case& c : cases) {
        RayCastResult r;
        EXPECT_TRUE(scene.castRay(r, from, to, c.flags, false, c.ignore, c.filter, nullptr)) << c.flags;
        EXPECT_EQ(r.hit.point[0], 20.0f);
        EXPECT_EQ(r.bound, nullptr);
    }
}

TEST_F(Wall, RayEndingOnTheBoxFaceIsClearAndTheNearerBoundWins) {
    qx_ModelBound wall(corners(kWall), 0, 2, 0, 0);
    const float nearBox[6] = {10, -10, -10, 11, 10, 10};
    qx_ModelBound behind(corners(nearBox), 0, 2, 0, 0);
    add(behind);
    add(wall);
    RayCastResult r;
    const float from[3] = {0, 0.5f, 0.5f}, toFace[3] = {4, 0.5f, 0.5f};
    EXPECT_TRUE(scene.castRay(r, from, toFace, 2, false, nullptr, nullptr, nullptr));
    const float far[3] = {30, 0.5f, 0.5f};
    EXPECT_FALSE(scene.castRay(r, from, far, 2, false, nullptr, nullptr, nullptr));
    EXPECT_EQ(r.bound, &wall);
}

// Ends beyond what 32-bit integer boxes say (a long aim, a particle flown
// off) still meet the wall between them.
TEST_F(Wall, ARayReachingFarBeyondIntegerBoxesStillStopsOnTheWall) {
    qx_ModelBound faceless(corners(kWall), 0, 2, 0, 0);
    qx_ModelBound convex(kWall, 0, 2, 0, 0);
    add(faceless);
    add(convex);
    struct Case {
        float from, to, hit;
    } cases[] = {{0, 3e9f, 4}, {0, 1e30f, 4}, {20, -3e9f, 7}, {20, -1e30f, 7}};
    for (const Case& c : cases) {
        RayCastResult r;
        const float from[3] = {c.from, 0.5f, 0.5f}, to[3] = {c.to, 0.5f, 0.5f};
        EXPECT_FALSE(scene.castRay(r, from, to, 2, false, nullptr, nullptr, nullptr)) << c.to;
        EXPECT_EQ(r.bound, &faceless) << c.to;
        EXPECT_NEAR(r.hit.point[0], c.hit, 1e-3) << c.to;
    }
}

TEST_F(Wall, RayThroughAHitMeshStopsOnItsFirstCountParts) {
    qx_CollisionMap* mesh = new qx_CollisionMap;
    mesh->ref();
    CmFile f;
    CmBound part;
    part.box[0] = 5;
    part.box[3] = 6;
    CmBound hidden = part;
    hidden.box[0] = 2;
    hidden.box[3] = 3;
    f.first = {part};
    f.second = {hidden};  // collides, never stops a ray
    GenericIORef* io = streamOf(f.bytes());
    ASSERT_TRUE(mesh->read(io, nullptr, false, nullptr, 0, nullptr));
    delete_GenericIO(io);
    const float box[6] = {0, 0, 0, 8, 1, 1};
    qx_ModelBound model(corners(box), 0, 2, 0, 0);
    model.hitMesh = mesh;  // the model holds the reference
    add(model);
    RayCastResult r;
    const float from[3] = {-5, 0.5f, 0.5f}, to[3] = {20, 0.5f, 0.5f};
    EXPECT_FALSE(scene.castRay(r, from, to, 2, false, nullptr, nullptr, nullptr));
    EXPECT_EQ(r.bound, mesh->bounds[0].get());
    EXPECT_NEAR(r.hit.point[0], 5.0f, 1e-5);
}

TEST(RayClip, SegmentsClipToTheBoxOrVanish) {
    const int32_t box[6] = {0, 0, 0, 10, 10, 10};
    float s[3] = {-5, 5, 5}, e[3] = {15, 5, 5};
    ASSERT_TRUE(clipSegmentToBox(box, s, e));
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(e[0], 10.0f);
    float back[3] = {15, 5, 5}, front[3] = {-5, 5, 5};
    ASSERT_TRUE(clipSegmentToBox(box, back, front));
    EXPECT_EQ(back[0], 10.0f);  // entered from the maximum side
    float a[3] = {-5, 20, 5}, b[3] = {15, 20, 5};
    EXPECT_FALSE(clipSegmentToBox(box, a, b));
}

}  // namespace
