// The sky box drawn under Xvfb: an opening's cells show the sky's texels
// and everything else keeps the clear colour, with the camera looking up
// and turned towards the front face.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/render/tests/pixel_frame.h"
#include "engine/scene/render_view.h"
#include "engine/scene/sky_box.h"
#include "tests/support/solid_tga.h"
#include "tools/levelkit/level_archive.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"
#include "vorn2/scene.h"

namespace {

constexpr int kSize = 64;

class SkyBoxPixels : public PixelFrame {
protected:
    SkyBoxPixels() : PixelFrame(kSize, kSize, "sky-box-pixels", false) {}

    void writeGameFiles() override {
        ::mkdir(folder.file("textures").c_str(), 0700);
        writeSolidTGA(folder.file("textures/sky_up.tga"), 40, 120, 250);
        writeSolidTGA(folder.file("textures/sky_front.tga"), 250, 90, 20);
        writeSolidTGA(folder.file("textures/sky_ceiling.tga"), 90, 90, 90);
    }
    void SetUp() override {
        PixelFrame::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(createSkyBox(), nullptr);
        v_GODValue up, front;
        up.text = "sky_up";
        front.text = "sky_front";
        skyBox->setProperty("up", &up, 4);
        skyBox->setProperty("front", &front, 4);
    }
    void TearDown() override {
        if (window) destroySkyBox();
        PixelFrame::TearDown();
    }

    // Draws the sky for a camera at the origin whose forward rotation is
    // `rotation` (camera space looks along +z, x right, y down; a window
    // unit a pixel) through one opening, and reads the frame back.
    void drawFrame(const float rotation[9], const std::vector<float>& opening) {
        ASSERT_TRUE(Engine_beginFrame(e, 0.0, true));
        float transforms[24] = {};
        for (int i = 0; i < 9; ++i) {
            transforms[i] = rotation[i];
            transforms[12 + i] = rotation[(i % 3) * 3 + i / 3];  // the transpose
        }
        renderView.setCamera(eyeCamera(transforms, 1, 100000));
        vgl->glMatrixMode(GL_MODELVIEW);
        vgl->glLoadIdentity();
        renderView.loadProjection(false, nullptr);
        skyBox->clearMarks();
        skyBox->markOpening(opening.data(), int32_t(opening.size() / 3));
        drawSkyBox();
        readFrame();
        EXPECT_TRUE(Engine_endFrame(e));
    }
    // Pixels of the colour inside and outside the rectangle [x0, x1) x [y0, y1).
    void expectOnly(const std::vector<int>& colour, int x0, int x1, int y0, int y1, const char* what) {
        int inside = 0, outside = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (near(rgb(x, y), colour)) ++((x >= x0 && x < x1 && y >= y0 && y < y1) ? inside : outside);
        EXPECT_EQ(inside, (x1 - x0) * (y1 - y0)) << what;
        EXPECT_EQ(outside, 0) << what;
    }
};

TEST_F(SkyBoxPixels, TheSkyShowsOnlyThroughTheOpeningsCells) {
    // Looking up (+z) with x to the right: the up face fills the window, a
    // cell 8 pixels wide. An opening 10 above the eye covering columns
    // 3.25 to 5.75 and rows 2.25 to 4.75 marks columns 3-5 and rows 2-4.
    const float up[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    drawFrame(up, {-1.875f, -1.875f, 10, 4.375f, -1.875f, 10, 4.375f, 4.375f, 10, -1.875f, 4.375f, 10});
    const std::vector<int> sky = rgb(36, 36);
    EXPECT_TRUE(near(sky, {40, 120, 250})) << sky[0] << " " << sky[1] << " " << sky[2];
    // Rows count down the face from +y, which is the window's bottom.
    expectOnly({40, 120, 250}, 24, 48, 24, 48, "looking up");
    EXPECT_FALSE(near(rgb(23, 36), sky));
    EXPECT_FALSE(near(rgb(48, 36), sky));

    // Turned towards +x (camera z), camera x along -y and y down (-z): the
    // front face, its columns counting from the window's right and its rows
    // down from the top. An opening ahead over columns 1.5 to 2.5 and rows
    // 5.5 to 6.5.
    const float ahead[9] = {0, 0, 1, -1, 0, 0, 0, -1, 0};
    drawFrame(ahead, {10, -6.25f, -3.75f, 10, -3.75f, -3.75f, 10, -3.75f, -6.25f, 10, -6.25f, -6.25f});
    expectOnly({250, 90, 20}, 40, 56, 40, 56, "looking ahead");
    expectOnly({40, 120, 250}, 0, 0, 0, 0, "nothing of the up face");
}

// A room whose ceiling (y = 4, facing down) has a sky opening over x and z
// 4..6, drawn through the scene exports from the middle of the room looking
// up (+y): the sky's cells reach past the opening, the ceiling's depth
// hides them there.
TEST_F(SkyBoxPixels, ASkyPortalShowsTheSkyOnlyThroughItsOpening) {
    std::string ceiling = "call material 0\n";
    const float quads[4][4] = {{0, 10, 0, 4}, {0, 10, 6, 10}, {0, 4, 4, 6}, {6, 10, 4, 6}};
    std::string run = "run";
    for (int q = 0; q < 4; ++q) {
        const float* b = quads[q];
        const float corners[4][2] = {{b[0], b[2]}, {b[1], b[2]}, {b[1], b[3]}, {b[0], b[3]}};
        for (const auto& c : corners) ceiling += "v " + std::to_string(c[0]) + " 4 " + std::to_string(c[1]) + "\n";
        for (int i : {0, 2, 1, 0, 3, 2}) run += " " + std::to_string(4 * q + i);
    }
    const std::string description =
        "submesh 0 0 0\n"
        "room yard submesh 0 box 0 0 0 10 4 10\n"
        "portal -1 kind 3 : 4 4 4  6 4 4  6 4 6  4 4 6\n"
        "calls 0 scs\nmaterial sky_ceiling\n" + ceiling + run + "\nend\n"
        "groups 0\nface 0 -1 0 4 first 0 runs 1\ngroup 1 box 0 0 0 10 4 10\nentry 0 0 1\nend\n"
        "skybox front sky_front left sky_front back sky_up right sky_front up sky_front down sky_front\n";
    const std::string file = folder.file("yard.lvl");
    std::string error;
    ASSERT_TRUE(levelkit::buildLevelFile(description, file.c_str(), error)) << error;
    SceneRef* scene = Engine_NewScene(e);
    ASSERT_NE(scene, nullptr);
    ASSERT_TRUE(BaseScene_read(scene, file.c_str()));
    ASSERT_NE(skyBox, nullptr) << "the level's Skybox block";

    // Camera x along +x, y (down) along -z, looking along +y from (5, 2, 5).
    const float eye[3] = {5, 2, 5};
    const float rotation[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    float transforms[24];
    for (int i = 0; i < 9; ++i) transforms[i] = rotation[i], transforms[12 + i] = rotation[(i % 3) * 3 + i / 3];
    for (int i = 0; i < 3; ++i) {
        transforms[9 + i] = eye[i];
        transforms[21 + i] = -(transforms[12 + 3 * i] * eye[0] + transforms[13 + 3 * i] * eye[1] +
                               transforms[14 + 3 * i] * eye[2]);
    }
    EngineCamera camera = eyeCamera(transforms, 0.1f, 1000);
    // Culling planes: camera-space {n, d} carried to world space.
    const float v = kSize / 2, w = kSize / 2;
    const float local[6][4] = {{-v, 0, -w, 0}, {v, 0, -w, 0}, {0, v, -w, 0},
                               {0, -v, -w, 0}, {0, 0, -1, camera.nearClip}, {0, 0, 1, -camera.farClip}};
    for (int p = 0; p < 6; ++p) {
        const float n = std::sqrt(local[p][0] * local[p][0] + local[p][1] * local[p][1] + local[p][2] * local[p][2]);
        float* out = camera.cullPlanes[p];
        for (int i = 0; i < 3; ++i)
            out[i] = (rotation[3 * i] * local[p][0] + rotation[3 * i + 1] * local[p][1] +
                      rotation[3 * i + 2] * local[p][2]) / n;
        out[3] = local[p][3] / n - (out[0] * eye[0] + out[1] * eye[1] + out[2] * eye[2]);
    }

    ASSERT_TRUE(Engine_beginFrame(e, 0.0, true));
    ASSERT_TRUE(BaseScene_startConstruct(scene));
    BaseScene_finishConstruct(scene);
    ASSERT_TRUE(BaseScene_beginRender(scene, &camera));
    BaseScene_render(scene);
    readFrame();
    EXPECT_TRUE(Engine_endFrame(e));
    Engine_DeleteScene(e, scene);

    // The opening marks columns 2-6 and rows 2-6 of the back face (+y),
    // which reach from x 8 to 48 and y 16 to 56 in this view; the ceiling
    // drawn before the sky hides them around the opening.
    expectOnly({40, 120, 250}, 16, 48, 16, 48, "through the opening");
}

}  // namespace
