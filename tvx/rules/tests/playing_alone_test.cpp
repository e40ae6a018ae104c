// A client's background server process: the arguments it is started with,
// the refusals, when connecting starts or stops it, and its two journal
// records in both directions; the banner and credits.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/process_server.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/rules/tests/console_game.h"
#include "tvx/rules/tests/game_steps.h"
#include "vorn2/journal.h"

namespace {

// A client whose start of the process is noted, succeeding or not as told;
// the started server's lock taken when asked, as a real one takes it; its
// link's status word as told (none without one).
class AloneGame : public ConsoleGame {
public:
    AloneGame() : ConsoleGame(false) {}
    bool launchServerProcess(const std::vector<std::string>& arguments) override {
        launches.push_back(arguments);
        if (lockOnLaunch) started.acquire(serverLockName().c_str());
        return launchSucceeds;
    }
    bool serverConnectionStatus(uint32_t& status) override {
        status = linkStatus;
        return linkStatus != 0;
    }
    std::vector<std::vector<std::string>> launches;
    bool launchSucceeds = true;
    bool lockOnLaunch = false;
    uint32_t linkStatus = 0;
    plat::ProcessLock started;
};

std::vector<std::string> expected(const AloneGame& game, std::vector<std::string> journal,
                                  std::vector<std::string> map) {
    std::vector<std::string> out{game.programName()};
    out.insert(out.end(), journal.begin(), journal.end());
    for (const char* a : {"--server", "--process", "--cp"}) out.push_back(a);
    out.push_back(std::to_string(plat::processId()));
    out.push_back("--game");
    out.push_back(game.gameName());
    out.insert(out.end(), map.begin(), map.end());
    return out;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

TEST(ServerProcess, StartsWithItsArgumentsAsAnArrayOnceAndOnlyOnAClient) {
    LogFile log("alonestart");
    {
        auto made = u_RefPtr<AloneGame>::adopt(new AloneGame);
        AloneGame& game = *made;
        EXPECT_TRUE(game.startServerProcess(nullptr));
        EXPECT_TRUE(game.serverProcessStarted());
        EXPECT_FALSE(game.startServerProcess("keep"));  // one is running
        ASSERT_EQ(game.launches.size(), 1u);
        EXPECT_EQ(game.launches[0], expected(game, {}, {}));
        game.stopServerProcess();
        EXPECT_FALSE(game.serverProcessStarted());
        EXPECT_TRUE(game.startServerProcess("keep"));
        ASSERT_EQ(game.launches.size(), 2u);
        EXPECT_EQ(game.launches[1], expected(game, {}, {"--map", "keep"}));
        game.close();
    }
    EXPECT_EQ(log.count("Launching process server"), 2);
    EXPECT_EQ(log.count("Path: \"..\\\""), 2);
    {
        auto made = u_RefPtr<AloneGame>::adopt(new AloneGame);
        AloneGame& game = *made;
        game.launchSucceeds = false;
        EXPECT_FALSE(game.startServerProcess(nullptr));
        EXPECT_FALSE(game.serverProcessStarted());
        game.stopServerProcess();  // nothing was started: nothing changes
        EXPECT_EQ(game.launches.size(), 1u);
        game.close();
    }
    auto server = u_RefPtr<ConsoleGame>::adopt(new ConsoleGame(true));
    EXPECT_FALSE(server->startServerProcess(nullptr));
    server->close();
}

TEST(ServerProcess, AMapThatIsNoLevelNameIsRefusedBeforeAnythingStarts) {
    LogFile log("alonemaps");
    for (const char* map : {"two words", "--server", "-x", "../up", "a/b", "a\\b", "x;rm", ".hidden", "a..b",
                            "tab\there", "0123456789012345678901234567890123456789012345678901234567890123"}) {
        auto made = u_RefPtr<AloneGame>::adopt(new AloneGame);
        AloneGame& game = *made;
        EXPECT_FALSE(game.startServerProcess(map)) << map;
        EXPECT_TRUE(game.launches.empty()) << map;
        game.close();
    }
    EXPECT_EQ(log.count("Level name refused for the background server"), 11);
    for (const char* map : {"keep", "Level_2", "dm-7", "v1.2", "012345678901234567890123456789012345678901234567890123456789012"}) {
        auto made = u_RefPtr<AloneGame>::adopt(new AloneGame);
        AloneGame& game = *made;
        EXPECT_TRUE(game.startServerProcess(map)) << map;
        ASSERT_EQ(game.launches.size(), 1u);
        EXPECT_EQ(game.launches[0].back(), map);
        game.close();
    }
}

TEST(ServerProcess, ConnectingToTheLoopbackHostStartsOneOnlyWhenNoneRuns) {
    LogFile log("aloneconnect");
    auto made = u_RefPtr<AloneGame>::adopt(new AloneGame);
    AloneGame& game = *made;
    {
        // A live lock: another background server of this user runs.
        plat::ProcessLock running;
        ASSERT_TRUE(running.acquire(game.serverLockName().c_str()));
        EXPECT_TRUE(game.connect("localhost"));
        EXPECT_TRUE(game.launches.empty());
    }
    // The lock let go (a stale file is left): this connect starts one.
    EXPECT_TRUE(game.connect("localhost"));
    EXPECT_EQ(game.launches.size(), 1u);
    EXPECT_TRUE(game.serverProcessStarted());
    // Another address, or the loopback host with a port, stops it.
    EXPECT_TRUE(game.connect("localhost:27800"));
    EXPECT_FALSE(game.serverProcessStarted());
    ASSERT_TRUE(game.startServerProcess(nullptr));
    EXPECT_TRUE(game.connect("otherhost"));
    EXPECT_FALSE(game.serverProcessStarted());
    EXPECT_TRUE(game.connect("127.0.0.1"));
    EXPECT_EQ(game.launches.size(), 3u);
    game.stopServerProcess();
    game.launchSucceeds = false;
    EXPECT_TRUE(game.connect("localhost"));
    EXPECT_EQ(game.launches.size(), 4u);
    EXPECT_FALSE(game.serverProcessStarted());
    game.close();
}

TEST(ServerProcess, TheJournalHoldsWhetherItStartedAndWhetherOneRan) {
    ScratchFolder scratch("alonejournal");
    const std::string path = scratch.file("client.jrn");
    {
        auto made = u_RefPtr<AloneGame>::adopt(new AloneGame);
        AloneGame& game = *made;
        ASSERT_TRUE(jopen(path.c_str(), 1));
        EXPECT_TRUE(game.connect("localhost"));
        EXPECT_TRUE(game.serverProcessStarted());
        jclose();
        ASSERT_EQ(game.launches.size(), 1u);
        EXPECT_EQ(game.launches[0], expected(game, {"--jr", "process.jrn"}, {}));
        game.close();
    }
    {
        // The replay starts nothing and finds what the recording found.
        auto made = u_RefPtr<AloneGame>::adopt(new AloneGame);
        AloneGame& game = *made;
        game.launchSucceeds = false;
        ASSERT_TRUE(jopen(path.c_str(), 0));
        EXPECT_TRUE(game.connect("localhost"));
        EXPECT_TRUE(game.serverProcessStarted());
        EXPECT_EQ(jplaybackEnd(), kPlaybackGoing);
        game.stopServerProcess();
        jclose();
        EXPECT_TRUE(game.launches.empty());
        game.close();
    }
    struct Case {
        std::vector<uint8_t> bytes;
        bool started;
        int end;
    };
    const Case cases[] = {
        {{12, 0, 0, 0, 0, 11, 1}, true, kPlaybackGoing},
        {{12, 0, 0, 0, 0, 11, 0}, false, kPlaybackGoing},
        {{12, 1, 0, 0, 0}, false, kPlaybackGoing},      // one ran: none started
        {{12, 0, 0, 0, 0, 12, 1}, false, kPlaybackDamaged},  // another record in its place
        {{12, 0, 0, 0, 0, 11, 7}, false, kPlaybackDamaged},  // neither 0 nor 1
        {{12, 2, 0, 0, 0}, false, kPlaybackDamaged},
        {{12, 0, 0}, false, kPlaybackDamaged},            // cut inside the record
        {{12, 0, 0, 0, 0, 11}, false, kPlaybackDamaged},
    };
    for (const Case& c : cases) {
        writeBytes(path, c.bytes);
        auto made = u_RefPtr<AloneGame>::adopt(new AloneGame);
        AloneGame& game = *made;
        ASSERT_TRUE(jopen(path.c_str(), 0));
        EXPECT_TRUE(game.connect("localhost"));
        EXPECT_EQ(game.serverProcessStarted(), c.started) << int(c.bytes.size());
        EXPECT_EQ(jplaybackEnd(), c.end) << int(c.bytes.size());
        game.stopServerProcess();
        jclose();
        EXPECT_TRUE(game.launches.empty());
        game.close();
    }
}

TEST(BannerAndCredits, PrintTheSameLinesEveryTimeAndChangeNothing) {
    std::string first[2], second[2];
    for (int pass = 0; pass < 2; ++pass) {
        for (int which = 0; which < 2; ++which) {
            LogFile log("alonebanner");
            auto game = u_RefPtr<ConsoleGame>::adopt(new ConsoleGame(false));
            game->executeCommand(which == 0 ? "help" : "credits");
            (pass == 0 ? first : second)[which] = log.text();
            game->close();
        }
    }
    for (int which = 0; which < 2; ++which) {
        EXPECT_EQ(first[which], second[which]);
        EXPECT_NE(first[which].find("**************************************************"), std::string::npos);
    }
    EXPECT_NE(first[0].find("VARNHOLT"), std::string::npos) << first[0];
    EXPECT_NE(first[1].find("CREDITS"), std::string::npos) << first[1];
    EXPECT_NE(first[1].find("Code: "), std::string::npos);
    EXPECT_NE(first[1].find("Tools: "), std::string::npos);
    EXPECT_NE(first[1].find("Art: "), std::string::npos);
}

TEST(ServerProcess, ABackgroundServerHoldsItsLockWhileItRunsAndListensLocallyOnly) {
    LogFile log("aloneprocess");
    ScratchFolder scratch("aloneprocessfolder");
    InFolder in(scratch.path());
    ASSERT_STREQ(rules_init(serverOptions(true).c_str()), "Varnholt");
    tvx_Game* game = tvx_Game::get();
    ASSERT_TRUE(game->isProcess());
    unsigned holder = 0;
    EXPECT_TRUE(plat::ProcessLock::isHeld(game->serverLockName().c_str(), &holder));
    EXPECT_EQ(holder, plat::processId());
    EXPECT_EQ(game->options().getString("tp"), "local");
    const std::string lock = game->serverLockName();
    rules_uninit();
    EXPECT_FALSE(plat::ProcessLock::isHeld(lock.c_str()));
    // A second one while the first runs does not start.
    plat::ProcessLock first;
    ASSERT_TRUE(first.acquire(lock.c_str()));
    EXPECT_EQ(rules_init(serverOptions(true).c_str()), nullptr);
    EXPECT_EQ(log.count("A server process is already running"), 1);
    rules_uninit();
}

TEST(Play, NotYetInItsOwnGameAClientStartsItAndKeepsTheFunctionForTheJoin) {
    auto made = u_RefPtr<AloneGame>::adopt(new AloneGame);
    AloneGame& game = *made;
    EXPECT_FALSE(game.play(nullptr));
    EXPECT_FALSE(game.play(""));
    EXPECT_TRUE(game.launches.empty());
    // Not connected: the loopback host is connected to, which starts the
    // server; the join step sends the kept name.
    game.executeCommand("play testfn");
    EXPECT_EQ(game.launches.size(), 1u);
    EXPECT_EQ(game.settings().play, "testfn");
    game.close();
    auto server = u_RefPtr<ConsoleGame>::adopt(new ConsoleGame(true));
    EXPECT_FALSE(server->play("testfn"));
    EXPECT_TRUE(server->settings().play.empty());
    server->close();
}

TEST(StartGame, AClientPlaysAMapAloneAtItsNextStepOrAtOnceWhenItStartedWithOne) {
    LogFile log("alonestart");
    for (bool startedWithMap : {false, true}) {
        auto made = u_RefPtr<AloneGame>::adopt(new AloneGame);
        AloneGame& game = *made;
        game.lockOnLaunch = true;
        game.createRules();
        tvx_Rules* rules = game.getRules();
        ASSERT_NE(rules, nullptr);
        game.settings().map = startedWithMap ? "arena" : "";
        rules->initLevel();
        EXPECT_EQ(rules->levelChangePending(), startedWithMap);
        game.settings().map = "arena";
        rules->startMap();
        EXPECT_EQ(game.launches.size(), startedWithMap ? 1u : 0u) << startedWithMap;
        rules->clientUpdate(0.01f);
        rules->clientUpdate(0.01f);
        EXPECT_EQ(rules->startStep(), 0);
        // Its own server, started for the level, is the one it joins.
        ASSERT_EQ(game.launches.size(), 1u) << startedWithMap;
        EXPECT_EQ(game.launches[0].back(), "arena");
        EXPECT_TRUE(game.serverProcessStarted()) << startedWithMap;
        game.stopServerProcess();
        game.close();
    }
    EXPECT_EQ(log.count("Starting game..."), 2);
}

// A level's play function runs on the client too, after its own server was
// asked to run it: its "map" must not start a second game, which would drop
// the link and end that server mid-join.
TEST(StartGame, AClientOnItsOwnBackgroundServerStartsNoSecondGame) {
    LogFile log("alonestart");
    auto made = u_RefPtr<AloneGame>::adopt(new AloneGame);
    AloneGame& game = *made;
    game.createRules();
    tvx_Rules* rules = game.getRules();
    ASSERT_NE(rules, nullptr);
    rules->initLevel();
    ASSERT_TRUE(game.startServerProcess(nullptr));
    for (uint32_t status : {0x02000000u, 0x04000000u, 0x08000000u}) {
        game.linkStatus = status;
        game.settings().map = "arena";
        rules->startMap();
        rules->clientUpdate(0.01f);
        EXPECT_EQ(game.launches.size(), 1u) << std::hex << status;
        EXPECT_TRUE(game.serverProcessStarted());
    }
    EXPECT_EQ(log.count("Starting game..."), 0);
    game.linkStatus = 0;
    game.stopServerProcess();
    game.close();
}

// A dedicated server on the local transport at the default port listens on
// the background server's mailslot: it holds that server's lock while it
// runs, and where a background server runs already it does not listen
// beside it.
TEST(ServerProcess, ADedicatedServerOnTheBackgroundServersMailslotHoldsItsLock) {
    LogFile log("alonededicated");
    ScratchFolder scratch("alonededicatedfolder");
    InFolder in(scratch.path());
    const std::string local = serverOptions() + " --tp local";
    ASSERT_STREQ(rules_init(local.c_str()), "Varnholt");
    const std::string lock = tvx_Game::get()->serverLockName();
    unsigned holder = 0;
    EXPECT_TRUE(plat::ProcessLock::isHeld(lock.c_str(), &holder));
    EXPECT_EQ(holder, plat::processId());
    rules_uninit();
    EXPECT_FALSE(plat::ProcessLock::isHeld(lock.c_str()));
    // Without the local transport it leaves the lock alone.
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    EXPECT_FALSE(plat::ProcessLock::isHeld(lock.c_str()));
    rules_uninit();
    // A background server runs: nothing is left to serve over.
    plat::ProcessLock background;
    ASSERT_TRUE(background.acquire(lock.c_str()));
    EXPECT_EQ(rules_init(local.c_str()), nullptr);
    EXPECT_EQ(log.count("A background server already serves the local transport on port 27777: no transport left"), 1);
    rules_uninit();
}
