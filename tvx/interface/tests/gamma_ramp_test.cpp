/*
 * Checks the gamma functions against a fake window that keeps the ramp it is shown. Their state
 * lives outside the fixture, so the fixture attaches a window before each test and undoes
 * everything after it. Once a ramp is saved, setGamma changes the game ramp, and the window shows
 * it while gamma is active.
 */
#include <gtest/gtest.h>

#include "tvx/interface/gamma_ramp.h"
#include "tvx/interface/tests/fake_window.h"

namespace {

struct GammaRamp : testing::Test {
    void SetUp() override { setGammaWindow(&window); }
    // Detaching comes last because restoring still needs the window, which is destroyed with the
    // fixture.
    void TearDown() override {
        setGammaActive(false);
        restoreGamma();
        setGammaWindow(nullptr);
    }
    FakeGammaWindow window;
};

TEST_F(GammaRamp, GammaValuesBuildTheGameRamp) {
    // Nothing before a ramp was saved: the game ramp stays the identity.
    setGamma(2.0f);
    EXPECT_EQ(gameGammaRamp()[64], 64 * 256);
    saveGammaRamp();
    ASSERT_TRUE(gammaRampSaved());
    struct {
        float gamma;
        int index;
        uint16_t entry;
    } cases[] = {{1.0f, 0, 0}, {1.0f, 1, 256}, {1.0f, 255, 65280}, {2.0f, 64, 127 * 256}, {4.0f, 16, 127 * 256}};
    // Gamma 2.0 at index 64 gives 255 * sqrt(64 / 255) = 127.75, cut to 127 and stored times 256.
    for (const auto& c : cases) {
        setGamma(c.gamma);
        EXPECT_EQ(gameGammaRamp()[c.index], c.entry) << c.gamma << " at " << c.index;
        EXPECT_EQ(gameGammaRamp()[512 + c.index], c.entry);
    }
    // Outside 0.5 to 4.0 nothing changes.
    setGamma(1.0f);
    setGamma(4.01f);
    setGamma(0.49f);
    EXPECT_EQ(gameGammaRamp()[64], 64 * 256);
}

TEST_F(GammaRamp, OnlyFullscreenShowsTheGameRamp) {
    // Without this save, setGamma would leave the identity and entry 64 would never reach 127 *
    // 256.
    saveGammaRamp();
    setGamma(2.0f);
    EXPECT_EQ(window.rampsSet, 0);  // windowed: the display keeps its ramp
    setGammaActive(true);
    EXPECT_EQ(window.shown[64], 127 * 256);
    setGamma(1.0f);
    EXPECT_EQ(window.shown[64], 64 * 256);
    setGammaActive(false);
    EXPECT_EQ(0, std::memcmp(window.shown, window.desktop, sizeof window.shown));
    restoreGamma();
    EXPECT_FALSE(gammaRampSaved());
}

TEST_F(GammaRamp, FullscreenBeforeAnySaveNeverShowsBlack) {
    setGammaActive(true);
    EXPECT_EQ(window.shown[255], 255 * 256);
    setGammaActive(false);
    EXPECT_EQ(window.shown[255], 255 * 256);
    // A saved ramp whose last red entry is 0 is not put back: gamma 1.0 is.
    std::memset(window.shown, 0, sizeof window.shown);
    saveGammaRamp();
    setGammaActive(true);
    restoreGamma();
    EXPECT_EQ(window.shown[128], 128 * 256);
}

}  // namespace
