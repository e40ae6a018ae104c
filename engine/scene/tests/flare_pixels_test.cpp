// A flare drawn under Xvfb through its shader call and the gradient the
// render kit's installation made: its polygon in the record's colour, the
// fringe fading outwards from the polygon's edges, nothing beyond it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/render/tests/pixel_frame.h"
#include "engine/scene/flare.h"
#include "engine/scene/render_view.h"
#include "engine/scene/triangle_mesh.h"
#include "tools/levelkit/flare_description.h"
#include "vorn2/engine.h"

namespace {

constexpr int kSize = 64;

// Started without the kits' programs: the kit that needs none draws.
class FlarePixels : public PixelFrame {
protected:
    FlarePixels() : PixelFrame(kSize, kSize, "flare-pixels", false) {}

    void SetUp() override {
        PixelFrame::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        data.submeshes.push_back(new RMeshGeometry);
    }
    // Draws the flare of the statement for a camera at the origin looking
    // along +z (x right, y down, a window unit a pixel at distance 32).
    void drawFlare(const std::string& statement) {
        levelkit::FlareDesc desc;
        levelkit::Line line(statement);
        std::string error;
        ASSERT_TRUE(levelkit::parseFlare(line, desc, error)) << error;
        std::vector<std::unique_ptr<r_PolyFlare>> flares;
        ASSERT_TRUE(readFlareEntry(levelkit::flareEntryBytes({desc}), &data, 1, flares, error)) << error;
        ASSERT_TRUE(Engine_beginFrame(e, 0.0, true));
        renderView.setCamera(eyeCamera(kEyeAtOrigin, 1, 1000));
        vgl->glMatrixMode(GL_MODELVIEW);
        vgl->glLoadIdentity();
        FogFlareShaderCall(flares.front().get(), &data).draw();
        readFrame();
        EXPECT_TRUE(Engine_endFrame(e));
    }
    // Red of the pixel at x, y from the top left.
    int red(int x, int y) const { return rgb(x, y)[0]; }

    MeshInstanceData data;
};

// A 4 x 4 square 10 ahead, facing the eye, with a fringe of 2: 12.8
// pixels of polygon in the window's middle and 6.4 of fringe each side.
TEST_F(FlarePixels, PolygonInItsColourAndAFringeFadingOutwards) {
    drawFlare("0 colour 1 0 0 1 size 2 : -2 -2 10  -2 2 10  2 2 10  2 -2 10");
    const std::vector<int> centre = rgb(32, 32);
    EXPECT_NEAR(centre[0], 255, 3);
    EXPECT_NEAR(centre[1], 0, 3);
    EXPECT_NEAR(centre[2], 0, 3);
    // Pixel centres from 25.6 to 38.4 are inside.
    for (int x = 26; x <= 37; ++x) EXPECT_NEAR(red(x, 32), 255, 3) << "polygon at " << x;
    for (int d = 0; d < 5; ++d) {
        EXPECT_LT(red(24 - d, 32), red(25 - d, 32)) << "fading left at " << 25 - d;
        EXPECT_LT(red(39 + d, 32), red(38 + d, 32)) << "fading right at " << 38 + d;
    }
    EXPECT_GT(red(22, 32), 40);
    EXPECT_LT(red(22, 32), 200);
    for (int x : {0, 10, 18, 46, 54, 63}) EXPECT_EQ(red(x, 32), 0) << "beyond the fringe at " << x;
    EXPECT_EQ(red(32, 10), 0);
    EXPECT_EQ(red(32, 54), 0);
}

}  // namespace
