// The range manager on the real driver through the GL stand-ins: a block
// leased to one buffer, reused for another in the next frame and leased
// back later, draws what each buffer holds at each draw.
// Needs a display: runs under Xvfb with Mesa's software renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/render/gl_context.h"
#include "engine/render/gl_table.h"
#include "engine/render/vertex_buffer_var.h"
#include "platform/device_forms.h"
#include "platform/gl/standins.h"
#include "platform/window.h"

namespace {

// The tests read fixed pixels of this 32 by 32 window: clip x from -1 to 0 covers columns 0 to 15,
// and 0 to 1 covers columns 16 to 31.
constexpr int kSize = 32;

// Four x,y float pairs fill the first 32 bytes and zeros the rest. The size of 1 MB equals the
// heap's single block, so two of these buffers can never hold range memory at once.
std::vector<uint8_t> quadBuffer(bool right) {
    float x0 = right ? 0.0f : -1.0f, x1 = right ? 1.0f : 0.0f;
    const float quad[8] = {x0, -1, x1, -1, x1, 1, x0, 1};
    std::vector<uint8_t> bytes(1u << 20);
    std::memcpy(bytes.data(), quad, sizeof quad);
    return bytes;
}

TEST(RangeBuffersOnTheDriver, LeaseReuseAndRebuildDrawEachBuffersOwnData) {
    ::setenv("LP_NUM_THREADS", "2", 1);
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    // Without a display the selection does not end on the real device, and the test is skipped
    // rather than failed.
    if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
    plat::WindowSpec spec;
    spec.width = kSize;
    spec.height = kSize;
    plat::Window* window = plat::windowSystem().createWindow(spec);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(vgl->bind(nullptr, true));
    plat::GLContext context = vglCreateRenderingContext(window);
    ASSERT_NE(context, nullptr);
    plat::gl::allowStandIns(true);
    ASSERT_TRUE(vgl->detectExtensions());
    ASSERT_TRUE(r_NV_VAR_BufferManager::isSupported());
    {
        // The inner scope destroys the manager while the context still exists; the context is
        // deleted only at the end of the test.
        r_NV_VAR_BufferManager m;
        ASSERT_TRUE(m.allocate(0x100000, 0x1000));  // one 1 MB block
        const std::vector<uint8_t> left = quadBuffer(false), right = quadBuffer(true);
        vgl->glClearColor(0, 0, 0, 0);
        vgl->glClear(GL_COLOR_BUFFER_BIT);
        vgl->glEnableClientState(GL_VERTEX_ARRAY);
        // Draws add up, so a draw that read the wrong data shows.
        vgl->glEnable(GL_BLEND);
        // With ONE, ONE each draw adds its own colour channel, so the final pixels tell which
        // draws covered them. If the third draw read the right-hand quad, blue would appear on the
        // right instead of the left.
        vgl->glBlendFunc(GL_ONE, GL_ONE);

        m.beginFrame();
        uint32_t a = m.createBuffer(1u << 20, 0, left.data(), true);
        ASSERT_NE(a, 0u);
        ASSERT_TRUE(m.setArrayPointer(GL_VERTEX_ARRAY, 2, GL_FLOAT, 0, a, 0));
        vgl->glColor3f(1, 0, 0);
        vgl->glDrawArrays(GL_QUADS, 0, 4);

        // The next frame takes the block from `a` for `b`: the draw before
        // must keep what it read.
        m.beginFrame();
        uint32_t b = m.createBuffer(1u << 20, 0, right.data(), true);
        ASSERT_TRUE(m.setArrayPointer(GL_VERTEX_ARRAY, 2, GL_FLOAT, 0, b, 0));
        vgl->glColor3f(0, 1, 0);
        vgl->glDrawArrays(GL_QUADS, 0, 4);
        // The only block now belongs to `b`, which has been drawn from in this frame, so `a`
        // cannot take it and the call must report failure instead of overwriting `b`.
        EXPECT_FALSE(m.setArrayPointer(GL_VERTEX_ARRAY, 2, GL_FLOAT, 0, a, 0)) << "used this frame";

        // Later `a` gets it back, rebuilt from its copy.
        m.beginFrame();
        // The second call puts an empty frame between the last draw from `b` and the return of
        // `a`.
        m.beginFrame();
        ASSERT_TRUE(m.setArrayPointer(GL_VERTEX_ARRAY, 2, GL_FLOAT, 0, a, 0));
        vgl->glColor3f(0, 0, 1);
        vgl->glDrawArrays(GL_QUADS, 0, 4);
        m.endFrame();
        vgl->glDisableClientState(GL_VERTEX_ARRAY);
        vgl->glDisable(GL_BLEND);

        // Four bytes per pixel make a row of 128 bytes, a multiple of GL's default pack alignment
        // of 4, so rows have no padding and can be indexed directly.
        std::vector<uint8_t> frame(kSize * kSize * 4);
        vgl->glFinish();
        vgl->glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        // Row 16, column 4 starts at byte (16 * 32 + 4) * 4 = 2064, well inside the left quad;
        // column 28 below is the matching spot in the right one.
        const uint8_t* l = &frame[(16 * kSize + 4) * 4];
        const uint8_t* r = &frame[(16 * kSize + 28) * 4];
        // The left must sum to red plus blue from the two draws of `a`, and the right must stay
        // pure green. Had the reuse by `b` changed what the first draw read, red would be on the
        // right.
        EXPECT_EQ(l[0], 255) << "the first buffer on the left";
        EXPECT_EQ(l[1], 0);
        EXPECT_EQ(l[2], 255) << "the rebuilt buffer on the left";
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(r[1], 255) << "the second buffer on the right";
        EXPECT_EQ(r[2], 0);
        m.freeBuffer(a);
        m.freeBuffer(b);
    }

    // A buffer larger than the heap's block draws from system memory while
    // the range is on, beside one in range memory.
    {
        r_NV_VAR_BufferManager m;
        ASSERT_TRUE(m.allocate(0x100000, 0x1000));
        // At 3 MB this cannot fit a 1 MB block, yet createBuffer and setArrayPointer must still
        // succeed for it.
        std::vector<uint8_t> large(3u << 20, 0);
        const std::vector<uint8_t> right = quadBuffer(true), left = quadBuffer(false);
        // The quad sits in the last 32 bytes, at offset 3145728 - 32 = 3145696. A draw that
        // ignored the offset would read zeros, collapse to a point and leave the left side black.
        std::memcpy(&large[large.size() - 32], left.data(), 32);
        vgl->glClear(GL_COLOR_BUFFER_BIT);
        vgl->glEnableClientState(GL_VERTEX_ARRAY);
        m.beginFrame();
        const uint32_t big = m.createBuffer(uint32_t(large.size()), 0, large.data(), true);
        const uint32_t small = m.createBuffer(1u << 20, 0, right.data(), true);
        ASSERT_NE(big, 0u);
        ASSERT_TRUE(m.setArrayPointer(GL_VERTEX_ARRAY, 2, GL_FLOAT, 0, big, uint32_t(large.size() - 32)));
        vgl->glColor3f(1, 1, 0);
        vgl->glDrawArrays(GL_QUADS, 0, 4);
        // Within the same frame the vertex source changes from system memory to range memory, so
        // state left over from the large buffer would show in this draw.
        ASSERT_TRUE(m.setArrayPointer(GL_VERTEX_ARRAY, 2, GL_FLOAT, 0, small, 0));
        vgl->glColor3f(0, 1, 1);
        vgl->glDrawArrays(GL_QUADS, 0, 4);
        m.endFrame();
        vgl->glDisableClientState(GL_VERTEX_ARRAY);
        std::vector<uint8_t> frame(kSize * kSize * 4);
        vgl->glFinish();
        vgl->glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        const uint8_t* l = &frame[(16 * kSize + 4) * 4];
        const uint8_t* r = &frame[(16 * kSize + 28) * 4];
        // Blending was switched off after the first part, so each quad's colour replaces the
        // cleared background.
        EXPECT_EQ((std::vector<int>{l[0], l[1], l[2]}), (std::vector<int>{255, 255, 0})) << "the large buffer";
        EXPECT_EQ((std::vector<int>{r[0], r[1], r[2]}), (std::vector<int>{0, 255, 255})) << "the range buffer";
        m.freeBuffer(big);
        m.freeBuffer(small);
    }

    // Attributes of the lit passes come from range memory too, through
    // ARB_vertex_program's entry: this driver has no NV_vertex_program.
    ASSERT_EQ(vgl->glVertexAttribPointerNV, nullptr);
    ASSERT_NE(vgl->glProgramStringARB, nullptr);
    {
        r_NV_VAR_BufferManager m;
        ASSERT_TRUE(m.allocate(0x100000, 0x1000));
        std::vector<uint8_t> bytes = quadBuffer(false);
        const uint8_t colour[4] = {255, 128, 0, 255};
        // Positions take bytes 0 to 31 and the colours bytes 64 to 79, four per vertex. All four
        // corners share one colour, so interpolation cannot change the value read back.
        for (int v = 0; v < 4; ++v) std::memcpy(&bytes[64 + 4 * v], colour, 4);
        // The position-invariant option leaves the vertex transform to the fixed-function path, so
        // the program only has to pass attribute 3 on as the colour.
        const char program[] =
            "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, vertex.attrib[3];\nEND\n";
        GLuint id = 0;
        vgl->glGenProgramsARB(1, &id);
        vgl->glBindProgramARB(GL_VERTEX_PROGRAM_ARB, id);
        // The length leaves out the terminating null. A program that fails to load raises a GL
        // error, which the next check catches.
        vgl->glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof program - 1),
                                program);
        ASSERT_EQ(vgl->glGetError(), GLenum(GL_NO_ERROR));
        vgl->glClear(GL_COLOR_BUFFER_BIT);
        m.beginFrame();
        uint32_t h = m.createBuffer(1u << 20, 0, bytes.data(), true);
        vgl->glEnableClientState(GL_VERTEX_ARRAY);
        ASSERT_TRUE(m.setArrayPointer(GL_VERTEX_ARRAY, 2, GL_FLOAT, 0, h, 0));
        // Normalised bytes map 128 to 128/255, about 0.5. Unnormalised, the value 128.0 would
        // clamp to full green, so the middle value checks the flag as well as the offset of 64.
        ASSERT_TRUE(m.setAttribPointer(3, 4, GL_UNSIGNED_BYTE, true, 4, h, 64));
        vgl->glEnableVertexAttribArrayARB(3);
        vgl->glEnable(GL_VERTEX_PROGRAM_ARB);
        vgl->glDrawArrays(GL_QUADS, 0, 4);
        vgl->glDisable(GL_VERTEX_PROGRAM_ARB);
        vgl->glDisableVertexAttribArrayARB(3);
        vgl->glDisableClientState(GL_VERTEX_ARRAY);
        m.endFrame();
        std::vector<uint8_t> frame(kSize * kSize * 4);
        vgl->glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        const uint8_t* l = &frame[(16 * kSize + 4) * 4];
        EXPECT_EQ(l[0], 255);
        // One step of tolerance allows for rounding from byte to float and back.
        EXPECT_NEAR(l[1], 128, 1);
        EXPECT_EQ(l[2], 0);
        EXPECT_EQ(frame[(16 * kSize + 28) * 4], 0) << "nothing right of the quad";
        vgl->glDeleteProgramsARB(1, &id);
        m.freeBuffer(h);
    }
    // Teardown runs in reverse: the context is released before it is deleted, the entry points are
    // unbound, and the window it was made for goes last.
    plat::glDriver().makeCurrent(nullptr, nullptr);
    plat::glDriver().deleteContext(context);
    vgl->unbind();
    plat::windowSystem().destroyWindow(window);
}

}  // namespace
