// A static caster's shadow through a World frame: a box of the level's own
// casters between a fixed light and the floor leaves its shadow on the
// floor below it, and none when shadows are switched off; the floor beyond
// the shadow is lit alike both times. Needs a display: runs under Xvfb with
// Mesa's software renderer, through each kit that draws shadows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/kits/render_kit_choice.h"
#include "engine/render/tests/pixel_frame.h"
#include "engine/scene/tests/world_level.h"
#include "tests/support/scene_camera.h"
#include "tests/support/solid_tga.h"
#include "tools/levelkit/level_archive.h"
#include "vorn2/engine.h"
#include "vorn2/scene.h"

namespace {

constexpr int kSize = 64;

// The box as the level builder writes a caster: its eight corners as one
// shadow call with a run of two triangles per face (wound counter-clockwise
// seen from outside), each face's outward plane, and the twelve edges
// between faces, each running a to b in its first face's order.
std::string boxCaster(const float (&box)[6]) {
    auto num = [](float v) { return std::to_string(v); };
    std::string calls = "calls 0 ssc\ncall\n";
    for (int v = 0; v < 8; ++v)
        calls += "v " + num(box[(v & 1) ? 3 : 0]) + " " + num(box[(v & 2) ? 4 : 1]) + " " + num(box[(v & 4) ? 5 : 2]) +
                 "\n";
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    // Outward normals of those faces: -z, +z, -y, +y, -x, +x.
    const int normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    std::string casters = "casters 0\ncaster box " + num(box[0]) + " " + num(box[1]) + " " + num(box[2]) + " " +
                          num(box[3]) + " " + num(box[4]) + " " + num(box[5]) + " vertices 8\n";
    for (int f = 0; f < 6; ++f) {
        const int* q = faces[f];
        calls += "run";
        for (int i : {q[0], q[1], q[2], q[0], q[2], q[3]}) calls += " " + std::to_string(i);
        calls += "\n";
        const int* n = normals[f];
        // d from a corner of the face: each normal is one axis, out of the box.
        const int axis = n[0] ? 0 : n[1] ? 1 : 2;
        const float at = box[axis + ((n[0] + n[1] + n[2]) > 0 ? 3 : 0)];
        casters += "face " + std::to_string(n[0]) + " " + std::to_string(n[1]) + " " + std::to_string(n[2]) + " " +
                   num(-at * float(n[0] + n[1] + n[2])) + " first " + std::to_string(f) + " runs 1\n";
    }
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < 4; ++i) {
            const int a = faces[f][i], b = faces[f][(i + 1) % 4];
            for (int g = f + 1; g < 6; ++g)
                for (int j = 0; j < 4; ++j)
                    if (faces[g][j] == b && faces[g][(j + 1) % 4] == a)
                        casters += "edge " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(f) +
                                   " " + std::to_string(g) + "\n";
        }
    return calls + "end\n" + casters + "end\n";
}

// One room 20 x 10 x 20 with a white floor, a light 8 above its middle and
// a box caster between them, 2 to 4 above the floor.
std::string level() {
    const float box[6] = {9, 2, 9, 11, 4, 11};
    return "submesh 0 0 0\n"
           "room hall submesh 0 box 0 0 0 20 10 20\n"
           "calls 0 scs\nmaterial scp_floor\n" +
           worldlevel::quadCall({{0, 0, 0}, {20, 0, 0}, {20, 0, 20}, {0, 0, 20}}) +
           "end\n" + boxCaster(box) +
           "groups 0\nface 0 1 0 0 first 0 runs 1\ngroup 1 box 0 0 0 20 10 20\nentry 0 0 1\nend\n"
           "light scp_lamp at 10 8 10 radius 40\n";
}

// The eye 2 above the floor at its near edge, looking along +z; a floor
// point (x, 0, z) shows at this pixel.
constexpr float kEye[3] = {10, 2, 1}, kAhead[3] = {0, 0, 1};
struct At {
    int x, y;
};
At pixelOf(float x, float z) {
    const float depth = z - kEye[2];
    return {int(kSize / 2 + (x - kEye[0]) * 32 / depth), int(kSize / 2 + kEye[1] * 32 / depth)};
}

int sum(const std::vector<int>& c) { return c[0] + c[1] + c[2]; }

class StaticCasterPixels : public PixelFrame, public testing::WithParamInterface<const char*> {
protected:
    StaticCasterPixels() : PixelFrame(kSize, kSize, "static-caster-pixels") {}
    void writeGameFiles() override {
        std::filesystem::create_directories(folder.file("textures"));
        writeSolidTGA(folder.file("textures/scp_white.tga"), 255, 255, 255);
    }
    void SetUp() override {
        if (*GetParam()) ::setenv(kRenderKitVariable, GetParam(), 1);
        PixelFrame::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(keptMaterial("@Material \"scp_floor\" { @Layer { @Map { filename = \"scp_white\" mip_bias = 0 } } }"),
                  nullptr);
        ASSERT_NE(keptMaterial("@Material \"scp_lamp\" { }"), nullptr);  // a light without a filter
        const std::string path = folder.file("level.lvl");
        std::string error;
        ASSERT_TRUE(levelkit::buildLevelFile(level(), path.c_str(), error)) << error;
        scene_ = Engine_NewScene(e);
        ASSERT_TRUE(scene_ && BaseScene_read(scene_, path.c_str()));
    }
    void TearDown() override {
        if (scene_) Engine_DeleteScene(e, scene_);
        if (e) shadows(true);
        PixelFrame::TearDown();
        ::unsetenv(kRenderKitVariable);
    }
    void shadows(bool on) {
        for (Engine_ConsoleNode* n = *Engine_getConsoleHandlers(e); n; n = n->next)
            if (std::string(n->name) == "r_render_shadows") {
                const Engine_ConsoleValue v{on ? 1.0f : 0.0f, 0};
                n->handler(nullptr, &v, nullptr);
                return;
            }
        ADD_FAILURE() << "no r_render_shadows";
    }
    void render() {
        BaseScene_startConstruct(scene_);
        BaseScene_finishConstruct(scene_);
        SceneCamera cam(kEye, kAhead);
        ASSERT_TRUE(Engine_beginFrame(e, 0.0, true));
        BaseScene_beginRender(scene_, &cam.camera);
        BaseScene_render(scene_);
        endPixelFrame();
    }
    SceneRef* scene_ = nullptr;
};

TEST_P(StaticCasterPixels, TheBoxShadowsTheFloorBelowIt) {
    const At under = pixelOf(10, 10), beyond = pixelOf(10, 15), aside = pixelOf(5, 10);
    render();
    const int shadowed = sum(rgb(under.x, under.y)), lit = sum(rgb(beyond.x, beyond.y));
    const int side = sum(rgb(aside.x, aside.y));
    shadows(false);
    render();
    const int unshadowed = sum(rgb(under.x, under.y));
    EXPECT_GT(unshadowed, 150) << "the floor under the box, lit without shadows";
    EXPECT_LT(shadowed, 20) << "the floor under the box, in its shadow";
    EXPECT_GT(lit, 150) << "the floor beyond the shadow";
    EXPECT_NEAR(sum(rgb(beyond.x, beyond.y)), lit, 6) << "lit alike with shadows off";
    EXPECT_NEAR(sum(rgb(aside.x, aside.y)), side, 6) << "beside the shadow, lit alike";
}

// "": the driver's own choice (the fragment-program kit on Mesa).
INSTANTIATE_TEST_SUITE_P(ShadowKits, StaticCasterPixels, testing::Values("", "r250", "nv20"));

}  // namespace
