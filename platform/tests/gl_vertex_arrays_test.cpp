// Vertex array range with fences, and vertex array objects, through our
// stand-ins on the real driver under Xvfb: memory leased for vertices,
// drawn from, fenced, and reused must draw what was in it at each draw.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gl/gl_api.h"
#include "platform/gl/standins.h"
#include "platform/tests/gl_test_context.h"

namespace {

// A quad over the left or right half of the window.
void writeQuad(float* at, bool right) {
    // No matrix is set in these tests, so these are clip coordinates: the left quad spans x from
    // -1 to 0, which is pixels 0 to 15 of the 32 across, and the right one pixels 16 to 31.
    float x0 = right ? 0.0f : -1.0f, x1 = right ? 1.0f : 0.0f;
    const float quad[8] = {x0, -1, x1, -1, x1, 1, x0, 1};
    // Writes eight floats, two for each corner, so the caller needs room for that many at the
    // address.
    std::memcpy(at, quad, sizeof quad);
}

// Works on its own copy, so the caller's string stays whole. The first match is cut and the spaces
// around it remain; a name that is not found changes nothing.
std::string without(std::string extensions, const char* name) {
    size_t at = extensions.find(name);
    if (at != std::string::npos) extensions.erase(at, std::strlen(name));
    return extensions;
}

class VertexArrays : public StandInContext {
protected:
    void SetUp() override {
        if (!open()) GTEST_SKIP() << "no display";
    }
    void clear() {
        proc<decltype(&glClearColor)>("glClearColor")(0, 0, 0, 0);
        proc<decltype(&glClear)>("glClear")(GL_COLOR_BUFFER_BIT);
    }
    void colour(float r, float g, float b) { proc<decltype(&glColor3f)>("glColor3f")(r, g, b); }
    // Samples one pixel well inside each half, at x 4 and x 28 of row 16, away from the edge at x
    // 16. Alpha is not compared.
    void expectHalves(const uint8_t left[3], const uint8_t right[3]) {
        std::vector<uint8_t> frame = readFrame();
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(pixel(frame, 4, 16)[k], left[k]) << "left, channel " << k;
            EXPECT_EQ(pixel(frame, 28, 16)[k], right[k]) << "right, channel " << k;
        }
    }
};

// Draws twice from one leased block with a fence between, then compares both halves of the window.
// The whole course runs once per extension string, and a pass ends with its own uninstall so that
// the next install starts afresh.
TEST_F(VertexArrays, RangeMemoryFencedAndReusedDrawsWhatEachDrawSaw) {
    // With sync objects and a mapped buffer, and without either.
    const std::string kDrivers[] = {
        driverExtensions,
        without(without(driverExtensions, "GL_ARB_sync"), "GL_ARB_buffer_storage"),
    };
    for (const std::string& extensions : kDrivers) {
        // Names the pass in a failure message, since both passes run the same lines.
        SCOPED_TRACE(extensions == driverExtensions ? "sync objects" : "finish");
        std::string all = install(extensions);
        ASSERT_NE(all.find("GL_NV_vertex_array_range"), std::string::npos);
        ASSERT_NE(all.find("GL_NV_fence"), std::string::npos);
        auto allocate = proc<void* (*)(GLsizei, GLfloat, GLfloat, GLfloat)>("wglAllocateMemoryNV");
        auto freeMemory = proc<void (*)(void*)>("wglFreeMemoryNV");
        auto range = proc<PFNGLVERTEXARRAYRANGENVPROC>("glVertexArrayRangeNV");
        auto genFences = proc<PFNGLGENFENCESNVPROC>("glGenFencesNV");
        auto setFence = proc<PFNGLSETFENCENVPROC>("glSetFenceNV");
        auto testFence = proc<PFNGLTESTFENCENVPROC>("glTestFenceNV");
        auto finishFence = proc<PFNGLFINISHFENCENVPROC>("glFinishFenceNV");
        auto isFence = proc<PFNGLISFENCENVPROC>("glIsFenceNV");
        auto getFenceiv = proc<PFNGLGETFENCEIVNVPROC>("glGetFenceivNV");
        auto deleteFences = proc<PFNGLDELETEFENCESNVPROC>("glDeleteFencesNV");
        auto enableClient = proc<decltype(&glEnableClientState)>("glEnableClientState");
        auto disableClient = proc<decltype(&glDisableClientState)>("glDisableClientState");
        auto isEnabled = proc<decltype(&glIsEnabled)>("glIsEnabled");
        auto vertexPointer = proc<decltype(&glVertexPointer)>("glVertexPointer");
        auto drawArrays = proc<decltype(&glDrawArrays)>("glDrawArrays");
        auto getIntegerv = proc<decltype(&glGetIntegerv)>("glGetIntegerv");
        // A lease of zero bytes gives null, not an empty block.
        ASSERT_EQ(allocate(0, 0, 0, 1), nullptr);
        auto* memory = static_cast<float*>(allocate(4096, 0, 0, 1));
        ASSERT_NE(memory, nullptr);
        range(4096, memory);
        enableClient(GL_VERTEX_ARRAY_RANGE_NV);
        EXPECT_TRUE(isEnabled(GL_VERTEX_ARRAY_RANGE_NV));
        GLuint fence = 0;
        genFences(1, &fence);
        EXPECT_FALSE(isFence(fence));  // a name, not yet a fence

        clear();
        writeQuad(memory, false);
        vertexPointer(2, GL_FLOAT, 0, memory);
        // Starts at -1 so that a query that writes nothing cannot pass for the expected 0.
        GLint bound = -1;
        getIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
        EXPECT_EQ(bound, 0);  // the caller's binding is left as it was
        enableClient(GL_VERTEX_ARRAY);
        colour(1, 0, 0);
        drawArrays(GL_QUADS, 0, 4);
        // Placed after the draw, so that once the fence has passed the draw is done with the
        // memory. Without that wait, the rewrite below could change vertices still being read.
        setFence(fence, GL_ALL_COMPLETED_NV);
        EXPECT_TRUE(isFence(fence));
        GLint condition = 0;
        getFenceiv(fence, GL_FENCE_CONDITION_NV, &condition);
        EXPECT_EQ(condition, GL_ALL_COMPLETED_NV);
        finishFence(fence);
        // True at the first try, with no polling, because finishFence has already waited.
        EXPECT_TRUE(testFence(fence));
        GLint status = 0;
        getFenceiv(fence, GL_FENCE_STATUS_NV, &status);
        EXPECT_EQ(status, GL_TRUE);
        // The fence has passed: the same memory takes the next draw's data.
        writeQuad(memory, true);
        colour(0, 1, 0);
        // The vertex pointer is not set again: the new corners must be picked up from the same
        // address.
        drawArrays(GL_QUADS, 0, 4);
        const uint8_t red[3] = {255, 0, 0}, green[3] = {0, 255, 0};
        // Red on the left shows that the rewrite did not reach back into the first draw; green on
        // the right shows that the second draw did not use the old corners.
        expectHalves(red, green);

        // The context outlives the pass, so client state is switched off before the memory behind
        // the vertex pointer is freed and the next pass begins.
        disableClient(GL_VERTEX_ARRAY);
        disableClient(GL_VERTEX_ARRAY_RANGE_NV);
        EXPECT_FALSE(isEnabled(GL_VERTEX_ARRAY_RANGE_NV));
        deleteFences(1, &fence);
        EXPECT_FALSE(isFence(fence));
        freeMemory(memory);
        // Checks only that a lease of the same size succeeds after the free; the address may
        // differ.
        void* again = allocate(4096, 0, 0, 1);
        EXPECT_NE(again, nullptr);
        freeMemory(again);
        plat::gl::uninstallStandIns();
    }
}

// Puts both quads in one object buffer and picks between them by index, first with indices from
// plain memory, then with indices from a second object buffer. The colour of each half tells which
// indices were used.
TEST_F(VertexArrays, ObjectBuffersFeedArraysAndElementArrays) {
    std::string all = install(driverExtensions);
    ASSERT_NE(all.find("GL_ATI_vertex_array_object"), std::string::npos);
    ASSERT_NE(all.find("GL_ATI_element_array"), std::string::npos);
    auto newBuffer = proc<PFNGLNEWOBJECTBUFFERATIPROC>("glNewObjectBufferATI");
    auto isBuffer = proc<PFNGLISOBJECTBUFFERATIPROC>("glIsObjectBufferATI");
    auto update = proc<PFNGLUPDATEOBJECTBUFFERATIPROC>("glUpdateObjectBufferATI");
    auto getBufferiv = proc<PFNGLGETOBJECTBUFFERIVATIPROC>("glGetObjectBufferivATI");
    auto freeBuffer = proc<PFNGLFREEOBJECTBUFFERATIPROC>("glFreeObjectBufferATI");
    auto arrayObject = proc<PFNGLARRAYOBJECTATIPROC>("glArrayObjectATI");
    auto getArrayiv = proc<PFNGLGETARRAYOBJECTIVATIPROC>("glGetArrayObjectivATI");
    auto mapBuffer = proc<PFNGLMAPOBJECTBUFFERATIPROC>("glMapObjectBufferATI");
    auto unmapBuffer = proc<PFNGLUNMAPOBJECTBUFFERATIPROC>("glUnmapObjectBufferATI");
    auto elementPointer = proc<PFNGLELEMENTPOINTERATIPROC>("glElementPointerATI");
    auto drawElementArray = proc<PFNGLDRAWELEMENTARRAYATIPROC>("glDrawElementArrayATI");
    auto enableClient = proc<decltype(&glEnableClientState)>("glEnableClientState");
    auto getIntegerv = proc<decltype(&glGetIntegerv)>("glGetIntegerv");

    float quads[16];
    // Corners 0 to 3 are the left quad and 4 to 7 the right; the index lists below rely on this
    // order.
    writeQuad(quads, false);
    writeQuad(quads + 8, true);
    GLuint vertices = newBuffer(sizeof quads, quads, GL_STATIC_ATI);
    ASSERT_NE(vertices, 0u);
    EXPECT_TRUE(isBuffer(vertices));
    // Buffer name 0 stands for failure, which is what a size of zero gives.
    EXPECT_EQ(newBuffer(0, nullptr, GL_STATIC_ATI), 0u);
    GLint size = 0;
    getBufferiv(vertices, GL_OBJECT_BUFFER_SIZE_ATI, &size);
    EXPECT_EQ(size, static_cast<GLint>(sizeof quads));

    clear();
    enableClient(GL_VERTEX_ARRAY);
    // Two floats a corner, stride 0 for tightly packed, starting at offset 0 of the buffer.
    arrayObject(GL_VERTEX_ARRAY, 2, GL_FLOAT, 0, vertices, 0);
    GLint source = 0;
    getArrayiv(GL_VERTEX_ARRAY, GL_ARRAY_OBJECT_BUFFER_ATI, &source);
    EXPECT_EQ(source, static_cast<GLint>(vertices));
    // Sourcing an array from an object buffer must not leave a buffer bound where the caller had
    // none.
    GLint bound = -1;
    getIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ(bound, 0);
    // Indices from memory draw the left quad in red.
    const GLuint left[4] = {0, 1, 2, 3};
    enableClient(GL_ELEMENT_ARRAY_ATI);
    elementPointer(GL_UNSIGNED_INT, left);
    colour(1, 0, 0);
    drawElementArray(GL_QUADS, 4);
    // Indices from an object buffer draw the right quad in blue.
    const GLuint right[4] = {4, 5, 6, 7};
    // Filled with the left quad's indices on purpose. If the update below had no effect, the blue
    // draw would cover the left half and leave the right one black, and expectHalves would fail.
    GLuint indices = newBuffer(sizeof right, left, GL_DYNAMIC_ATI);
    update(indices, 0, sizeof right, right, GL_DISCARD_ATI);
    // Takes the place of the memory pointer set by elementPointer, so the next drawElementArray
    // reads its indices from the buffer.
    arrayObject(GL_ELEMENT_ARRAY_ATI, 1, GL_UNSIGNED_INT, 0, indices, 0);
    colour(0, 0, 1);
    drawElementArray(GL_QUADS, 4);
    const uint8_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
    expectHalves(red, blue);

    // Reads back the updated indices, 4 to 7, and not the 0 to 3 the buffer was made with.
    auto* mapped = static_cast<const GLuint*>(mapBuffer(indices));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped[0], 4u);
    EXPECT_EQ(mapped[3], 7u);
    // Unmapped before it is freed; the mapped pointer must not be used from here on.
    unmapBuffer(indices);
    freeBuffer(indices);
    freeBuffer(vertices);
    EXPECT_FALSE(isBuffer(vertices));
}

}  // namespace
