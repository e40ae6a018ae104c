// Playing alone as the launcher runs it, on a display: a client told to
// "play" a script function starts a background server process of its own
// in the folder above the game folder, connects to it over the local
// transport, is made its administrator, and the server runs the function;
// the server records its own journal beside the client's, both replay, and
// the server ends with its client. Skips without a display.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/process_watch.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_on_display.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/tests/peer_waits.h"

namespace {

constexpr const char* kRan = "testfn ran";
constexpr const char* kAdmin = "Administrator access granted.";

// The pid in the background server's lock file, 0 when there is none.
unsigned lockHolder(const std::string& runtime) {
    std::ifstream in(runtime + "/vorn2/tvx-server.lock");
    unsigned pid = 0;
    in >> pid;
    return pid;
}

// Until the process has ended (reaped or not).
bool waitForEnd(unsigned pid) {
    plat::ProcessWatch watch;
    if (!watch.watch(pid)) return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
    while (!watch.ended()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool waitUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct PlayAlone : ::testing::Test {
    void SetUp() override {
        if (!copyGameForDisplay(game)) GTEST_SKIP() << "no display";
        std::ofstream(game + "/testfn.vsc") << "float testfn() {\n    slog(\"" << kRan
                                            << "\");\n    return 0;\n}\n";
        std::ofstream(game + "/settings/play.cfg") << "playername Tester\nplay testfn\n";
        // Its own runtime folder: the lock and the mailslots of this test's
        // server are nobody else's.
        const char* before = std::getenv("XDG_RUNTIME_DIR");
        if (before) runtimeBefore = before;
        hadRuntime = before != nullptr;
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    // The children of later tests share this process's runtime folder.
    void TearDown() override {
        if (hadRuntime)
            ::setenv("XDG_RUNTIME_DIR", runtimeBefore.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    // The client in the folder above the game's, as a player starts it.
    bool startClient(const std::string& journal, const std::string& options, plat::Process& client) {
        return startIn(scratch.path(), run + journal + " --windowed --dlog client.log " + options, client);
    }

    ScratchFolder scratch{"tvxplayalone"};
    std::string game = scratch.file("tvx"), runtime = scratch.file("rt");
    std::string run = std::string(VORN_BIN_DIR) + "/run";
    std::string runtimeBefore;
    bool hadRuntime = false;
};

}  // namespace

TEST_F(PlayAlone, AClientStartsItsOwnServerWhichRunsTheFunctionAndEndsWithIt) {
    ConsoleCapture console(runtime);
    plat::Process caller, client;
    ASSERT_EQ(plat::startProcess("sleep 600", caller), 0);
    ASSERT_TRUE(startClient(" --jr client.jrn", "--load play.cfg --cp " + std::to_string(caller.pid), client));
    const std::string log = game + "/client.log";
    // The client runs the function too: its line runs there and is sent on.
    EXPECT_TRUE(waitUntil([&] {
        return contains(console.text(), kRan) && contains(readText(log), kRan) && contains(readText(log), kAdmin);
    })) << readText(log) << console.text();
    const unsigned server = lockHolder(runtime);
    EXPECT_NE(server, 0u);
    EXPECT_TRUE(plat::processAlive(server));
    const std::string text = readText(log);
    EXPECT_TRUE(contains(text, "Launching process server")) << text;
    EXPECT_TRUE(contains(text, "Command line: \"run --jr process.jrn --server --process --cp " +
                                   std::to_string(client.pid) + " --game tvx\""))
        << text;
    EXPECT_FALSE(contains(console.text(), "Administrator rights for the starting client refused")) << console.text();
    // The client's own controller reached the server, which made its player.
    EXPECT_TRUE(waitUntil([&] { return contains(console.text(), "-Tester(") && contains(console.text(), ") joined"); }))
        << console.text();
    EXPECT_FALSE(contains(console.text(), "Refused: a second or moved player controller")) << console.text();
    // The caller gone, the client quits and stops its server.
    ::kill(caller.pid, SIGKILL);
    plat::waitProcess(caller);
    EXPECT_EQ(plat::waitProcess(client), 0) << readText(log);
    EXPECT_TRUE(waitForEnd(server));
    const std::string recorded = console.text();

    // Each journal replays alone, the client starting nothing, and quits at
    // the frame its recording did; a replay takes the recorded options, so
    // the client writes its log again and the server's goes to the console.
    for (const char* journal : {"process.jrn", "client.jrn"}) {
        ASSERT_TRUE(std::filesystem::exists(scratch.file(journal))) << journal;
        console.clear();
        const std::string replay = run + " --jp " + journal + " > /dev/null 2>&1";
        {
            InFolder in(scratch.path());
            EXPECT_EQ(std::system(replay.c_str()), 0) << replay;
        }
        const std::string replayed = journal[0] == 'p' ? console.text() : readText(log);
        EXPECT_EQ(count(replayed, kRan), 1u) << journal << "\n" << replayed;
        EXPECT_FALSE(contains(replayed, "Launching process server")) << replayed;
        // Damage or a record out of place would end it early, with why.
        EXPECT_FALSE(contains(replayed, "journal playback ended: ")) << replayed;
    }
}

TEST_F(PlayAlone, KillingTheClientEndsItsServerAndASecondConnectStartsNoOther) {
    ConsoleCapture console(runtime);
    plat::Process client, second;
    ASSERT_TRUE(startClient("", "--load play.cfg", client));
    EXPECT_TRUE(waitUntil([&] { return contains(console.text(), kRan); })) << console.text();
    const unsigned server = lockHolder(runtime);
    ASSERT_NE(server, 0u);
    // Another client connecting to the loopback host joins the server that
    // runs and starts none of its own.
    std::ofstream(game + "/settings/join.cfg") << "connect localhost\n";
    ASSERT_TRUE(startIn(scratch.path(), run + " --windowed --dlog second.log --load join.cfg --cp " +
                                            std::to_string(client.pid),
                        second));
    EXPECT_TRUE(waitForLine(game + "/second.log", "Connected.")) << readText(game + "/second.log");
    EXPECT_FALSE(contains(readText(game + "/second.log"), "Launching process server"));
    EXPECT_EQ(lockHolder(runtime), server);
    ::kill(client.pid, SIGKILL);
    plat::waitProcess(client);
    EXPECT_TRUE(waitForEnd(server));
    plat::waitProcess(second);
}
