// A game module on the framework with a test game object in the place of the
// game's own: it takes its role from the options, serves headless (a client
// has no display here, so it does not start), and writes what it goes
// through to "trace.txt" in its folder: each option source's result, the
// construction steps in order, one line per frame, the destruction steps and
// the game object's end. It asks to quit after --frames frames (default 100).
//   --probe_a, --probe_b, --probe_c   texts traced as read, to show which
//                                     option source won
#include <cstdio>
#include <string>

#include "tests/modules/tvx/module_trace.h"
#include "tvx/framework/config_data.h"
#include "tvx/framework/game/qx_game.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"

#define MODULE_API extern "C" __attribute__((visibility("default")))

namespace {

class TestGame : public qx_Game {
public:
    TestGame() {
        options().addOption("", "frames", "i", "Frames to run", "100");
        for (const char* name : {"probe_a", "probe_b", "probe_c"}) options().addOption("", name, "s", "", "");
    }
    ~TestGame() override { trace("destroyed"); }

    bool preConstruct() override {
        trace("options a=" + options().getString("probe_a") + " b=" + options().getString("probe_b") +
              " c=" + options().getString("probe_c") + " tick=" + options().getString("tick"));
        server_ = options().getBool("server");
        process_ = server_ && options().getBool("process");
        client_ = !server_;
        displayEnabled_ = !server_;
        frames_ = options().getInt("frames");
        trace("preConstruct");
        return qx_Game::preConstruct();
    }
    bool postConstruct() override {
        trace("postConstruct");
        return qx_Game::postConstruct();
    }
    void preDestroy() override {
        trace("preDestroy");
        qx_Game::preDestroy();
    }
    void postDestroy() override {
        trace("postDestroy");
        qx_Game::postDestroy();
    }
    bool startServer() override { return true; }
    bool startClient() override {
        trace("no client in this module");
        return false;
    }
    bool createDisplay(int, int, int) override { return server_; }
    void serverFrameEnd() override {
        trace("frame " + std::to_string(frameNumber()));
        if (++run_ >= frames_) requestQuit();
    }

private:
    int frames_ = 100;
    int run_ = 0;
};

// The module's one game object.
u_RefPtr<qx_Game> gGame;

}  // namespace

MODULE_API const char* rules_init(const char* parameters) {
    auto* game = new TestGame;
    // A game whose world the engine could not make has no count to drop.
    if (!game->isBound()) {
        trace("init failed");
        delete game;
        return nullptr;
    }
    gGame = u_RefPtr<qx_Game>::adopt(game);
    if (!gGame->init(parameters)) {
        trace("init failed");
        gGame.reset();
        return nullptr;
    }
    ConfigData::setRootKey("Vesk Software", gGame->gameName().c_str());
    return gGame->getTitle();
}

MODULE_API int rules_run() { return gGame ? gGame->run() : 2; }

MODULE_API void rules_uninit() {
    if (!gGame) return;
    gGame->uninit();
    gGame.reset();
    closeTrace();
}

MODULE_API void rules_log(const char*) {}
