// The framework game object's window, display and interface root: made by
// role on the null window form, and on a virtual display with the engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device_forms.h"
#include "platform/window.h"
#include "engine/runtime/shared/god_reader.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/interface/bitmap_font.h"
#include "tvx/interface/desktop.h"
#include "tvx/interface/display_modes.h"
#include "tvx/interface/key_names.h"
#include "tvx/interface/font_object.h"
#include "tvx/interface/qx_window.h"
#include "tvx/interface/static_widgets.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/camera_view.h"
#include "tvx/models/projection.h"
#include "vorn2/idp.h"
#include "vorn2/journal.h"
#include "vorn2/runtime.h"

namespace {

class DisplayGame : public qx_Game {
public:
    DisplayGame(bool server, bool client, bool process) {
        server_ = server;
        client_ = client;
        process_ = process;
    }
    bool startClient() override { return true; }
    bool startServer() override { return true; }
    void addFont(qx_FontObject* font) {
        font->ref();
        fonts_[font->name()] = font;
    }
    // A client's frame drawn on a server's window (the null form makes no
    // display for a client).
    void drawAsClient() {
        server_ = false;
        client_ = true;
    }
    void drawWithoutScene() override { ++drawnWithoutScene; }
    int drawnWithoutScene = 0;
};

// A game whose display step makes nothing, so that a client starts on any
// form.
class WindowlessGame : public DisplayGame {
public:
    WindowlessGame(bool server, bool client) : DisplayGame(server, client, false) {}
    bool createDisplay(int, int, int) override { return true; }
};

// The registry in a scratch folder, the window form chosen per test.
struct GameDisplay : testing::Test {
    void SetUp() override {
        ::setenv("VORN_REGISTRY", folder.path().c_str(), 1);
        plat::selectDeviceForm(plat::DeviceForm::null);
    }
    void TearDown() override {
        ::unsetenv("VORN_REGISTRY");
        plat::selectDeviceForm(plat::DeviceForm::automatic);
    }
    u_RefPtr<DisplayGame> make(bool server, bool client, bool process) {
        return u_RefPtr<DisplayGame>::adopt(new DisplayGame(server, client, process));
    }
    ScratchFolder folder{"game_display"};
};

// A client names its keys and lists the display modes as it starts (its
// bindings and video settings read them); a server does neither.
TEST_F(GameDisplay, AClientNamesItsKeysAndListsTheDisplayModesAtStart) {
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    std::vector<plat::DisplayMode> offered;
    plat::windowSystem().displayModes(offered);
    for (bool client : {false, true}) {
        SCOPED_TRACE(client);
        clearKeyNames();
        clearDisplayModes();
        auto game = u_RefPtr<WindowlessGame>::adopt(new WindowlessGame(!client, client));
        ASSERT_TRUE(game->init("--game keys --tp none"));
        EXPECT_EQ(keyNameToCode("space"), client ? 32 : 0);
        EXPECT_EQ(keyNameToCode("mouse1"), client ? 1 : 0);
        EXPECT_EQ(displayModes().empty(), !client || offered.empty());
        game->uninit();
    }
    clearKeyNames();
    clearDisplayModes();
}

// The frame asks whether the window is minimised (the answer journaled) and
// draws nothing while it is.
TEST_F(GameDisplay, AMinimisedWindowDrawsNothing) {
    auto game = make(true, false, false);
    ASSERT_TRUE(game->createDisplay(640, 480, 0));
    game->drawAsClient();
    const std::string journal = folder.file("minimised.jrn");
    std::ofstream(journal, std::ios::binary) << std::string{char(kJournalTagWindowState), 1, char(kJournalTagWindowState), 0};
    ASSERT_TRUE(jopen(journal.c_str(), 0));
    game->draw();
    EXPECT_EQ(game->drawnWithoutScene, 0);
    game->draw();
    EXPECT_EQ(game->drawnWithoutScene, 1);
    EXPECT_EQ(jplaybackEnd(), kPlaybackGoing);
    jclose();
    game->destroyDisplay();
}

// The game holds a generator of its own: from state 0 it gives the
// generator's first value, and the framework's shared one is not drawn.
TEST_F(GameDisplay, TheGameHoldsItsOwnRandomNumbers) {
    auto game = make(true, false, false);
    const int32_t shared = qx_Random::shared().state();
    EXPECT_EQ(game->random().state(), 0);
    EXPECT_EQ(game->random().next(), 520932930);
    EXPECT_EQ(game->random().state(), 408360806);
    EXPECT_EQ(qx_Random::shared().state(), shared);
    EXPECT_EQ(make(true, false, false)->random().state(), 0);
}

TEST_F(GameDisplay, WindowSizesSnapToTheNearestMultipleOfFour) {
    auto game = make(true, false, false);
    struct {
        int size, snapped;
    } cases[] = {{641, 640}, {642, 644}, {478, 480}, {640, 640}, {1, 0}, {2, 4}};
    // Each width with another case's height, so that neither size can
    // stand in for the other.
    const size_t n = sizeof cases / sizeof cases[0];
    for (size_t i = 0; i < n; ++i) {
        const auto &w = cases[i], &h = cases[(i + 1) % n];
        plat::ScreenRect rect{10, 20, 10 + w.size, 20 + h.size};
        game->snapWindowRect(rect);
        EXPECT_EQ(rect.left, 10);
        EXPECT_EQ(rect.top, 20);
        EXPECT_EQ(rect.right - rect.left, w.snapped) << w.size << " x " << h.size;
        EXPECT_EQ(rect.bottom - rect.top, h.snapped) << w.size << " x " << h.size;
    }
}

TEST_F(GameDisplay, ADedicatedServerHasAWindowWithoutADisplay) {
    auto game = make(true, false, false);
    ASSERT_TRUE(game->createDisplay(640, 480, 0));
    ASSERT_NE(game->window(), nullptr);
    EXPECT_EQ(game->display(), nullptr);
    EXPECT_EQ(game->interfaceView(), nullptr);
    EXPECT_EQ(game->window()->title(), std::string(game->getTitle()) + " Server");
    int width = 0, height = 0;
    game->getWindowSize(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    // The server's window does not switch the display.
    game->window()->toggleFullscreen(true);
    EXPECT_FALSE(game->window()->isFullscreen());
    game->pumpMessages();
    game->destroyDisplay();
    EXPECT_EQ(game->window(), nullptr);
    // A server that is also a client keeps the plain title.
    auto both = make(true, true, false);
    plat::selectDeviceForm(plat::DeviceForm::null);
    ASSERT_FALSE(both->createDisplay(640, 480, 0));  // the client part has no display here
}

TEST_F(GameDisplay, ABackgroundProcessHasNoWindow) {
    auto game = make(true, false, true);
    EXPECT_TRUE(game->createDisplay(640, 480, 0));
    EXPECT_EQ(game->window(), nullptr);
    game->destroyDisplay();
}

TEST_F(GameDisplay, AClientWithoutADisplayFailsAndLeavesNoWindow) {
    auto game = make(false, true, false);
    EXPECT_FALSE(game->createDisplay(640, 480, 0));
    EXPECT_EQ(game->window(), nullptr);
    EXPECT_EQ(game->display(), nullptr);
    const char* error = Engine_getError(Engine_GetEngine());
    EXPECT_TRUE(!error || !*error);  // the reason was taken for the message
}

TEST_F(GameDisplay, TheFailureDialogTakesItsWordsFromTheMessageTable) {
    auto game = make(false, true, false);
    const std::string symbols = folder.path() + "/SYMBOLS.TXT";
    {
        std::FILE* file = std::fopen(symbols.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("MSG_OPENGL_FAILURE \"The game could not start OpenGL:\"\n", file);
        std::fclose(file);
    }
    GenericIORef* stream = new_FileIO(symbols.c_str(), 0);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(GenericOI_Status(stream), 0);
    game->messageTable().load(stream);
    delete_GenericIO(stream);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(game->createDisplay(640, 480, 0));
    const std::string shown = testing::internal::GetCapturedStderr();
    // The table's text, then the reason: a key the table lacks stands for itself.
    EXPECT_NE(shown.find("qx_Game: Error constructing display.\nThe game could not start OpenGL: "), std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("MSG_OPENGL_FAILURE"), std::string::npos) << shown;
}

TEST_F(GameDisplay, NamedItemsAndTheInterfaceRoot) {
    auto game = make(true, false, false);
    game->createDesktop();
    qx_Desktop* root = game->interfaceRoot();
    ASSERT_NE(root, nullptr);
    auto* first = new qx_StaticText(game.get(), "");
    auto* second = new qx_StaticText(game.get(), "");
    game->registerInterfaceItem(first);
    game->registerInterfaceItem(second);
    EXPECT_EQ(game->findInterfaceItem(""), second);
    EXPECT_EQ(root->children().size(), 2u);  // both stay children of the root
    auto* named = new qx_StaticText(game.get(), "menu");
    auto* other = new qx_StaticText(game.get(), "menu");
    game->registerInterfaceItem(named);
    named->weakRef();
    game->registerInterfaceItem(other);
    EXPECT_TRUE(named->isDead());  // the earlier holder of the name is released
    named->weakDeref();
    EXPECT_EQ(game->findInterfaceItem("menu"), other);
    EXPECT_EQ(game->findInterfaceItem(nullptr), nullptr);
    EXPECT_EQ(game->findInterfaceItem("none"), nullptr);
    game->registerInterfaceItem(nullptr);
    // Without an interface view the fonts' text depth is 320.
    auto* font = new qx_FontObject("font");
    game->addFont(font);
    game->onResize(100, 100);
    game->destroyDesktop();
    EXPECT_EQ(game->interfaceRoot(), nullptr);
    EXPECT_EQ(game->findInterfaceItem("menu"), nullptr);
    game->clearFonts();
    EXPECT_EQ(game->findFont("font"), nullptr);
}

TEST_F(GameDisplay, AResizeSizesTheClientCamerasViewAsTheInterfaceView) {
    TestWorld* world = new TestWorld;
    u_Refcount_ref(world->engine);
    ASSERT_TRUE(wire_World_construct(world->world()));
    {
        auto camera = u_RefPtr<qx_Camera>::adopt(new qx_Camera(true));
        for (bool client : {false, true}) {
            auto game = make(!client, client, false);
            game->onCameraAdded(camera.get());
            game->onResize(640, 480);
            Projection* p = camera->view()->projection();
            // A 640 x 480 window at a quarter turn's field of view; a server
            // renders nothing and leaves the view as it was made.
            EXPECT_EQ(p->left(), client ? -320.0f : -1.0f) << client;
            EXPECT_EQ(p->bottom(), client ? 240.0f : 1.0f) << client;
            EXPECT_NEAR(p->viewDistance(), client ? 320.0f : 1.0f, 1e-3f) << client;
        }
        camera->destroy();
    }
    wire_World_delDeadObjects(world->world());
    wire_World_commitAddDel(world->world());
    wire_World_destroy(world->world());
    u_Refcount_deref(world->engine);
}

TEST_F(GameDisplay, AClientOpensTheEngineDisplayOnItsWindow) {
    ::setenv("LP_NUM_THREADS", "0", 1);
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
    EngineRef* e = Engine_GetEngine();
    vorn_set_game_path(folder.path().c_str());
    ASSERT_TRUE(Engine_initialize(e, nullptr));
    {
        auto game = make(false, true, false);
        ASSERT_TRUE(game->createDisplay(640, 480, 0));
        ASSERT_NE(game->display(), nullptr);
        ASSERT_NE(game->interfaceView(), nullptr);
        int width = 0, height = 0;
        game->interfaceView()->getViewSize(width, height);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        EXPECT_EQ(game->window()->title(), game->getTitle());
        // The fonts' text depth follows the interface view.
        MaterialRef* out[1] = {nullptr};
        ASSERT_EQ(Engine_loadMATMem(e, out, 1, "@Material \"fontmat\" { }", 0), 1);
        auto* font = new qx_FontObject("font");
        const std::string text = "material = \"fontmat\"";
        GodFileReader().readBuffer(font, text.data(), int32_t(text.size()));
        ASSERT_NE(font->bitmap(), nullptr);
        game->addFont(font);
        game->onResize(1024, 768);
        EXPECT_FLOAT_EQ(font->bitmap()->depth(), game->interfaceView()->projection()->viewDistance());
        EXPECT_NEAR(font->bitmap()->depth(), 512.0f, 1.0f);
        int32_t displayWidth = 0, displayHeight = 0;
        Engine_getDisplaySize(e, &displayWidth, &displayHeight, game->display());
        EXPECT_EQ(displayWidth, 1024);
        game->clearFonts();
        game->destroyDisplay();
        EXPECT_EQ(game->display(), nullptr);
        EXPECT_EQ(game->window(), nullptr);
        game->deleteInterfaceView();
    }
    Engine_shutdown(e);
    vorn_set_game_path("");
}

}  // namespace

namespace {

TEST_F(GameDisplay, ClosingTheWindowStartsTheQuit) {
    auto game = make(true, false, false);
    ASSERT_TRUE(game->createDisplay(640, 480, 0));
    EXPECT_TRUE(game->update());
    EXPECT_FALSE(game->isShuttingDown());
    WindowMessage close;
    close.kind = WindowMessageKind::close;
    game->window()->dispatch(close);
    game->update();
    EXPECT_TRUE(game->isShuttingDown());
    game->destroyDisplay();
}

}  // namespace
