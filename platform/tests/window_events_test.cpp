#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/device_forms.h"
#include "platform/window.h"
#include "platform/window_sdl.h"

namespace {

struct SdlWindowEvents : testing::Test {
    void SetUp() override {
        plat::selectDeviceForm(plat::DeviceForm::automatic);
        if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
        plat::WindowSpec spec;
        spec.width = 64;
        spec.height = 48;
        window = plat::windowSystem().createWindow(spec);
        ASSERT_NE(window, nullptr);
        plat::WindowEvent e;
        while (plat::windowSystem().pollEvent(e)) {
        }
    }
    void TearDown() override {
        if (window) plat::windowSystem().destroyWindow(window);
    }
    void pushKey(Uint32 type, SDL_Keycode key, SDL_Scancode scan, Uint16 mod, Uint8 repeat = 0) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(plat::sdlWindowOf(window));
        e.key.keysym.sym = key;
        e.key.keysym.scancode = scan;
        e.key.keysym.mod = mod;
        e.key.repeat = repeat;
        SDL_PushEvent(&e);
    }
    // The next key event; the window's own events (shown, exposed...) may
    // come between.
    plat::WindowEvent nextKey() {
        plat::WindowEvent e;
        for (int i = 0; i < 100; ++i) {
            if (!plat::windowSystem().pollEvent(e)) {
                SDL_Delay(1);
                continue;
            }
            if (e.kind == plat::WindowEventKind::keyDown || e.kind == plat::WindowEventKind::keyUp) return e;
        }
        ADD_FAILURE() << "no key event";
        return plat::WindowEvent{};
    }
    plat::Window* window = nullptr;
};

TEST_F(SdlWindowEvents, KeysCarryTheirScanCodesAndTheSystemFlag) {
    struct {
        SDL_Keycode key;
        SDL_Scancode scan;
        Uint16 mod;
        uint32_t virtualKey, scanCode;
        bool system;
    } cases[] = {
        {SDLK_a, SDL_SCANCODE_A, 0, 'A', 30, false},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, 13, 28, true},
        {SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT, 18, 56, true},
        {SDLK_F10, SDL_SCANCODE_F10, 0, 0x79, 68, true},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0, 13, 0x11C, false},
        {SDLK_UP, SDL_SCANCODE_UP, 0, 38, 0x148, false},
        {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 0, 16, 54, false},
    };
    for (const auto& c : cases) {
        pushKey(SDL_KEYDOWN, c.key, c.scan, c.mod, 1);
        plat::WindowEvent e = nextKey();
        EXPECT_EQ(e.kind, plat::WindowEventKind::keyDown);
        EXPECT_EQ(e.window, window);
        EXPECT_EQ(e.key, c.virtualKey);
        EXPECT_EQ(e.scanCode, c.scanCode);
        EXPECT_EQ(e.system, c.system);
        EXPECT_TRUE(e.repeat);
    }
}

TEST_F(SdlWindowEvents, TheWindowReportsItsPlaceModesAndCursor) {
    window->setClientPosition(30, 20);
    int x = 0, y = 0;
    window->clientPosition(x, y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 20);
    EXPECT_FALSE(window->isMinimized());
    int width = 0, height = 0;
    EXPECT_TRUE(plat::windowSystem().screenSize(width, height));
    EXPECT_GT(width, 0);
    EXPECT_TRUE(plat::windowSystem().moveCursor(40, 25));
    EXPECT_TRUE(plat::windowSystem().cursorPosition(x, y));
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 25);
    EXPECT_FALSE(window->setIconResource(987654));
    EXPECT_EQ(plat::keyOfCharacter('a'), 65);
    EXPECT_EQ(plat::keyOfCharacter('A'), 0x141);
    EXPECT_EQ(plat::keyOfCharacter('!'), 0x131);
    EXPECT_EQ(plat::keyOfCharacter('\\'), 0xDC);
    EXPECT_EQ(plat::keyOfCharacter('\x01'), -1);
}

// The desktop's pointer speed-up as the game sets it, and what was read
// put back exactly, on a real display.
TEST(MouseParameters, SetAndPutBackOnTheDisplay) {
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    plat::MouseParameters before;
    if (plat::deviceForm() != plat::DeviceForm::real || !plat::windowSystem().mouseParameters(before))
        GTEST_SKIP() << "no display with a pointer control";
    plat::MouseParameters direct;
    direct.threshold1 = direct.threshold2 = 1;
    direct.acceleration = 4;
    ASSERT_TRUE(plat::windowSystem().setMouseParameters(direct));
    plat::MouseParameters now;
    ASSERT_TRUE(plat::windowSystem().mouseParameters(now));
    EXPECT_EQ(now.threshold1, 1);
    EXPECT_EQ(now.acceleration, 4);
    ASSERT_TRUE(plat::windowSystem().setMouseParameters(before));
    ASSERT_TRUE(plat::windowSystem().mouseParameters(now));
    EXPECT_EQ(now.nativeNumerator, before.nativeNumerator);
    EXPECT_EQ(now.nativeDenominator, before.nativeDenominator);
    EXPECT_EQ(now.nativeThreshold, before.nativeThreshold);
}

}  // namespace
