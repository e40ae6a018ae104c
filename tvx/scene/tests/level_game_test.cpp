// A level played by the launcher (the test module
// tests/modules/tvx/levelgame.cpp): a server lists and loads a level pack
// built by the content tool and runs headless; a client joins over the
// local transport and finds the scene, with the server's gravity when it
// was sent, and its own camera current.
#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/tests/peer_waits.h"
#include "tvx/scene/tests/level_pack_builder.h"

namespace {

// The game folder "levelgame" with its "levels".
struct LevelFolder {
    LevelFolder() : packs("level_game"), root(packs.scratch.path()), folder(root + "/levelgame") {
        packs.directory = folder + "/levels";
        EXPECT_TRUE(packs.build("hall", std::string(kTwoRoomLevel) +
                                            "gamemode 1 duel\ngamemode 4 duel\ngamemode 2 coop\n"
                                            "scene gravity -600 name Great Hall\n"
                                            "navmap\nnode 0 0 10 10 0 4\nend\n"
                                            "joints\njoint root\n"
                                            "joint a kind 15 at 1 2 3 data s:crate 0 -1\n"
                                            "joint g at 10 0 0\njoint b under g kind 15 at 1 0 0 data s:crate 0 -1\n"
                                            "joint c kind 15 at 4 0 0 data s:crate 0 -1\nend\n"
                                            "script\nvoid BaseScene::hall() { setGravity(-500); }\nend\n"));
        EXPECT_TRUE(packs.build("plain", kTwoRoomLevel));
    }
    bool start(const std::string& arguments, plat::Process& child) const {
        return startIn(root, std::string(VORN_BIN_DIR) + "/run --game levelgame " + arguments, child);
    }
    std::string file(const char* name) const { return readText(folder + "/" + name); }

    LevelPacks packs;
    std::string root, folder;
};

}  // namespace

TEST(LevelGame, AServerListsLoadsAndRunsALevelHeadless) {
    LevelFolder f;
    for (const char* level : {"hall", "plain"}) {
        plat::Process server;
        ASSERT_TRUE(f.start(std::string("--server --tp none --tick 0.001 --frames 100 --trace server.txt ") +
                                "--dlog server.log --level " + level,
                            server));
        EXPECT_EQ(plat::waitProcess(server), 0);
        const std::string trace = f.file("server.txt"), log = f.file("server.log");
        EXPECT_TRUE(contains(trace, "level hall 'Great Hall' coop=4 duel=2\n")) << trace;
        EXPECT_TRUE(contains(trace, "level plain ''\n")) << trace;
        EXPECT_TRUE(contains(trace, "frames 100 scene current\n")) << trace;
        // The level and its models end before the world does.
        EXPECT_FALSE(contains(log, "object not destroyed")) << log;
        if (std::string(level) == "hall") {
            EXPECT_TRUE(contains(trace, "scene gravity -600 submeshes 2 collision yes navigation yes modes coop=4 duel=2\n"))
                << trace;
            // The monster starts depth first, each joint before its children.
            EXPECT_TRUE(contains(trace, "monster at 1 2 3\nmonster at 11 0 0\nmonster at 4 0 0\nmodels 3\n")) << trace;
            // The level script beside the pack ran its entry.
            EXPECT_TRUE(contains(trace, "activated controller yes gravity -500\n")) << trace;
            // Once by the level list, once by the scene.
            EXPECT_EQ(count(log, "Game mode duel already exists!"), 2u) << log;
        } else {
            EXPECT_TRUE(contains(trace, "scene gravity -800 submeshes 2 collision yes navigation no modes\n")) << trace;
            EXPECT_TRUE(contains(trace, "models 0\n")) << trace;
            EXPECT_TRUE(contains(trace, "activated controller yes gravity -800\n")) << trace;
        }
    }
}

TEST(LevelGame, AJoiningClientGetsTheSceneWithItsGravityItsDamageTypesAndItsCamera) {
    LevelFolder f;
    const std::string port = launcherPort();
    plat::Process server, client;
    ASSERT_TRUE(f.start("--server --tp local --tick 0.02 --frames 2000 --trace server.txt --dlog server.log "
                        "--damage fire|ice --port " + port,
                        server));
    EXPECT_TRUE(waitForLine(f.folder + "/server.txt", "listening")) << f.file("server.txt");
    ASSERT_TRUE(f.start("--tp local --tick 0.02 --trace client.txt --dlog client.log --expect fire|ice "
                        "--connect vorn2demo://x@local::localhost --port " + port,
                        client));
    EXPECT_EQ(plat::waitProcess(client), 0);
    EXPECT_EQ(plat::waitProcess(server), 0);
    const std::string trace = f.file("client.txt");
    EXPECT_TRUE(contains(trace, "scene current gravity -500, camera current\n")) << trace;
    // Names the server met after the scene was sent reach the client too.
    EXPECT_TRUE(contains(trace, "damage fire|ice\n")) << trace << f.file("client.log");
    EXPECT_TRUE(contains(f.file("server.txt"), "left\n")) << f.file("server.txt");
}
