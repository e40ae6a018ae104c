// The stand-ins' teardown: after an uninstall (the renderer's stop) no
// stand-in answers a name, and a new install (the next start) knows nothing
// of the blocks and fences of the one before. Under Xvfb.
#include <gtest/gtest.h>

#include "platform/gl/gl_api.h"
#include "platform/gl/standins.h"
#include "platform/tests/gl_test_context.h"

namespace {

// When open() returns false the skip in SetUp keeps the test body from running, but the base
// TearDown still runs, so it has to cope with a window or context that was never made.
class StandInTeardown : public StandInContext {
protected:
    void SetUp() override {
        if (!open()) GTEST_SKIP() << "no display";
    }
};

TEST_F(StandInTeardown, AnUninstallDropsEveryStandInAndItsObjects) {
    std::string all = install(driverExtensions);
    ASSERT_NE(all.find("GL_NV_vertex_array_range"), std::string::npos);
    ASSERT_NE(all.find("GL_ATI_vertex_array_object"), std::string::npos);
    auto allocate = proc<void* (*)(GLsizei, GLfloat, GLfloat, GLfloat)>("wglAllocateMemoryNV");
    auto genFences = proc<PFNGLGENFENCESNVPROC>("glGenFencesNV");
    auto setFence = proc<PFNGLSETFENCENVPROC>("glSetFenceNV");
    auto newBuffer = proc<PFNGLNEWOBJECTBUFFERATIPROC>("glNewObjectBufferATI");
    // A null entry would crash at the first call below, so the test stops here instead.
    ASSERT_TRUE(allocate && genFences && setFence && newBuffer);
    ASSERT_NE(allocate(4096, 0, 0, 1), nullptr);
    GLuint fence = 0;
    genFences(1, &fence);
    // Setting the fence matters: a name that is only generated is not yet a fence, and the last
    // check would then pass without proving anything.
    setFence(fence, GL_ALL_COMPLETED_NV);
    const float data[4] = {1, 2, 3, 4};
    const GLuint buffer = newBuffer(sizeof data, data, GL_STATIC_ATI);
    ASSERT_NE(buffer, 0u);

    plat::gl::uninstallStandIns();
    // Asked of standInProc directly, because proc() falls back to the driver's own entry and would
    // hide the null.
    for (const char* name : {"wglAllocateMemoryNV", "glVertexArrayRangeNV", "glIsFenceNV", "glNewObjectBufferATI",
                             "glArrayObjectATI", "glCombinerInputNV", "wglSwapIntervalEXT"})
        EXPECT_EQ(plat::gl::standInProc(name), nullptr) << name;

    install(driverExtensions);
    auto isFence = proc<PFNGLISFENCENVPROC>("glIsFenceNV");
    auto isBuffer = proc<PFNGLISOBJECTBUFFERATIPROC>("glIsObjectBufferATI");
    ASSERT_TRUE(isFence && isBuffer);
    // Nothing was generated since the second install, so a true answer could only come from state
    // left by the first.
    EXPECT_FALSE(isFence(fence));
    EXPECT_FALSE(isBuffer(buffer));
}

}  // namespace
