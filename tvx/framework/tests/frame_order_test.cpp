// The order of a frame's steps on a server and on a client, traced through
// the game object's hooks, a script thread that notes each time it runs and
// an object that ends during the frame: what every subsystem relies on
// (scripts after inbound replication and before ageing, the objects' ends
// applied before the observers' update, outbound replication last), and
// what a pause leaves out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tvx/framework/control_message.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tests/probe_class.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"
#include "vorn2/wire_world.h"

namespace {

std::vector<std::string>& steps() {
    static std::vector<std::string> s;
    return s;
}

bool noteStep(int, v_ScriptValue*, v_ScriptThread**) {
    steps().push_back("script");
    return true;
}

// The framework's frame with every hook noting itself before it does the
// framework's part; no transport, display or sound device.
class TraceGame : public qx_Game {
public:
    explicit TraceGame(bool server) {
        server_ = server;
        client_ = !server;
        soundEnabled_ = false;
    }
    bool startServer() override { return true; }
    bool startClient() override { return true; }
    bool createDisplay(int, int, int) override { return true; }
    wire_ObjectFactory* createObjectFactory() override { return new ProbeFactory; }

    void acceptConnections() override {
        steps().push_back("accept");
        qx_Game::acceptConnections();
    }
    void clientFrame() override { steps().push_back("clientFrame"); }
    void updateAddedRemovedObservers() override {
        steps().push_back("observers");
        wire_World::updateAddedRemovedObservers();
    }
    void pumpMessages() override {
        steps().push_back("messages");
        qx_Game::pumpMessages();
        // An object that ends during the frame leaves the world with the
        // frame's additions and deletions.
        if (probe) {
            probe->destroy();
            probe.reset();
        }
    }
    void syncInbound() override {
        steps().push_back("inbound");
        wire_World::syncInbound();
    }
    void ageObjects() override {
        steps().push_back("age");
        qx_Game::ageObjects();
    }
    void beginRender() override {
        steps().push_back("beginRender");
        qx_Game::beginRender();
    }
    void objectDeleted(u_RefPtr<wire_Object> object) override {
        if (dynamic_cast<Probe*>(object.get())) steps().push_back("deleted");
        qx_Game::objectDeleted(object);
    }
    void updateObservers() override {
        steps().push_back("updateObservers");
        wire_World::updateObservers();
    }
    void serverFrameEnd() override { steps().push_back("serverFrameEnd"); }
    void updateSound() override {
        steps().push_back("sound");
        qx_Game::updateSound();
    }
    void syncOutbound() override {
        steps().push_back("outbound");
        qx_Game::syncOutbound();
    }
    void updateView() override { steps().push_back("view"); }
    bool buildScene() override {
        steps().push_back("build");
        return qx_Game::buildScene();
    }
    void draw() override {
        steps().push_back("draw");
        qx_Game::draw();
    }
    void drawWithoutScene() override { steps().push_back("drawWithoutScene"); }

    // Given to the world; destroyed by the next frame.
    void endProbeInFrame() {
        probe = u_RefPtr<Probe>::adopt(new Probe("ending"));
        giveObject(probe);
    }
    u_RefPtr<Probe> probe;
};

// A game of the role started, with a script thread that notes each resume.
struct TracedRun {
    explicit TracedRun(bool server) : game(u_RefPtr<TraceGame>::adopt(new TraceGame(server))) {
        started = game->init("--game frames --tp none --tick 0.001");
        if (!started) return;
        steps().clear();
        v_ScriptObject_registerGlobalFunction("note", noteStep);
        const char script[] = "float BaseGame::ticking() { while (1) { note(); sleep; } return 0; }\n";
        compiled = game->compileScript(script, int(sizeof script - 1), "ticking");
        thread = v_ScriptKernel_newThread();
        called = game->scriptCall("ticking", 0, nullptr, thread);
    }
    ~TracedRun() {
        if (thread) u_Refcount_deref(*thread);
        if (!started) return;
        game->requestQuit();
        while (game->run() == 0) {
        }
        game->uninit();
    }
    // The steps of one frame.
    std::vector<std::string> frame() {
        steps().clear();
        EXPECT_EQ(game->run(), 0);
        return steps();
    }

    u_RefPtr<TraceGame> game;
    bool started = false, compiled = false, called = false;
    v_ScriptThread** thread = nullptr;
};

using Steps = std::vector<std::string>;

}  // namespace

// A server accepts, serves and draws nothing; a client runs its own frame
// hook and sound, and draws without a scene.
TEST(FrameOrder, EachRolesFrameRunsItsStepsInOrder) {
    const struct {
        bool server;
        Steps steps;
    } cases[] = {
        {true,
         {"accept", "observers", "messages", "inbound", "script", "age", "beginRender", "deleted", "updateObservers",
          "serverFrameEnd", "outbound", "build", "view", "draw"}},
        {false,
         {"clientFrame", "observers", "messages", "inbound", "script", "age", "beginRender", "deleted",
          "updateObservers", "sound", "outbound", "build", "view", "draw", "drawWithoutScene"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server ? "server" : "client");
        TracedRun run(c.server);
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.compiled);
        ASSERT_TRUE(run.called);
        ASSERT_EQ(steps(), Steps{"script"});  // the call runs it to its first sleep
        run.game->endProbeInFrame();
        EXPECT_EQ(run.frame(), c.steps);
    }
}

// Paused, the scripts wait; the network, messages, replication and drawing
// go on. A client's save command pauses its game from the next frame on.
TEST(FrameOrder, APausedFrameRunsNoScriptsAndASaveCommandPauses) {
    {
        TracedRun run(true);
        ASSERT_TRUE(run.started);
        wire_World_pauseGame(run.game->world());
        EXPECT_EQ(run.frame(), (Steps{"accept", "observers", "messages", "inbound", "script", "age", "beginRender",
                                      "updateObservers", "serverFrameEnd", "outbound", "build", "view", "draw"}));
        ASSERT_TRUE(wire_World_isGamePaused(run.game->world()));
        EXPECT_EQ(run.frame(), (Steps{"accept", "observers", "messages", "inbound", "age", "beginRender",
                                      "updateObservers", "serverFrameEnd", "outbound", "build", "view", "draw"}));
    }
    TracedRun run(false);
    ASSERT_TRUE(run.started);
    run.game->handleControlMessage(nullptr, kControlSave, "slot.sav", 1, 2);
    EXPECT_EQ(run.game->pendingOperation(), qx_Game::kSaveOperation);
    run.frame();
    EXPECT_TRUE(wire_World_isGamePaused(run.game->world()));
    const Steps paused = run.frame();
    EXPECT_EQ(std::count(paused.begin(), paused.end(), "script"), 0) << testing::PrintToString(paused);
}
