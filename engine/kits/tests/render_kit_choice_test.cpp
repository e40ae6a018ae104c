// The kit a driver gets: on Mesa's software renderer the fragment-program
// kit with every program of the game folder accepted, the next kit in order
// when forced or when a program is missing or turned down. Needs a display:
// runs under Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/kits/kit_arbfp.h"
#include "engine/kits/kit_nv.h"
#include "engine/kits/kit_r250.h"
#include "engine/render/render_kit.h"
#include "engine/kits/render_kit_choice.h"
#include "engine/render/tests/kit_programs.h"
#include "engine/render/tests/log_capture.h"
#include "engine/render/tests/pixel_frame.h"
#include "platform/device_forms.h"
#include "platform/gl/standins.h"
#include "platform/window.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

namespace {

// The fixture clears the kit variable on both sides of a test and points the engine at the full
// game folder, so a kit forced in one test cannot steer the next. Tests that need another folder
// set the path again in their body, before the engine starts.
class RenderKitChoice : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv(kRenderKitVariable);
        // A skip returns from SetUp and the test body does not run, but TearDown still does. That
        // is why TearDown checks window_ before destroying it.
        if (!openPixelDisplay("0")) GTEST_SKIP() << "no display";
        window_ = pixelWindow(32, 32, "render kit choice");
        ASSERT_NE(window_, nullptr);
        vorn_set_game_path(VORN_GAME_DIR);
    }
    void TearDown() override {
        ::unsetenv(kRenderKitVariable);
        vorn_set_game_path("");
        if (window_) plat::windowSystem().destroyWindow(window_);
    }
    // Starts the engine on a display, runs `check` with the kit installed,
    // and shuts it down again.
    template <class Check>
    void withKit(Check check) {
        // A failed ASSERT in here returns from withKit alone, not from the test that called it, so
        // the lines after the call still run.
        EngineRef* e = Engine_GetEngine();
        ASSERT_TRUE(Engine_initialize(e, nullptr)) << (Engine_getError(e) ? Engine_getError(e) : "");
        // Type 2 is the one rcore::createDisplay accepts; any other gives no display.
        DisplayRef* display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(window_));
        ASSERT_NE(display, nullptr);
        EXPECT_TRUE(Engine_selectDisplay(e, display));
        // A failed ASSERT in `check` leaves only the lambda, so the display is still destroyed and
        // the engine shut down for the next test.
        check();
        Engine_destroyDisplay(e, display);
        Engine_shutdown(e);
    }
    plat::Window* window_ = nullptr;
};

bool anyLineStartsWith(const char* prefix) {
    for (const std::string& line : LogCapture::lines())
        if (line.rfind(prefix, 0) == 0 || line.find(std::string("\n") + prefix) != std::string::npos) return true;
    return false;
}

TEST_F(RenderKitChoice, MesaGetsTheFragmentProgramKitWithEveryProgram) {
    LogCapture log;
    withKit([&] {
        EXPECT_TRUE(log.has("R300 render-kit installed."));
        EXPECT_FALSE(log.has("Default gl renderer installed."));
        EXPECT_FALSE(anyLineStartsWith("Error loading program"));
        EXPECT_FALSE(anyLineStartsWith("error at line"));
        EXPECT_FALSE(anyLineStartsWith("R300 failed"));
        auto* kit = dynamic_cast<r_R300RenderKit*>(renderKit);
        ASSERT_NE(kit, nullptr);
        for (int i = 0; i < r_R300RenderKit::kVertexProgramCount; ++i)
            EXPECT_NE(kit->vertexProgram(r_R300RenderKit::VertexProgram(i)), 0u) << i;
        // The loop begins at kIllumMaskPoint, so a state numbered below it is not checked. Each
        // state from there on needs both a program and a list, and 0 stands for none.
        for (int s = r_R300RenderKit::kIllumMaskPoint; s < r_R300RenderKit::kFragmentStateCount; ++s) {
            EXPECT_NE(kit->fragmentProgram(r_R300RenderKit::FragmentState(s)), 0u) << s;
            EXPECT_NE(kit->fragmentList(r_R300RenderKit::FragmentState(s)), 0u) << s;
        }
    });
}

TEST_F(RenderKitChoice, TheVariableForcesAKitAndAnUnknownNameIsIgnored) {
    struct Case {
        const char* value;
        const char* installed;
        const char* said;
    };
    // The values mix upper and lower case because names match either way, and the log line quotes
    // the value as it was written. An unknown name is no error: the choice falls back to the
    // driver, which on Mesa means R300.
    const Case cases[] = {
        {"gl", "Default gl renderer installed.", "Render kit \"gl\" forced by VORN_RENDER_KIT."},
        {"R300", "R300 render-kit installed.", "Render kit \"R300\" forced by VORN_RENDER_KIT."},
        {"r250", "R250 render-kit installed.", "Render kit \"r250\" forced by VORN_RENDER_KIT."},
        {"NV20", "NV20 render-kit installed.", "Render kit \"NV20\" forced by VORN_RENDER_KIT."},
        {"nv99", "R300 render-kit installed.",
         "Unknown render kit \"nv99\" in VORN_RENDER_KIT; choosing by the driver."},
    };
    for (const Case& c : cases) {
        ::setenv(kRenderKitVariable, c.value, 1);
        // The capture opens before the engine starts, because the lines looked for are written
        // while the kit is being chosen.
        LogCapture log;
        withKit([&] {
            EXPECT_TRUE(log.has(c.installed)) << c.value;
            EXPECT_TRUE(log.has(c.said)) << c.value;
        });
    }
    ::setenv(kRenderKitVariable, "gl", 1);
    LogCapture log;
    // With "gl" forced the R300 kit is not even tried, so neither its installed line nor a failed
    // line may appear.
    withKit([&] { EXPECT_FALSE(anyLineStartsWith("R300")); });
}

// The combiner kit runs on the stand-ins, the ATI fragment-shader kit on
// Mesa's own extension; forced, each installs with every program, set-up
// and shader accepted.
TEST_F(RenderKitChoice, TheOlderKitsInstallWhenForcedWithEveryProgram) {
    for (const char* name : {"nv20", "r250"}) {
        // Names the forced kit in each failure message, since both passes run the same checks.
        SCOPED_TRACE(name);
        ::setenv(kRenderKitVariable, name, 1);
        LogCapture log;
        withKit([&] {
            EXPECT_FALSE(anyLineStartsWith("Error loading"));
            EXPECT_FALSE(anyLineStartsWith("error at line"));
            EXPECT_FALSE(anyLineStartsWith("NV20 failed"));
            EXPECT_FALSE(anyLineStartsWith("R250 failed"));
            // Both older kits derive from r_NVLightingKit, so this cast covers what they share,
            // and the casts below tell which of the two was installed.
            auto* kit = dynamic_cast<r_NVLightingKit*>(renderKit);
            ASSERT_NE(kit, nullptr);
            EXPECT_NE(kit->cubeMap(), nullptr);
            if (auto* nv = dynamic_cast<r_NVRenderKit*>(kit)) {
                EXPECT_TRUE(log.has("NV20 render-kit installed."));
                for (int i = 0; i < r_NVLightingKit::kVertexProgramCount; ++i)
                    EXPECT_NE(kit->vertexProgram(r_NVLightingKit::VertexProgram(i)), 0u) << i;
                for (int l = 0; l < r_NVRenderKit::kSetupListCount; ++l)
                    EXPECT_NE(nv->setupList(r_NVRenderKit::SetupList(l)), 0u) << l;
            } else {
                auto* r250 = dynamic_cast<r_R250RenderKit*>(kit);
                ASSERT_NE(r250, nullptr);
                EXPECT_TRUE(log.has("R250 render-kit installed."));
                // For this kit 0 is the right answer here, unlike in the loops around it, so the
                // two kits cannot share one loop over the vertex programs.
                EXPECT_EQ(kit->vertexProgram(r_NVLightingKit::kRenderZ), 0u) << "its depth pass has none";
                for (int s = 0; s < r_NVLightingKit::kFragmentSetupCount; ++s) {
                    EXPECT_NE(r250->fragmentShader(r_NVLightingKit::FragmentSetup(s)), 0u) << s;
                    EXPECT_NE(r250->setupList(r_NVLightingKit::FragmentSetup(s)), 0u) << s;
                }
            }
        });
    }
}

// Without the stand-ins Mesa has no register combiners: the combiner kit
// says so and the GL kit follows; the ATI kit needs none of them.
TEST_F(RenderKitChoice, WithoutTheStandInsTheCombinerKitGivesWayToTheNext) {
    // The setting lasts beyond this test's engine runs, so it has to be put back at the end or
    // later tests would lose the combiner kit.
    plat::gl::allowStandIns(false);
    ::setenv(kRenderKitVariable, "nv20", 1);
    {
        LogCapture log;
        withKit([&] {
            EXPECT_TRUE(log.has("NV20 failed - no NV_register_combiners"));
            EXPECT_TRUE(log.has("Default gl renderer installed."));
            // The cast also gives null when no kit is installed at all; the log line before it is
            // what shows that the GL kit took over.
            EXPECT_EQ(dynamic_cast<r_NVLightingKit*>(renderKit), nullptr);
        });
    }
    ::setenv(kRenderKitVariable, "r250", 1);
    {
        LogCapture log;
        withKit([&] { EXPECT_TRUE(log.has("R250 render-kit installed.")); });
    }
    // Reached even when a check above fails, because a failed ASSERT inside withKit returns only
    // from withKit.
    plat::gl::allowStandIns(true);
}

TEST_F(RenderKitChoice, AProgramTheDriverTurnsDownLeavesTheKitOutWithTheReport) {
    ScratchFolder folder("kit-programs");
    copyKitPrograms(folder.path());
    std::ofstream(folder.file("render/ati/r300/bump_diffuse.fp1"), std::ios::trunc)
        << "!!ARBfp1.0\nTEMP a;\nMOV result.color, nowhere;\nEND\n";
    // Replaces the path set by SetUp and must come before withKit, as the programs are read while
    // the kit installs.
    vorn_set_game_path(folder.path().c_str());
    LogCapture log;
    withKit([&] {
        EXPECT_TRUE(log.has("Error loading program bump_diffuse.fp1"));
        EXPECT_TRUE(anyLineStartsWith("error at line 3 character "));
        EXPECT_TRUE(log.has("R300 failed - its programs did not load"));
        EXPECT_FALSE(log.has("R300 render-kit installed."));
        EXPECT_TRUE(log.has("R250 render-kit installed.")) << "the next kit in order";
        EXPECT_EQ(dynamic_cast<r_R300RenderKit*>(renderKit), nullptr);
    });
}

// A file that is absent is reported differently from one the driver rejects: the message names the
// path relative to the game folder. One missing program is enough to drop the whole kit.
TEST_F(RenderKitChoice, AMissingProgramLeavesTheKitOut) {
    ScratchFolder folder("kit-programs");
    copyKitPrograms(folder.path());
    std::filesystem::remove(folder.file("render/ati/r300/diffspec.vp1"));
    vorn_set_game_path(folder.path().c_str());
    LogCapture log;
    withKit([&] {
        EXPECT_TRUE(log.has("R300 failed - no program render/ati/r300/diffspec.vp1"));
        EXPECT_TRUE(log.has("R250 render-kit installed.")) << "the next kit in order";
    });
}

// Walks the kit through both ways of ending: the last display destroyed, and the engine shut down
// while a display still exists. It calls the engine directly because withKit always destroys the
// display first.
TEST_F(RenderKitChoice, NoKitOutlivesItsDisplaysOrTheRenderer) {
    EngineRef* e = Engine_GetEngine();
    ASSERT_TRUE(Engine_initialize(e, nullptr));
    DisplayRef* display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(window_));
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(Engine_selectDisplay(e, display));
    EXPECT_NE(renderKit, nullptr);
    Engine_destroyDisplay(e, display);
    // This was the only display, so the shared context went with it, and a kit's programs and
    // lists cannot outlive their context.
    EXPECT_EQ(renderKit, nullptr);
    // A display that is gone cannot be selected, and gets no kit.
    EXPECT_FALSE(Engine_selectDisplay(e, display));
    EXPECT_EQ(renderKit, nullptr);

    // Creating a display again after the last one went makes a new shared context, and selecting
    // it must install a kit anew.
    display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(window_));
    ASSERT_TRUE(Engine_selectDisplay(e, display));
    EXPECT_NE(renderKit, nullptr);
    Engine_shutdown(e);
    EXPECT_EQ(renderKit, nullptr);
}

}  // namespace
