// Needs a display: runs under Xvfb with Mesa's software renderer.
#include <gtest/gtest.h>

#include "engine/render/gl_context.h"
#include "engine/render/gl_table.h"
#include "engine/render/renderer_errors.h"
#include "engine/render/tests/log_capture.h"
#include "platform/device_forms.h"
#include "platform/gl/standins.h"
#include "platform/window.h"

namespace {

TEST(GLContext, DriverReportAndExtensionsOnARealContext) {
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    // Without a display the automatic choice is not the real form; the skip comes before anything
    // is created, so there is nothing to undo.
    if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
    plat::WindowSpec spec;
    spec.width = 32;
    spec.height = 32;
    plat::Window* window = plat::windowSystem().createWindow(spec);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(vgl->bind(nullptr, true));
    // Capturing starts before the context is made, because the driver's strings are logged during
    // that call.
    LogCapture log;
    plat::GLContext context = vglCreateRenderingContext(window);
    ASSERT_NE(context, nullptr);
    EXPECT_NE(log.find("GL_VENDOR: "), "");
    EXPECT_NE(log.find("GL_RENDERER: "), "");
    EXPECT_NE(log.find("GL_VERSION: "), "");
    // The extension list is longer than a log line; it arrives cut, whole
    // up to the cut.
    std::string extensions = log.find("GL_EXTENSIONS: ");
    EXPECT_NE(extensions.find("GL_ARB_multitexture"), std::string::npos);
    EXPECT_LE(extensions.size(), 4095u);

    plat::gl::allowStandIns(false);
    EXPECT_TRUE(vgl->detectExtensions());
    EXPECT_NE(vgl->glActiveTextureARB, nullptr);
    EXPECT_NE(vgl->glClientActiveTextureARB, nullptr);
    EXPECT_TRUE(vgl->hasARBFragmentProgram);
    // Mesa lists none of these, so without our stand-ins their entries stay
    // null although GLX answers any name.
    EXPECT_EQ(vgl->glCombinerParameterfvNV, nullptr);
    EXPECT_EQ(vgl->wglSwapIntervalEXT, nullptr);
    EXPECT_FALSE(vgl->hasNVTextureShader);
    // With them, the table binds ours.
    plat::gl::allowStandIns(true);
    EXPECT_TRUE(vgl->detectExtensions());
    EXPECT_NE(vgl->glCombinerParameterfvNV, nullptr);
    EXPECT_NE(vgl->glCombinerStageParameterfvNV, nullptr);
    EXPECT_TRUE(vgl->hasNVTextureShader);
    EXPECT_NE(vgl->wglSwapIntervalEXT, nullptr);
    // Starts at 0 so that the 8 can only have come from the query.
    GLint combiners = 0;
    vgl->glGetIntegerv(GL_MAX_GENERAL_COMBINERS_NV, &combiners);
    EXPECT_EQ(combiners, 8);

    EXPECT_EQ(describePixelFormat(window, 1), 1);
    EXPECT_TRUE(log.has("Pixel format #1 of 1."));
    EXPECT_TRUE(log.has("Depth bits: 24"));
    EXPECT_TRUE(log.has("Stencil bits: 8"));

    // The context is made not current before it is deleted, and the window it was created for goes
    // last.
    plat::glDriver().makeCurrent(nullptr, nullptr);
    plat::glDriver().deleteContext(context);
    vgl->unbind();
    plat::windowSystem().destroyWindow(window);
}

TEST(GLContext, NoContextWithoutADriver) {
    plat::selectDeviceForm(plat::DeviceForm::null);
    LogCapture log;
    // In the null form bind fails and leaves glGetString null, yet glText still has to return
    // printable text.
    EXPECT_FALSE(vgl->bind(nullptr, true));
    EXPECT_EQ(vgl->glGetString, nullptr);
    EXPECT_STREQ(glText(GL_VENDOR), "(null)");
    plat::Window* window = plat::windowSystem().createWindow(plat::WindowSpec{});
    EXPECT_EQ(vglCreateRenderingContext(window), nullptr);
    EXPECT_TRUE(log.has("vglCreateRenderingContext: Error - wglCreateContext failed."));
    // Clears what the failed creation may have left, so the error read below belongs to
    // detectExtensions.
    rcore::clearError();
    EXPECT_FALSE(vgl->detectExtensions());
    EXPECT_STREQ(rcore::getError(), "ERR_NOGLEXTENSIONS");
    rcore::clearError();
    plat::windowSystem().destroyWindow(window);
    vgl->unbind();
    // The selected form outlasts this test, so the automatic one is put back for those that run
    // after it.
    plat::selectDeviceForm(plat::DeviceForm::automatic);
}

}  // namespace
