// Recording a run and playing it back, from a file and from a named pipe
// fed by another writer, end to end through the launcher.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/pipes.h"
#include "tests/support/engine_run.h"

namespace {

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct Recorded {
    std::string dir;
    std::string journal;  // the bytes of a.jrn
    std::string clocks;   // what the module saw
};

const char kParameters[] = "--game clockmod --ms 40";

// One recording, shared by the tests of this file.
const Recorded& recording() {
    static Recorded r = [] {
        Recorded rec;
        rec.dir = makeScratchFolder("journal-run");
        std::system(("mkdir -p '" + rec.dir + "/clockmod'").c_str());
        EngineRun run = runEngine(rec.dir, std::string("--jr a.jrn ") + kParameters);
        EXPECT_EQ(run.exitCode, 0) << run.log;
        EXPECT_TRUE(contains(run.log, "VORN2: journal record to a.jrn started.")) << run.log;
        rec.journal = readFileText(rec.dir + "/a.jrn");
        rec.clocks = readFileText(rec.dir + "/clockmod/clocks.txt");
        return rec;
    }();
    return r;
}

TEST(JournalRun, RecordingBeginsWithTheParameterString) {
    const Recorded& rec = recording();
    std::string params = kParameters;
    ASSERT_GE(rec.journal.size(), 5 + params.size());
    EXPECT_EQ(rec.journal[0], 6);
    EXPECT_EQ(rec.journal.substr(1, 4), std::string({char(params.size()), 0, 0, 0}));
    EXPECT_EQ(rec.journal.substr(5, params.size()), params);
    // The rest is clock samples, five bytes each.
    EXPECT_EQ((rec.journal.size() - 5 - params.size()) % 5, 0u);
    EXPECT_EQ(rec.journal[5 + params.size()], 5);
}

TEST(JournalRun, PlaybackSeesTheSameParametersAndClocks) {
    const Recorded& rec = recording();
    std::remove((rec.dir + "/clockmod/clocks.txt").c_str());
    // The computed parameter string gives way to the recorded one.
    EngineRun run = runEngine(rec.dir, "--jp a.jrn --game other");
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(contains(run.log, "VORN2: journal playback of a.jrn started.")) << run.log;
    EXPECT_TRUE(contains(run.log, std::string("parameters: ") + kParameters)) << run.log;
    EXPECT_TRUE(contains(run.log, "VORN2: shutdown")) << run.log;
    EXPECT_EQ(readFileText(rec.dir + "/clockmod/clocks.txt"), rec.clocks);
}

// The recorded data ends between two records: a normal end. It ends inside
// one: the journal is damaged, and the run says so and fails. Either way the
// frame in progress runs to its end (what it reads past the data is zeros)
// and the game shuts down in order.
TEST(JournalRun, PlaybackEndsAtTheEndOfTheRecordedData) {
    const Recorded& rec = recording();
    const size_t head = 5 + std::string(kParameters).size();
    const size_t boundary = head + (rec.journal.size() - head) / 10 * 5;
    struct Case {
        size_t length;
        int exitCode;
        const char* line;
    };
    const Case cases[] = {
        {boundary, 0, "VORN2: journal playback ended.\n"},
        {boundary + 2, 1, "VORN2: journal playback ended: the journal ends inside a record\n"},
        {boundary + 1, 1, "VORN2: journal playback ended: the journal ends inside a record\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        writeText(rec.dir + "/cut.jrn", rec.journal.substr(0, c.length));
        std::remove((rec.dir + "/clockmod/clocks.txt").c_str());
        EngineRun run = runEngine(rec.dir, "--jp cut.jrn");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.log;
        EXPECT_TRUE(contains(run.log, c.line)) << run.log;
        const size_t ended = run.log.find(c.line);
        EXPECT_NE(run.log.find("VORN2: closing clockmod.dll", ended), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("clockmod: ", ended), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("VORN2: shutdown", ended), std::string::npos) << run.log;
        // The frames before the end saw what was recorded; the last one
        // saw the end.
        std::string seen = readFileText(rec.dir + "/clockmod/clocks.txt");
        ASSERT_FALSE(seen.empty());
        ASSERT_EQ(seen.back(), '\n');
        seen.pop_back();
        seen.erase(seen.rfind('\n') + 1);
        EXPECT_LT(seen.size(), rec.clocks.size());
        EXPECT_EQ(rec.clocks.compare(0, seen.size(), seen), 0);
    }
}

// A journal without a byte holds no run: damaged, and the game never loads.
TEST(JournalRun, AnEmptyJournalIsDamaged) {
    const Recorded& rec = recording();
    writeText(rec.dir + "/empty.jrn", "");
    EngineRun run = runEngine(rec.dir, "--jp empty.jrn --game clockmod");
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_TRUE(contains(run.log, "VORN2: journal playback ended: the journal is empty")) << run.log;
    EXPECT_FALSE(contains(run.log, "loaded")) << run.log;
    EXPECT_TRUE(contains(run.log, "VORN2: shutdown")) << run.log;
}

// A journal asked for that cannot be opened or made ends the run as failed;
// the game never gets the journal option as its parameters.
TEST(JournalRun, JournalThatCannotBeOpenedFailsTheRun) {
    const Recorded& rec = recording();
    struct Case {
        const char* args;
        const char* line;
    };
    const Case cases[] = {
        {"--jp missing.jrn --game clockmod", "VORN2: journal missing.jrn cannot be opened."},
        {"--jr no/such/folder/a.jrn --game clockmod", "VORN2: journal no/such/folder/a.jrn cannot be created."},
    };
    for (const Case& c : cases) {
        EngineRun run = runEngine(rec.dir, c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args << "\n" << run.log;
        EXPECT_TRUE(contains(run.log, c.line)) << run.log;
        EXPECT_FALSE(contains(run.log, "loaded")) << run.log;
        EXPECT_TRUE(contains(run.log, "VORN2: shutdown")) << run.log;
    }
}

// Feeds the journal into the pipe as another process would, once the
// engine listens on it.
std::thread feed(const std::string& pipe, const std::string& journal) {
    return std::thread([pipe, journal] {
        int fd = -1;
        for (int tries = 0; fd < 0 && tries < 2000; ++tries) {
            fd = plat::openPipeClient(pipe.c_str());
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(fd, 0) << "the engine never listened on the pipe";
        plat::writeFile(fd, journal.data(), journal.size());
        plat::closeFile(fd);
    });
}

TEST(JournalRun, PlaybackFromAPipeLeavesAnIdenticalLocalCopy) {
    const Recorded& rec = recording();
    std::remove((rec.dir + "/clockmod/clocks.txt").c_str());
    std::thread feeder = feed("\\\\.\\pipe\\j1", rec.journal);
    EngineRun run = runEngine(rec.dir, "--jp \\\\.\\pipe\\j1");
    feeder.join();
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(contains(run.log, "VORN2: journal playback of \\\\.\\pipe\\j1 started.")) << run.log;
    EXPECT_EQ(readFileText(rec.dir + "/clockmod/clocks.txt"), rec.clocks);
    EXPECT_EQ(readFileText(rec.dir + "/j1"), rec.journal);
}

TEST(JournalRun, CopyOfAPipedJournalOnlyUnderAPlainName) {
    const Recorded& rec = recording();
    std::thread feeder = feed("\\\\.\\pipe\\sub\\j2", rec.journal);
    EngineRun run = runEngine(rec.dir, "--jp \\\\.\\pipe\\sub\\j2");
    feeder.join();
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(contains(run.log, "journal copy \"sub\\j2\" refused")) << run.log;
    EXPECT_TRUE(contains(run.log, "VORN2: shutdown")) << run.log;
    EXPECT_FALSE(plat::fileExists((rec.dir + "/sub/j2").c_str()));
}

TEST(JournalRun, DamagedParameterRecordEndsPlaybackWithALogLine) {
    const Recorded& rec = recording();
    writeText(rec.dir + "/long.jrn", std::string("\x06\x00\x10\x00\x00xyz", 8));
    EngineRun run = runEngine(rec.dir, "--jp long.jrn");
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_TRUE(contains(run.log, "journal playback ended: parameter string record")) << run.log;
    EXPECT_FALSE(contains(run.log, "loaded")) << run.log;
}

}  // namespace
