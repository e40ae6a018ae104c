// The triangle-edge display in a saved frame: with "r_render_triedges" on,
// a quad drawn through the immediate-mode stream shows its two triangles'
// edges in green over its own colour.
#include "engine/render/tests/pixel_frame.h"
#include "engine/render/scene_params.h"

namespace {

struct Vertex {
    float xyz[3];
    float uv[2];
    uint8_t rgba[4];
};

class WireframePixels : public PixelFrame {
protected:
    WireframePixels() : PixelFrame(32, 32, "wireframe-pixels") {}
    void TearDown() override {
        SceneParams::instance().renderTriEdges = 0;
        PixelFrame::TearDown();
    }
};

TEST_F(WireframePixels, EdgesOfADrawnQuadInGreen) {
    SceneParams::instance().renderTriEdges = 1;
    beginPixelFrame();
    Engine_disable(e, 2);
    ASSERT_TRUE(Engine_selectMaterial(e, Engine_getDefaultMaterial(e), true));
    // Corners inside the window, so that every edge is on screen.
    Vertex corners[4] = {{{4, 4, 0}, {0, 0}, {100, 0, 0, 255}}, {{28, 4, 0}, {8, 0}, {100, 0, 0, 255}},
                         {{28, 28, 0}, {8, 8}, {100, 0, 0, 255}}, {{4, 28, 0}, {0, 8}, {100, 0, 0, 255}}};
    int32_t v[4];
    for (int i = 0; i < 4; ++i) v[i] = Engine_allocVertex(e, &corners[i]);
    const int32_t indices[6] = {v[0], v[1], v[2], v[0], v[2], v[3]};
    Engine_drawPrimitives(e, indices, 6);
    Engine_flushPrimitives(e);
    Engine_freeAllVertices(e);
    endPixelFrame();

    auto green = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (rgb(x + dx, y + dy) == std::vector<int>{0, 255, 0}) return true;
        return false;
    };
    // Along the four sides and the shared diagonal, about one pixel wide.
    for (int t = 8; t <= 24; t += 4) {
        EXPECT_TRUE(green(t, 4)) << t;
        EXPECT_TRUE(green(28, t)) << t;
        EXPECT_TRUE(green(t, 28)) << t;
        EXPECT_TRUE(green(4, t)) << t;
        EXPECT_TRUE(green(t, t)) << t;
    }
    // Inside the triangles the quad's own colour ("Default"'s grey);
    // outside, the clear colour.
    EXPECT_PRED2(near, rgb(20, 10), (std::vector<int>{128, 128, 128}));
    EXPECT_PRED2(near, rgb(10, 20), (std::vector<int>{128, 128, 128}));
    EXPECT_PRED2(near, rgb(1, 1), (std::vector<int>{0, 0, 0}));
}

}  // namespace
