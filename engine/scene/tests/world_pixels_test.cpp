// A game's view of the scene_, through the Engine_* and BaseScene_* exports
// alone: the two-room level read from a file, a crate inserted and lit,
// frames saved and their pixels read back. Needs a display: runs under Xvfb
// with Mesa's software renderer, with the kit the driver would choose.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/tests/pixel_frame.h"
#include "engine/scene/shared/light.h"
#include "engine/scene/tests/world_level.h"
#include "tests/support/scene_camera.h"
#include "tests/support/solid_tga.h"
#include "tools/levelkit/level_archive.h"
#include "vorn2/engine.h"
#include "vorn2/geometry.h"
#include "vorn2/scene.h"

namespace {

constexpr int kSize = 64;

// A saved frame's pixels, kept for comparing frames.
struct Frame {
    std::vector<std::vector<int>> pixels;  // row by row from the top left
    const std::vector<int>& rgb(int x, int y) const { return pixels[size_t(y * kSize + x)]; }
    bool cleared(int x, int y) const { return rgb(x, y) == std::vector<int>{0, 0, 0}; }
    // The crate's texture is orange (255, 128, 0), the walls' grey.
    bool orange(int x, int y) const {
        const std::vector<int>& c = rgb(x, y);
        return c[0] > c[2] + 100;
    }
};

// Materials of their own, so that no material another test made without a
// renderer stands in for them.
const char* kMaterials =
    "@Material \"world_pixels_wall\" { @Layer { @Map { filename = \"wp_grey\" mip_bias = 0 } } }\n"
    "@Material \"world_pixels_crate\" { @Layer { @Map { filename = \"wp_orange\" mip_bias = 0 } } }\n";

Engine_ConsoleNode* consoleNode(EngineRef* e, const char* name) {
    for (Engine_ConsoleNode* n = *Engine_getConsoleHandlers(e); n; n = n->next)
        if (std::string(n->name) == name) return n;
    return nullptr;
}

void setSwitch(EngineRef* e, const char* name, float value) {
    Engine_ConsoleNode* n = consoleNode(e, name);
    ASSERT_NE(n, nullptr) << name;
    const Engine_ConsoleValue v{value, 0};
    n->handler(nullptr, &v, nullptr);
}

class WorldPixels : public PixelFrame {
protected:
    WorldPixels() : PixelFrame(kSize, kSize, "world-pixels") {}

    void writeGameFiles() override {
        std::filesystem::create_directories(folder.file("textures"));
        writeSolidTGA(folder.file("textures/wp_grey.tga"), 128, 128, 128);
        writeSolidTGA(folder.file("textures/wp_orange.tga"), 255, 128, 0);
    }
    void SetUp() override {
        PixelFrame::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        MaterialRef* made[2] = {};
        ASSERT_EQ(Engine_loadMATMem(e, made, 2, kMaterials, 0), 2);
        const std::string path = folder.file("level.lvl");
        std::string error;
        ASSERT_TRUE(levelkit::buildLevelFile(worldlevel::level("world_pixels_wall", "world_pixels_crate"),
                                             path.c_str(), error))
            << error;
        scene_ = Engine_NewScene(e);
        ASSERT_NE(scene_, nullptr);
        ASSERT_TRUE(BaseScene_read(scene_, path.c_str()));
        crate_ = Engine_NewMeshInstance(e, "#crate.pak", 0, nullptr);
        ASSERT_NE(crate_, nullptr);
        v_Mesh_setLightingLevel(crate_, 2);
    }
    void TearDown() override {
        if (crate_) Engine_DeleteMeshInstance(e, crate_);
        if (scene_) Engine_DeleteScene(e, scene_);
        if (e) setSwitch(e, "r_render_chr", 1);
        lamp_.releaseCallback();
        PixelFrame::TearDown();
    }

    // Places the crate at (x, y, z), renders one frame from the eye along
    // the direction with the lamp added, and reads the saved frame.
    Frame render(const float* eye, const float* ahead, const float* crateAt) {
        const float f[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, crateAt[0], crateAt[1], crateAt[2]};
        const float r[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -crateAt[0], -crateAt[1], -crateAt[2]};
        GeometryRef* part = v_Mesh_getSubMesh(crate_, 0);
        Geometry_SetTransform(part, f, r);
        lamp_.forward[9] = eye[0], lamp_.forward[10] = 3, lamp_.forward[11] = eye[2];
        lamp_.reverse[9] = -eye[0], lamp_.reverse[10] = -3, lamp_.reverse[11] = -eye[2];
        lamp_.radius = 30;
        BaseScene_startConstruct(scene_);
        BaseScene_resetDynamicScene(scene_);
        EXPECT_TRUE(BaseScene_insertMesh(scene_, crate_));
        EXPECT_GE(BaseScene_addLight(scene_, reinterpret_cast<LightRef*>(&lamp_)), 0);
        BaseScene_finishConstruct(scene_);
        SceneCamera cam(eye, ahead);
        EXPECT_TRUE(Engine_beginFrame(e, 0.0, true));
        BaseScene_beginRender(scene_, &cam.camera);
        BaseScene_render(scene_);
        endPixelFrame();
        Frame frame;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) frame.pixels.push_back(PixelFrame::rgb(x, y));
        return frame;
    }

    SceneRef* scene_ = nullptr;
    MeshInstanceRef* crate_ = nullptr;
    Light lamp_;
};

// From the hall looking along +x, the crate 3 units ahead fills the middle
// of the window.
const float kHallEye[3] = {2, 0.5f, 5}, kAlongX[3] = {1, 0, 0};
const float kCrateAhead[3] = {4.5f, 0, 4.5f};

TEST_F(WorldPixels, TheCrateShowsAndGoesWithTheMeshSwitch) {
    const Frame lit = render(kHallEye, kAlongX, kCrateAhead);
        EXPECT_TRUE(lit.orange(kSize / 2, kSize / 2)) << "the crate in the middle";
    EXPECT_FALSE(lit.cleared(kSize / 2, kSize - 2)) << "the floor below it";
    EXPECT_FALSE(lit.orange(kSize / 2, kSize - 2));
    EXPECT_FALSE(lit.orange(2, kSize / 2)) << "beside it";
    setSwitch(e, "r_render_chr", 0);
    const Frame without = render(kHallEye, kAlongX, kCrateAhead);
        EXPECT_FALSE(without.orange(kSize / 2, kSize / 2)) << "no crate with meshes off";
    EXPECT_EQ(without.rgb(kSize / 2, kSize - 2), lit.rgb(kSize / 2, kSize - 2)) << "the floor stays";
}

TEST_F(WorldPixels, FromTheSideRoomTheHallShowsOnlyThroughThePortal) {
    // In the side room looking back at the portal (z 4..6, y 0..4) 8 away,
    // the crate right behind it in the hall shows inside the portal's
    // rectangle; moved beside the portal the side room's wall hides it.
    const float eye[3] = {18, 2, 5}, back[3] = {-1, 0, 0};
    const float behind[3] = {7, 1.5f, 4.5f};
    const Frame f = render(eye, back, behind);
        EXPECT_TRUE(f.orange(kSize / 2, kSize / 2)) << "through the portal";
    // A crate beside the portal in the hall is not seen.
    const float beside[3] = {7, 1.5f, 1};
    const Frame g = render(eye, back, beside);
        EXPECT_FALSE(g.orange(kSize / 2, kSize / 2));
    // Everywhere outside the portal's rectangle the two frames agree (the
    // side room's own crate shows in both).
    for (int x = 0; x < kSize; x += 4)
        for (int y = 0; y < kSize; y += 4) {
            const bool inPortal = x >= 28 && x < 36 && y >= 24 && y < 40;
            if (!inPortal) {
                EXPECT_EQ(g.rgb(x, y), f.rgb(x, y)) << x << " " << y;
            }
        }
}

}  // namespace
