// A client of the game in this process on a display (Xvfb with Mesa's
// software renderer), in a copy of the game's folder as the build makes it:
// its start-up steps, the desktop of "interface.god" with the console and
// the main menu, the console and menu keys, the mouse grab, screenshots and
// mouse look. Skips without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/device_forms.h"
#include "platform/window.h"
#include "tests/support/saved_frame.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/interface/console_panel.h"
#include "tvx/interface/desktop.h"
#include "tvx/interface/intro.h"
#include "tvx/interface/key_names.h"
#include "tvx/interface/view_items.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/runtime.h"
#include "vorn2/script.h"

namespace {

std::string folderCopy(const ScratchFolder& scratch) {
    namespace fs = std::filesystem;
    const std::string to = scratch.file("tvx");
    fs::copy(std::string(VORN_GAME_DIR) + "/tvx", to, fs::copy_options::recursive);
    return to;
}

struct ClientTest : ::testing::Test {
    ScratchFolder scratch{"tvxclient"};
    std::string folder = folderCopy(scratch);
    InFolder in{folder};
    GameSteps steps;
    tvx_Game* game = nullptr;

    void SetUp() override {
        ::setenv("LP_NUM_THREADS", "0", 1);
        ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        plat::selectDeviceForm(plat::DeviceForm::automatic);
        if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
        vorn_set_game_path(folder.c_str());
        ASSERT_STREQ(rules_init((clientOptions() + " --windowed").c_str()), "Varnholt");
        game = tvx_Game::get();
        ASSERT_NE(game, nullptr);
    }
    void TearDown() override {
        rules_uninit();
        vorn_set_game_path("");
    }

    template <class T>
    T* item(const char* name) {
        return dynamic_cast<T*>(game->findInterfaceItem(name));
    }
    bool shown(const char* name) {
        qx_InterfaceItem* i = game->findInterfaceItem(name);
        return i && i->isShown();
    }
    // Ends the intro the start showed: the main menu comes up.
    void endIntro() {
        auto* intro = item<tvx_Intro>("intro");
        ASSERT_NE(intro, nullptr);
        intro->finish();
    }
    void key(uint32_t character) { game->routeKeyEvent(KeyEvent{character, 0}, ScreenPoint{}); }
};

TEST_F(ClientTest, AClientStartsItsRendererFontsAndDesktopInOrder) {
    std::vector<std::string> taken = steps.taken();
    // Whether a sound output plays here is the machine's matter.
    std::erase(taken, "sound failed");
    EXPECT_EQ(taken, (std::vector<std::string>{"preConstruct", "loadSymbolTable", "role client", "command lists",
                                               "settings pre-pass", "renderer", "overlay materials", "fonts",
                                               "postConstruct", "levels", "scripts", "interface items", "settings",
                                               "started"}));
    EXPECT_TRUE(game->isClient());
    EXPECT_EQ(game->settings().host, "localhost");
    EXPECT_NE(game->findFont("console"), nullptr);
    EXPECT_NE(game->findFont("menu"), nullptr);
    EXPECT_TRUE(shown("intro")) << "without a map the intro shows first";
    for (const char* name : {"viewport", "console", "mainmenu", "menuplay", "menulevel_10", "loadscreen10",
                             "continue", "finale", "playerhud", "weaponhud", "pickuphud", "usemenu", "crosshair",
                             "scoreboard"}) {
        qx_InterfaceItem* i = game->findInterfaceItem(name);
        ASSERT_NE(i, nullptr) << name;
        EXPECT_EQ(static_cast<void*>(i->parent()), static_cast<void*>(game->interfaceRoot()))
            << name << " is attached to the desktop";
    }
    int width = 0, height = 0;
    game->getWindowSize(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

TEST_F(ClientTest, TheDesktopShowsTheConsoleOverTheMainMenuInLetters) {
    endIntro();
    EXPECT_TRUE(shown("mainmenu"));
    game->showConsole(true);
    ASSERT_TRUE(shown("console"));
    game->gameConsole().print("The quick brown fox");
    game->requestScreenshot();
    ASSERT_EQ(rules_run(), 0u);
    const SavedFrame frame("vorn20.bmp");
    ASSERT_TRUE(frame.whole()) << "the frame was saved";
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);
    auto grey = [&](int x, int y) {
        const uint8_t* p = frame.at(x, y);
        return (p[0] + p[1] + p[2]) / 3;
    };
    // Letters, not blocks: in each text's band bright glyph pixels stand
    // beside dark gaps between and inside the letters, on both halves.
    struct Band {
        const char* what;
        int left, top, right, bottom;
    };
    const Band bands[] = {
        {"the console's lines", 0, 0, 640, 240},
        {"the main menu's buttons", 256, 272, 384, 424},
    };
    for (const Band& b : bands) {
        int bright = 0, dark = 0;
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x) {
                const int g = grey(x, y);
                bright += g > 160;
                dark += g < 80;
            }
        const int all = (b.right - b.left) * (b.bottom - b.top);
        EXPECT_GT(bright, 100) << b.what;
        EXPECT_GT(dark, all / 3) << b.what;
        EXPECT_LT(bright, all / 3) << b.what;
    }
}

TEST_F(ClientTest, BackquoteAndEscapeFollowTheConsoleAndTheConnection) {
    endIntro();
    auto* console = item<tvx_Console>("console");
    ASSERT_NE(console, nullptr);
    game->hideInterfaceItem("console");
    struct Step {
        uint32_t key;
        bool consoleShown, consoleOpen, menuShown;
        const char* why;
    };
    const Step script[] = {
        {0x60, true, true, true, "backquote shows the console open"},
        {0x1b, true, true, true, "Escape while the console is open does nothing"},
        {0x60, true, false, true, "backquote closes it to its strip"},
        {0x1b, true, false, true, "Escape while disconnected leaves the main menu open"},
        {0x60, true, true, true, "backquote opens it again"},
        {0x60, true, false, true, "and closes it"},
    };
    for (const Step& s : script) {
        key(s.key);
        EXPECT_EQ(console->isShown(), s.consoleShown) << s.why;
        EXPECT_EQ(!console->closed(), s.consoleOpen) << s.why;
        EXPECT_EQ(shown("mainmenu"), s.menuShown) << s.why;
    }
    game->toggleMainMenu();
    EXPECT_FALSE(shown("mainmenu"));
    key(0x1b);
    EXPECT_TRUE(shown("mainmenu")) << "Escape with the main menu hidden shows it";
}

TEST_F(ClientTest, TheViewHoldsTheMouseOnlyWithoutMenuAndWithoutAnOpenConsole) {
    endIntro();
    auto* view = item<tvx_Viewport>("viewport");
    auto* console = item<tvx_Console>("console");
    ASSERT_NE(view, nullptr);
    ASSERT_NE(console, nullptr);
    game->showInterfaceItem("viewport");
    struct Case {
        bool menu, consoleShown, consoleOpen, grabbed;
    };
    const Case cases[] = {
        {true, true, true, false},   {true, true, false, false}, {true, false, false, false},
        {false, true, true, false},  {false, true, false, true}, {false, false, false, true},
    };
    for (const Case& c : cases) {
        game->showMainMenu(c.menu);
        game->showConsole(c.consoleShown);
        if (c.consoleShown) console->setClosed(!c.consoleOpen);
        game->updateInputGrab();
        EXPECT_EQ(view->grabbed(), c.grabbed)
            << "menu " << c.menu << " console " << c.consoleShown << " open " << c.consoleOpen;
    }
}

TEST_F(ClientTest, HidingTheMainMenuHidesItsSubMenusFirst) {
    endIntro();
    game->showInterfaceItem("menuplay");
    game->showInterfaceItem("menuoptionsvideo");
    ASSERT_TRUE(shown("menuplay"));
    game->toggleMainMenu();
    EXPECT_FALSE(shown("mainmenu"));
    EXPECT_FALSE(shown("menuplay"));
    EXPECT_FALSE(shown("menuoptionsvideo"));
}

TEST_F(ClientTest, ScreenshotsAreNumberedFromZero) {
    endIntro();
    for (int i = 0; i < 3; ++i) {
        game->requestScreenshot();
        ASSERT_EQ(rules_run(), 0u);
    }
    for (const char* file : {"vorn20.bmp", "vorn21.bmp", "vorn22.bmp"})
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_FALSE(std::filesystem::exists("vorn23.bmp"));
    EXPECT_EQ(game->screenshotCounter(), 3);
}

TEST_F(ClientTest, MouseLookTurnsTheLookActionsAndInvertsTheVerticalOne) {
    tvx_Settings& s = game->settings();
    s.mousevert = 10.0f;
    s.mousehorz = 20.0f;
    struct Case {
        bool invert;
        int dx, dy;
        float up, down, left, right;
    };
    // Factors: vertical 10 x 0.01, horizontal 20 x 0.01 per pixel.
    const Case cases[] = {
        {false, 0, -5, 0.5f, 0, 0, 0},
        {true, 0, -5, 0, 0.5f, 0, 0},
        {false, 3, 4, 0, 0.4f, 0, 0.6f},
        {true, -3, 4, 0.4f, 0, 0.6f, 0},
    };
    for (const Case& c : cases) {
        game->clearActions();
        s.invertmouse = c.invert;
        game->handleViewportInput(c.dx, c.dy);
        EXPECT_FLOAT_EQ(game->action(kActionLookUp).amount, c.up) << c.invert << " " << c.dx << "," << c.dy;
        EXPECT_FLOAT_EQ(game->action(kActionLookDown).amount, c.down) << c.invert << " " << c.dx << "," << c.dy;
        EXPECT_FLOAT_EQ(game->action(kActionLookLeft).amount, c.left) << c.invert << " " << c.dx << "," << c.dy;
        EXPECT_FLOAT_EQ(game->action(kActionLookRight).amount, c.right) << c.invert << " " << c.dx << "," << c.dy;
    }
    s.mouselook = false;
    game->clearActions();
    game->handleViewportInput(5, 5);
    EXPECT_EQ(game->action(kActionLookDown).amount, 0.0f) << "no mouse look while it is off";
}

}  // namespace

TEST_F(ClientTest, ScriptsAttachDetachShowAndHideAnInterfaceItemByName) {
    v_ScriptThread* thread = *v_ScriptKernel_newThread();
    auto call = [&](const char* method, std::vector<v_ScriptValue> args) {
        return v_ScriptKernel_callMethod(thread, static_cast<v_ScriptObject*>(static_cast<qx_Game*>(game)), method,
                                         int(args.size()), args.data());
    };
    auto text = [](const char* s) {
        v_ScriptValue v;
        v.setString(s);
        return v;
    };
    auto number = [](float n) {
        v_ScriptValue v;
        v.setNumber(n);
        return v;
    };
    qx_InterfaceItem* credits = game->findInterfaceItem("menucredits");
    ASSERT_NE(credits, nullptr);
    ASSERT_TRUE(call("Game::enable", {text("menucredits"), number(0)}));
    EXPECT_EQ(credits->parent(), nullptr);
    ASSERT_TRUE(call("Game::enable", {text("menucredits")}));
    EXPECT_EQ(credits->parent(), game->interfaceRoot());
    ASSERT_TRUE(call("Game::show", {text("menucredits"), number(1)}));
    EXPECT_TRUE(credits->isShown());
    ASSERT_TRUE(call("Game::show", {text("menucredits"), number(0)}));
    EXPECT_FALSE(credits->isShown());
    // A name is needed; one the desktop lacks changes nothing.
    EXPECT_FALSE(call("Game::enable", {number(3)}));
    EXPECT_FALSE(call("Game::show", {}));
    EXPECT_TRUE(call("Game::show", {text("nosuchitem")}));
    u_Refcount_deref(thread);
}
