#include <gtest/gtest.h>

#include <vector>

#include "tvx/interface/aw_window.h"
#include "tvx/interface/display_modes.h"
#include "tvx/interface/key_names.h"
#include "tvx/interface/tests/scratch_registry.h"

namespace {

// A window of the null form with input on, fed messages as the platform's
// events become them.
struct InputWindow : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(window.create(640, 480, kCreateWindowed));
        window.setInputEnabled(true);
    }

    void send(WindowMessageKind kind, uint32_t key = 0, uint32_t scanCode = 0) {
        WindowMessage m;
        m.kind = kind;
        m.key = key;
        m.scanCode = scanCode;
        window.dispatch(m);
    }
    void character(char c) {
        WindowMessage m;
        m.kind = WindowMessageKind::character;
        m.character = static_cast<unsigned char>(c);
        window.dispatch(m);
    }
    void wheel(int delta) {
        WindowMessage m;
        m.kind = WindowMessageKind::wheel;
        m.y = delta;
        window.dispatch(m);
    }
    std::vector<std::pair<uint32_t, int32_t>> drain() {
        std::vector<std::pair<uint32_t, int32_t>> events;
        for (;;) {
            KeyEvent e = window.popKeyEvent();
            if (e.character == 0 && e.code == 0) return events;
            events.emplace_back(e.character, e.code);
        }
    }

    ScratchRegistry registry;
    AWWindow window;
};

using Events = std::vector<std::pair<uint32_t, int32_t>>;

TEST_F(InputWindow, ButtonsKeysAndCharactersGiveTheirEventSequences) {
    struct Case {
        uint32_t button;
        Events events;
    } cases[] = {
        {1, {{0, 1}, {0, -12}}},
        {2, {{0, 2}, {0, -14}}},
        {4, {{0, 4}, {0, -13}}},
    };
    for (const Case& c : cases) {
        send(WindowMessageKind::buttonDown, c.button);
        EXPECT_TRUE(window.isKeyDown(int32_t(c.button)));
        send(WindowMessageKind::buttonUp, c.button);
        EXPECT_FALSE(window.isKeyDown(int32_t(c.button)));
        EXPECT_EQ(drain(), c.events) << "button " << c.button;
    }
    // Typing "a": the key press, then the character with the layout's key.
    send(WindowMessageKind::keyDown, 'A', 30);
    character('a');
    send(WindowMessageKind::keyUp, 'A', 30);
    EXPECT_EQ(drain(), (Events{{0, 65}, {97, 65}}));
    // Scan codes give the held key through the table (30 is "A", 42 left shift).
    send(WindowMessageKind::keyDown, 16, 42);
    EXPECT_TRUE(window.isKeyDown(160));
    EXPECT_FALSE(window.isKeyDown(16));
    window.setUseScanCodes(true);
    send(WindowMessageKind::keyDown, 16, 42);
    EXPECT_EQ(drain(), (Events{{0, 16}, {0, 160}}));
    send(WindowMessageKind::mouseMove);
    EXPECT_EQ(drain(), (Events{{0, -11}}));
    // Codes out of range are never down.
    EXPECT_FALSE(window.isKeyDown(300));
    EXPECT_FALSE(window.isKeyDown(0));
}

TEST_F(InputWindow, TheRingHoldsSixtyThreeEvents) {
    for (int i = 0; i < 70; ++i) send(WindowMessageKind::keyDown, 'B', 48);
    EXPECT_EQ(window.waitingEvents(), 63);
    EXPECT_EQ(drain().size(), 63u);
    EXPECT_EQ(window.waitingEvents(), 0);
}

TEST_F(InputWindow, OneWheelNotchGivesOneEventAndTheFlagOnce) {
    wheel(120);
    EXPECT_EQ(drain(), (Events{{0, -9}}));
    EXPECT_TRUE(window.isKeyDown(kKeyWheelUp));
    EXPECT_FALSE(window.isKeyDown(kKeyWheelUp));
    wheel(-120);
    EXPECT_EQ(drain(), (Events{{0, -10}}));
    EXPECT_TRUE(window.isKeyDown(kKeyWheelDown));
    EXPECT_FALSE(window.isKeyDown(kKeyWheelDown));
    EXPECT_EQ(window.wheel(), 0);
}

TEST_F(InputWindow, DisabledInputKeepsKeyStatesAndSwallowsAltEnter) {
    window.setInputEnabled(false);
    send(WindowMessageKind::keyDown, 'A', 30);
    EXPECT_TRUE(window.isKeyDown('A'));
    send(WindowMessageKind::systemKeyDown, 13, 28);
    EXPECT_FALSE(window.isFullscreen());
    EXPECT_EQ(window.waitingEvents(), 0);
    // Enabling input discards what waited and the table stays as it was.
    window.setInputEnabled(true);
    EXPECT_TRUE(window.isKeyDown('A'));
    // Disabling clears the held keys.
    window.setInputEnabled(false);
    EXPECT_FALSE(window.isKeyDown('A'));
}

TEST_F(InputWindow, AltEnterTogglesFullscreenUnlessRepeated) {
    WindowMessage m;
    m.kind = WindowMessageKind::systemKeyDown;
    m.key = 13;
    m.scanCode = 28;
    m.repeat = true;
    window.dispatch(m);
    EXPECT_FALSE(window.isFullscreen());
    m.repeat = false;
    EXPECT_EQ(window.dispatch(m), 0);
    EXPECT_TRUE(window.isFullscreen());
    window.dispatch(m);
    EXPECT_FALSE(window.isFullscreen());
}

TEST_F(InputWindow, CloseBoxAndEndSessionRequestClosing) {
    EXPECT_FALSE(window.isCloseRequested());
    send(WindowMessageKind::close);
    EXPECT_TRUE(window.isCloseRequested());
    EXPECT_NE(window.window(), nullptr);
    AWWindow other;
    ASSERT_TRUE(other.create(64, 64, kCreateWindowed));
    WindowMessage m;
    m.kind = WindowMessageKind::endSession;
    EXPECT_EQ(other.dispatch(m), 1);
    EXPECT_TRUE(other.isCloseRequested());
}

// The program coming to the front with an absolute pointer sets the
// desktop's speed-up to thresholds 1 and 1 and level 4; leaving the front,
// and the window's end, put back what the window found.
TEST(WindowActivation, TheProgramsFrontSetsAndRestoresTheMouse) {
    ScratchRegistry registry;
    plat::MouseParameters desktop;
    desktop.threshold1 = 3;
    desktop.threshold2 = 7;
    desktop.acceleration = 2;
    ASSERT_TRUE(plat::windowSystem().setMouseParameters(desktop));
    auto now = [] {
        plat::MouseParameters p;
        EXPECT_TRUE(plat::windowSystem().mouseParameters(p));
        return std::vector<int>{p.threshold1, p.threshold2, p.acceleration};
    };
    auto app = [](AWWindow& w, bool front) {
        WindowMessage m;
        m.kind = WindowMessageKind::activateApp;
        m.on = front;
        w.dispatch(m);
    };
    {
        AWWindow window;
        ASSERT_TRUE(window.create(320, 240, kCreateWindowed));
        app(window, true);  // a relative pointer: the desktop's own
        EXPECT_EQ(now(), (std::vector<int>{3, 7, 2}));
        window.setAbsolutePointer(true);
        app(window, true);
        EXPECT_EQ(now(), (std::vector<int>{1, 1, 4}));
        app(window, false);
        EXPECT_EQ(now(), (std::vector<int>{3, 7, 2}));
        app(window, true);
        EXPECT_EQ(now(), (std::vector<int>{1, 1, 4}));
    }
    EXPECT_EQ(now(), (std::vector<int>{3, 7, 2}));
}

TEST(WindowSizes, ClientRectanglesSnapToMultiplesOfFour) {
    struct {
        int width, height, snappedWidth, snappedHeight;
    } cases[] = {{61, 200, 64, 200}, {65, 66, 64, 68}, {10, 10, 64, 64}, {640, 480, 640, 480}, {642, 479, 644, 480}};
    ScratchRegistry registry;
    AWWindow window;
    for (const auto& c : cases) {
        plat::ScreenRect rect{100, 50, 100 + c.width, 50 + c.height};
        window.snapClientRect(rect);
        EXPECT_EQ(rect.left, 100);
        EXPECT_EQ(rect.right - rect.left, c.snappedWidth) << c.width;
        EXPECT_EQ(rect.bottom - rect.top, c.snappedHeight) << c.height;
    }
}

TEST(KeyNames, NamesAndCodesBothWays) {
    initKeyNames();
    struct {
        const char* name;
        int32_t code;
    } cases[] = {{"space", 32}, {"Space", 0}, {"wheeldown", -10}, {"mouse3", 4}, {"f24", 135},
                 {"numpad9", 105}, {"a", 65}, {"z", 90}, {"0", 48}, {";", 0xBA}, {"`", 0xC0},
                 {"oem_clear", 254}, {"nothing", 0}};
    for (const auto& c : cases) EXPECT_EQ(keyNameToCode(c.name), c.code) << c.name;
    EXPECT_STREQ(keyCodeToName(-10), "wheeldown");
    EXPECT_STREQ(keyCodeToName(65), "a");
    EXPECT_STREQ(keyCodeToName(0xDC), "\\");
    EXPECT_EQ(keyCodeToName(-99), nullptr);
    EXPECT_EQ(keyNameToCode(nullptr), 0);
}

TEST(ScanCodes, TheBuiltInTableFollowsTheUnitedStatesLayout) {
    struct {
        uint32_t scan;
        uint8_t key;
    } cases[] = {{1, 27}, {28, 13}, {57, 32}, {89, 101}, {126, 194}, {284, 43}, {339, 46}, {85, 0}, {511, 0},
                 {600, 0}};
    for (const auto& c : cases) EXPECT_EQ(scanCodeKey(c.scan), c.key) << c.scan;
}

TEST(DisplayModes, NearestModeAndTheListOfSizes) {
    clearDisplayModes();
    enumerateDisplayModes({{800, 600, 32, 60}, {800, 600, 16, 60}, {1024, 768, 32, 60}, {640, 480, 8, 60},
                           {800, 600, 24, 75}});
    ASSERT_EQ(displayModes().size(), 4u);  // the 8-bit mode is left out
    clearDisplayModes();
    enumerateDisplayModes({{800, 600, 32, 60}, {1024, 768, 32, 60}});
    // 900 x 700: 192 against 200; 912 x 684 ties at 196 and takes the later.
    EXPECT_EQ(nearestDisplayMode(900, 700)->width, 1024);
    EXPECT_EQ(nearestDisplayMode(912, 684)->width, 1024);
    clearDisplayModes();
    EXPECT_EQ(nearestDisplayMode(640, 480), nullptr);
    enumerateDisplayModes({{800, 600, 32, 60}, {800, 600, 16, 60}, {1024, 768, 32, 60}, {800, 600, 32, 75}});
    std::vector<std::string> list;
    listDisplayModes(list);
    EXPECT_EQ(list, (std::vector<std::string>{"800x600", "1024x768", "800x600"}));
    clearDisplayModes();
}

}  // namespace

namespace {

TEST(WindowFullscreen, AFailedSwitchReturnsToTheWindowedRectangle) {
    ScratchRegistry registry;
    clearDisplayModes();
    enumerateDisplayModes({{800, 600, 32, 60}, {1024, 768, 32, 60}});
    AWWindow window;
    ASSERT_TRUE(window.create(900, 700, kCreateWindowed));
    const plat::ScreenRect before = window.getClientRectOnScreen();
    WindowMessage maximise;
    maximise.kind = WindowMessageKind::systemCommand;
    maximise.key = kCommandMaximize;
    EXPECT_EQ(window.dispatch(maximise), 0);
    // The null display refuses every mode: back to the window as it was.
    EXPECT_FALSE(window.isFullscreen());
    EXPECT_EQ(window.style(), kStyleOverlapped);
    const plat::ScreenRect after = window.getClientRectOnScreen();
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    // Without modes the switch changes the look only.
    clearDisplayModes();
    window.toggleFullscreen(true);
    EXPECT_TRUE(window.isFullscreen());
    EXPECT_EQ(window.style() & kStylePopup, kStylePopup);
    window.toggleFullscreen(false);
    EXPECT_FALSE(window.isFullscreen());
    // A window that does not manage the display never switches.
    window.setManagesDisplay(false);
    window.toggleFullscreen(true);
    EXPECT_FALSE(window.isFullscreen());
}

TEST(WindowFullscreen, TheNearestModeResizesTheClient) {
    ScratchRegistry registry;
    clearDisplayModes();
    enumerateDisplayModes({{800, 600, 32, 60}, {1024, 768, 32, 60}});
    AWWindow window;
    ASSERT_TRUE(window.create(900, 700, kCreateWindowed));
    const plat::DisplayMode* mode = window.chooseDisplayMode(900, 700);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->width, 1024);
    int width = 0, height = 0;
    window.getClientSize(width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    clearDisplayModes();
}

}  // namespace
