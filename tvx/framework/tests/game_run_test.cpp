// The framework's game object driven by the engine: the launcher runs the
// test game module (tests/modules/tvx/tvxgame.cpp) headless as a server,
// recorded and played back, with the calling process gone or ending.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tests/peer_waits.h"
#include "vorn2/journal.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

struct RunResult {
    int exitCode = -1;
    std::string log;
};

// The launcher's run in a game folder of the test's own. The module writes
// the engine's log to "log.txt" there ("--dlog"), from its start on.
struct GameFolder {
    GameFolder(const char* name) : scratch(name), root(scratch.path()), folder(root + "/tvxgame") {
        std::string command = "mkdir -p '" + folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    void write(const std::string& name, const std::string& text) const { std::ofstream(folder + "/" + name) << text; }
    std::string tracePath() const { return folder + "/trace.txt"; }
    std::vector<std::string> trace() const { return lines(readText(tracePath())); }
    // The launcher started from the folder above the game folder.
    bool start(const std::string& arguments, plat::Process& child) const {
        std::string saved = plat::currentDirectory();
        plat::setCurrentDirectory(root.c_str());
        std::string command = std::string(VORN_BIN_DIR) + "/run " + arguments;
        int started = plat::startProcess(command.c_str(), child);
        plat::setCurrentDirectory(saved.c_str());
        return started == 0;
    }
    RunResult finish(plat::Process& child) const {
        RunResult r;
        r.exitCode = plat::waitProcess(child);
        r.log = readText(folder + "/log.txt");
        return r;
    }
    RunResult run(const std::string& arguments) const {
        plat::Process child;
        if (!start(arguments, child)) return RunResult{};
        return finish(child);
    }

    ScratchFolder scratch;
    std::string root, folder;
};

// The trace lines that are not frames, and the frames' numbers.
void split(const std::vector<std::string>& trace, std::vector<std::string>& steps, std::vector<int>& frames) {
    for (const std::string& line : trace) {
        if (line.rfind("frame ", 0) == 0)
            frames.push_back(std::atoi(line.c_str() + 6));
        else
            steps.push_back(line);
    }
}

std::vector<int> upTo(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(i);
    return v;
}

// The records of a journal with only the tags a headless run without
// transports writes; false for any other tag or a record cut short.
bool journalTags(const std::string& bytes, std::vector<int>& tags) {
    size_t at = 0;
    auto u32 = [&](uint32_t& v) {
        if (bytes.size() - at < 4) return false;
        v = uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 | uint8_t(bytes[at + 2]) << 16 |
            uint32_t(uint8_t(bytes[at + 3])) << 24;
        at += 4;
        return true;
    };
    while (at < bytes.size()) {
        int tag = uint8_t(bytes[at++]);
        uint32_t v;
        switch (tag) {
            case kJournalTagQuitRequest:
                if (at >= bytes.size()) return false;
                ++at;
                break;
            case kJournalTagClockSample:
            case kJournalTagFrameCount:
                if (!u32(v)) return false;
                break;
            case kJournalTagParameters:
                if (!u32(v) || bytes.size() - at < v) return false;
                at += v;
                break;
            default:
                ADD_FAILURE() << "tag " << tag << " at " << at - 1;
                return false;
        }
        tags.push_back(tag);
    }
    return true;
}

}  // namespace

// Options from "qx.opt", then QXOPT, then the parameter string, the later
// winning; the construction steps in order; 100 frames; then the
// destruction steps, and the game object goes once.
TEST(GameRun, ServerReadsItsOptionsRunsItsFramesAndEndsInOrder) {
    GameFolder g("game-server");
    g.write("qx.opt", "--probe_a file --probe_b file --probe_c file\n");
    setenv("QXOPT", "--probe_b env --probe_c env", 1);
    RunResult r = g.run("--game tvxgame --server --probe_c command --tick 0.05 --dlog log.txt");
    unsetenv("QXOPT");
    EXPECT_EQ(r.exitCode, 0) << r.log;
    std::vector<std::string> steps;
    std::vector<int> frames;
    split(g.trace(), steps, frames);
    EXPECT_EQ(steps, (std::vector<std::string>{"options a=file b=env c=command tick=0.05", "preConstruct",
                                               "postConstruct", "preDestroy", "postDestroy", "destroyed"}));
    EXPECT_EQ(frames, upTo(100));
    EXPECT_TRUE(contains(r.log, "VORN2: closing tvxgame")) << r.log;
}

TEST(GameRun, AGoneCallingProcessFailsTheStartBeforeTheWorldIsMade) {
    GameFolder g("game-gone-cp");
    plat::Process gone;
    ASSERT_EQ(plat::startProcess("true", gone), 0);
    int pid = gone.pid;
    plat::waitProcess(gone);
    RunResult r = g.run("--game tvxgame --server --dlog log.txt --cp " + std::to_string(pid));
    EXPECT_EQ(r.exitCode, 1) << r.log;
    EXPECT_EQ(g.trace(), (std::vector<std::string>{"init failed", "destroyed"}));
    EXPECT_TRUE(contains(r.log, "cannot be watched")) << r.log;
}

// Recorded, a run holds one frame-count record per frame; played back it
// runs the same frames and ends as it did, its calling process long gone.
TEST(GameRun, ARecordedRunPlaysBackFrameForFrame) {
    GameFolder g("game-journal");
    std::string journal = g.root + "/run.jrn";
    plat::Process caller;
    ASSERT_EQ(plat::startProcess("sleep 60", caller), 0);
    RunResult recorded = g.run("--jr " + journal + " --game tvxgame --server --tp none --frames 30 --cp " +
                               std::to_string(caller.pid));
    std::system(("kill " + std::to_string(caller.pid)).c_str());
    plat::waitProcess(caller);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.log;
    std::vector<std::string> first = g.trace();
    std::vector<int> tags;
    ASSERT_TRUE(journalTags(readText(journal), tags));
    EXPECT_EQ(std::count(tags.begin(), tags.end(), int(kJournalTagFrameCount)), 30);
    // With a caller to watch, whether it ended is a record of every frame.
    EXPECT_EQ(std::count(tags.begin(), tags.end(), int(kJournalTagQuitRequest)), 30);

    std::remove((g.folder + "/trace.txt").c_str());
    RunResult played = g.run("--jp " + journal);
    EXPECT_EQ(played.exitCode, 0) << played.log;
    EXPECT_EQ(g.trace(), first);
}

// The watched process ends while the game runs: the quit protocol ends the
// run in order.
TEST(GameRun, TheCallingProcessEndingEndsTheRun) {
    GameFolder g("game-cp-ends");
    plat::Process caller;
    ASSERT_EQ(plat::startProcess("sleep 600", caller), 0);
    plat::Process game;
    const bool started = g.start("--game tvxgame --server --frames 100000 --cp " + std::to_string(caller.pid), game);
    // Once the game is running its frames.
    const bool framed = started && waitForLine(g.tracePath(), "frame 9\n");
    std::system(("kill " + std::to_string(caller.pid)).c_str());
    plat::waitProcess(caller);
    ASSERT_TRUE(started);
    RunResult r = g.finish(game);
    EXPECT_TRUE(framed) << "no tenth frame within " << kHungPeerSeconds << " s";
    EXPECT_EQ(r.exitCode, 0) << r.log;
    std::vector<std::string> steps;
    std::vector<int> frames;
    split(g.trace(), steps, frames);
    EXPECT_GE(frames.size(), 10u);
    EXPECT_LT(frames.size(), 100000u);
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
              (std::vector<std::string>{"preDestroy", "postDestroy", "destroyed"}));
}

TEST(GameObject, ProgramNameIsTheFileNameWithoutFolderOrExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/a.b/bin/run", "run"},   {"C:\\Games\\run.exe", "run"}, {"run", "run"},
        {"./run.sh.bak", "run"},       {"/usr/bin/", ""},
    };
    for (auto [path, name] : cases) EXPECT_EQ(qx_Game::programNameOf(path), name) << path;
}
