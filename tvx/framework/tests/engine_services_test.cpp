// The engine service wrappers that need no display: material loads that the
// engine refuses, sound reference fields, and rigid transforms of points,
// normals and planes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/render/shared/pixmap.h"
#include "tvx/framework/engine_services.h"
#include "tvx/framework/rigid_transform.h"
#include "tvx/framework/sound_services.h"

TEST(EngineServices, AMaterialLoadTheEngineRefusesLeavesTheListAlone) {
    Engine engine;
    MaterialList list{nullptr, nullptr};
    // Without a renderer, and for a library nobody has, the engine loads
    // nothing and says so with a negative count.
    EXPECT_FALSE(engine.instantiateMATLibrary(list, "no such library.mat"));
    EXPECT_FALSE(engine.loadMATFile(list, "no such file.mat", 0));
    EXPECT_EQ(list.size(), 2u);
}

TEST(EngineServices, AStockTextureTheEngineRefusesLeavesTheImageTheCallers) {
    Engine engine;
    auto* image = new Pixmap;
    ASSERT_TRUE(image->create(BGRA8888, 4, 4, 1, false));
    // No renderer: no texture; the image keeps its pixels and stays ours.
    EXPECT_FALSE(engine.createStockTexture(image, "#test_stock"));
    EXPECT_TRUE(image->hasPixels());
    EXPECT_EQ(image->flags() & Pixmap::kCallerMemory, 0u);
    Pixmap* images[] = {image, nullptr};
    EXPECT_FALSE(engine.createStockTexture(images, 2, "#test_stock2"));
    delete image;
}

TEST(SoundRefField, NoSoundIsIndexZeroAndAnUnknownIndexReadsAsNone) {
    SoundRef none;
    EXPECT_EQ(soundRefSerializeLength(none), 1);
    char buf[8];
    char* w = buf;
    soundRefSerialize(none, &w);
    EXPECT_EQ(w - buf, 1);
    EXPECT_EQ(buf[0], 0);
    const char unknown[] = {char(0x85), 0x02};  // index 261: no sound system holds it here
    const char* r = unknown;
    SoundRef field;
    EXPECT_TRUE(soundRefUnserialize(field, &r, unknown + 2));
    EXPECT_EQ(field.get(), nullptr);
    r = unknown;
    EXPECT_FALSE(soundRefUnserialize(field, &r, unknown + 1));  // cut inside the varint
    EXPECT_EQ(soundRefDiff(none, field), 0.0);
    EXPECT_EQ(soundRefFixupCount(), 0);
}

namespace {

RigidTransform quarterTurnAboutZ(const vec3& t) {
    const float s = float(std::sqrt(0.5));
    JointPose pose(Quaternion{0, 0, s, s}, t, 0, 0, 0);
    RigidTransform r;
    r.setFromPose(pose);
    return r;
}

void expectNear(const vec3& a, const vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5);
    EXPECT_NEAR(a.y, b.y, 1e-5);
    EXPECT_NEAR(a.z, b.z, 1e-5);
}

}  // namespace

TEST(RigidTransformRoutines, PointsNormalsAndPlanesFollowThePose) {
    RigidTransform shift = quarterTurnAboutZ({0, 0, 0});
    shift.setFromPose(JointPose(Quaternion{0, 0, 0, 1}, vec3{0, 0, 5}, 0, 0, 0));
    // A plane through the origin facing +Z, moved up by 5: d = -5.
    std::vector<plane3> planes{{0, 0, 1, 0}}, moved;
    shift.transformPlaneList(planes, moved);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_FLOAT_EQ(moved[0].c, 1.0f);
    EXPECT_FLOAT_EQ(moved[0].d, -5.0f);

    RigidTransform turn = quarterTurnAboutZ({1, 2, 3});
    std::vector<vec3> points{{1, 0, 0}, {0, 0, 0}};
    turn.transformPoints(points);
    expectNear(points[0], {1, 3, 3});
    expectNear(points[1], {1, 2, 3});
    std::vector<vec3d> wide{{1, 0, 0}};
    turn.transformPoints(wide);
    EXPECT_NEAR(wide[0].x, 1, 1e-5);
    EXPECT_NEAR(wide[0].y, 3, 1e-5);

    std::vector<vec3> normals{{2, 0, 0}, {0, 0, 0}}, out;
    turn.transformNormals(normals, out);
    expectNear(out[0], {0, 1, 0});
    expectNear(out[1], {0, 0, 0});  // a zero normal stays zero
    turn.transformNormals(normals, out, true);
    expectNear(out[0], {0, -1, 0});

    // The plane x = 1 (n = +X, d = -1) turned a quarter about Z and moved by
    // (1, 2, 3) is y = 3.
    planes = {{1, 0, 0, -1}};
    turn.transformPlaneList(planes, moved);
    EXPECT_NEAR(moved[0].a, 0, 1e-5);
    EXPECT_NEAR(moved[0].b, 1, 1e-5);
    EXPECT_NEAR(moved[0].d, -3, 1e-5);
}
