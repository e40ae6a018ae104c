// The demo game (tests/modules/tvx/demogame.cpp) saved and replayed: a saved
// game taken mid-run, while its client plays, loaded into a fresh server
// gives the same replicated state; a run recorded with the journal on both
// sides plays back with the same frames.
#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"
#include "tvx/scene/tests/demo_folders.h"

namespace {

// A client that stays a while: it ends once it has shown the level for
// --frames frames and the walker is on the stretch its camera looks along.
std::string client(int frames) {
    return "--game demogame --windowed --tick 0.02 --menu 10 --frames " + std::to_string(frames) +
           " --save last.bmp --trace client.txt --dlog client.log --tp local --connect vorn2demo://x@local::localhost";
}

}  // namespace

TEST(DemoSavedGame, AGameSavedMidRunLoadsIntoAFreshServerWithTheSameReplicatedState) {
    if (!hasDisplay()) GTEST_SKIP() << "no display";
    DemoFolders roots("demo_save");
    ASSERT_TRUE(roots.build("run"));
    const std::string port = " --port " + launcherPort();
    plat::Process server, viewer;
    ASSERT_TRUE(roots.start("run",
                            "--game demogame --server --tick 0.02 --frames 45 --trace server.txt --dlog server.log "
                            "--tp local --savegame mid.sav --saveat 0 --state saved.txt" + port,
                            server));
    // The client joins once the door has begun to slide, so that the save
    // holds a door on its way.
    ASSERT_TRUE(roots.waitFor("run", "server.txt", "server door opening"));
    ASSERT_TRUE(roots.start("run", client(120) + port, viewer));
    EXPECT_EQ(plat::waitProcess(viewer), 0) << roots.file("run", "client.log");
    EXPECT_EQ(plat::waitProcess(server), 0) << roots.file("run", "server.log");
    const std::string served = roots.file("run", "server.txt");
    // Saved while the client played, so the save holds its observer too.
    ASSERT_TRUE(contains(served, "state written\ngame saved\n")) << served;
    EXPECT_LT(served.find("saving\n"), served.find("game saved")) << served;
    EXPECT_LT(served.find("game saved"), served.find("client left")) << served;
    EXPECT_TRUE(contains(roots.file("run", "client.txt"), "frame saved\n")) << roots.file("run", "client.txt");

    // A fresh server in the same folder starts from the saved game, with no
    // client, and runs on with it.
    plat::Process fresh;
    ASSERT_TRUE(roots.start("run",
                            "--game demogame --server --tick 0.02 --frames 1 --trace loaded.txt --dlog loaded.log "
                            "--tp local --loadgame mid.sav --state loaded_state.txt" + port,
                            fresh));
    EXPECT_EQ(plat::waitProcess(fresh), 0) << roots.file("run", "loaded.log");
    const std::string loaded = roots.file("run", "loaded.txt");
    EXPECT_TRUE(contains(loaded, "game loaded\nstate written\n")) << loaded;
    EXPECT_TRUE(contains(loaded, "listening\n")) << loaded;
    EXPECT_TRUE(contains(loaded, "no client\n")) << loaded;

    const std::string saved = roots.file("run", "saved.txt");
    for (const char* kind : {"qx_Scene", "qx_SceneModel", "qx_CharacterModel at ", "qx_CharacterModelType",
                             "qx_AnimController", "qx_DynamicMapEntityController", "GameSceneController"})
        EXPECT_TRUE(contains(saved, kind)) << kind << "\n" << saved;
    EXPECT_EQ(roots.file("run", "loaded_state.txt"), saved);
}

TEST(DemoSavedGame, ARunRecordedOnBothSidesPlaysBackWithTheSameFrames) {
    if (!hasDisplay()) GTEST_SKIP() << "no display";
    DemoFolders roots("demo_save");
    ASSERT_TRUE(roots.build("recorded"));
    ASSERT_TRUE(roots.build("replayed"));
    const std::string port = " --port " + launcherPort();
    const std::string journals = roots.scratch.path() + "/";
    plat::Process server, viewer;
    ASSERT_TRUE(roots.start("recorded",
                            "--jr " + journals + "server.jrn --game demogame --server --tick 0.02 --frames 45 "
                            "--trace server.txt --dlog server.log --frametrace server_frames.txt --tp local" + port,
                            server));
    ASSERT_TRUE(roots.waitFor("recorded", "server.txt", "listening"));
    ASSERT_TRUE(roots.start("recorded",
                            "--jr " + journals + "client.jrn " + client(40) + " --frametrace client_frames.txt" + port,
                            viewer));
    ASSERT_EQ(plat::waitProcess(viewer), 0) << roots.file("recorded", "client.log");
    ASSERT_EQ(plat::waitProcess(server), 0) << roots.file("recorded", "server.log");

    // Each side alone, from its journal: what reached it from its peer
    // comes from the journal too.
    for (const char* side : {"server", "client"}) {
        plat::Process replay;
        ASSERT_TRUE(roots.start("replayed", "--jp " + journals + side + ".jrn", replay));
        EXPECT_EQ(plat::waitProcess(replay), 0) << side << "\n" << roots.file("replayed", std::string(side) + ".log");
        for (const std::string& name : {std::string(side) + ".txt", std::string(side) + "_frames.txt"}) {
            const std::string recorded = roots.file("recorded", name);
            EXPECT_FALSE(recorded.empty()) << name;
            EXPECT_EQ(roots.file("replayed", name), recorded) << name;
        }
    }
    EXPECT_TRUE(contains(roots.file("recorded", "server_frames.txt"), "objects")) << "no frame trace";
    const std::string frame = roots.file("recorded", "last.bmp");
    EXPECT_GT(frame.size(), 54u);
    EXPECT_TRUE(roots.file("replayed", "last.bmp") == frame) << "the last frame differs";
}
