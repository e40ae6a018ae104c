#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/paths.h"
#include "platform/process_server.h"
#include "tests/support/scratch_folder.h"

namespace {

std::string text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ProgramStart, ArgumentsStayWholeAndTheFolderIsTheChildsOwn) {
    ScratchFolder scratch("platstart");
    // A blank, a semicolon and an option-like word are one argument each,
    // never more words or another command.
    plat::Process p;
    ASSERT_EQ(plat::startProgram({"sh", "-c", "test $# -eq 2 && printf '%s|%s|' \"$1\" \"$2\" > out && pwd >> out", "sh",
                                  "a b; touch hacked", "--map x"},
                                 scratch.path(), p),
              0);
    EXPECT_EQ(plat::waitProcess(p), 0);
    EXPECT_EQ(text(scratch.file("out")), "a b; touch hacked|--map x|" + scratch.path() + "\n");
    EXPECT_NE(::access(scratch.file("hacked").c_str(), F_OK), 0);

    EXPECT_NE(plat::startProgram({}, "", p), 0);
    EXPECT_NE(plat::startProgram({"no-such-program-anywhere"}, "", p), 0);
    EXPECT_NE(plat::startProgram({"true"}, scratch.file("no-such-folder"), p), 0);
}

TEST(ProgramStart, TheReadinessByteComesOnlyFromAChildThatSendsIt) {
    struct Case {
        const char* script;
        int timeoutMs;
        bool ready;
    };
    const Case cases[] = {
        {"printf x >&$VORN_READY_CHANNEL; sleep 0.2", 5000, true},
        {"exit 0", 5000, false},       // ended without it
        {"sleep 2", 100, false},       // too late
    };
    for (const Case& c : cases) {
        plat::Process p;
        int ready = -1;
        ASSERT_EQ(plat::startProgram({"sh", "-c", c.script}, "", p, &ready), 0) << c.script;
        EXPECT_GE(ready, 0);
        EXPECT_EQ(plat::waitReady(ready, c.timeoutMs), c.ready) << c.script;
        EXPECT_EQ(ready, -1);
        plat::stopProcess(p, 1000);
    }
    // A child started without a channel has nothing to write to.
    plat::Process p;
    ASSERT_EQ(plat::startProgram({"sh", "-c", "test -z \"$VORN_READY_CHANNEL\""}, "", p), 0);
    EXPECT_EQ(plat::waitProcess(p), 0);
}

TEST(ProgramStart, SignalReadyWritesOnlyToTheChannelItWasGiven) {
    // A number that names no channel (a plain file here) gets nothing.
    ScratchFolder scratch("platready");
    const int file = ::open(scratch.file("f").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(file, 3);
    ::setenv("VORN_READY_CHANNEL", std::to_string(file).c_str(), 1);
    plat::signalReady();
    EXPECT_EQ(std::getenv("VORN_READY_CHANNEL"), nullptr);
    EXPECT_EQ(::lseek(file, 0, SEEK_END), 0);
    ::close(file);
}

TEST(QuitSignal, ATermSignalBecomesAQuitRequest) {
    plat::Process copy;
    switch (plat::forkProcess(copy)) {
        case plat::ForkSide::copy:
            plat::watchQuitSignal();
            if (plat::quitSignalled()) std::_Exit(1);
            ::raise(SIGTERM);
            std::_Exit(plat::quitSignalled() ? 7 : 2);
        case plat::ForkSide::failed: FAIL() << "no copy";
        case plat::ForkSide::original: break;
    }
    EXPECT_EQ(plat::waitProcess(copy), 7);
}

TEST(QuitSignal, StoppingAsksFirstAndEndsWhatDoesNotListen) {
    struct Case {
        const char* script;
        int exitCode;
    };
    const Case cases[] = {
        {"trap 'exit 5' TERM; while :; do sleep 0.05; done", 5},  // quits when asked
        {"trap '' TERM; exec sleep 30", 128 + SIGKILL},            // does not listen
    };
    for (const Case& c : cases) {
        plat::Process p;
        ASSERT_EQ(plat::startProgram({"sh", "-c", c.script}, "", p), 0);
        ::usleep(200 * 1000);
        EXPECT_EQ(plat::stopProcess(p, 500), c.exitCode) << c.script;
        EXPECT_EQ(p.pid, 0);
    }
    plat::Process none;
    EXPECT_EQ(plat::stopProcess(none, 10), -1);
}

TEST(ProcessLock, HeldWhileItsHolderLivesAndOwnerOnly) {
    const std::string name = "platlock" + std::to_string(::getpid());
    const std::string path = plat::runtimeFolder() + "/" + name + ".lock";
    EXPECT_FALSE(plat::ProcessLock::isHeld(name.c_str()));
    // A stale file left by a holder that ended is no lock.
    std::ofstream(path) << "999999\n";
    ::chmod(path.c_str(), 0600);
    EXPECT_FALSE(plat::ProcessLock::isHeld(name.c_str()));
    {
        plat::ProcessLock lock;
        ASSERT_TRUE(lock.acquire(name.c_str()));
        unsigned pid = 0;
        EXPECT_TRUE(plat::ProcessLock::isHeld(name.c_str(), &pid));
        EXPECT_EQ(pid, unsigned(::getpid()));
        plat::ProcessLock second;
        EXPECT_FALSE(second.acquire(name.c_str()));
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(plat::ProcessLock::isHeld(name.c_str()));
    // A copy that holds it, then ends without letting go.
    plat::Process copy;
    switch (plat::forkProcess(copy)) {
        case plat::ForkSide::copy: {
            plat::ProcessLock held;
            std::_Exit(held.acquire(name.c_str()) ? (::sleep(1), 0) : 3);
        }
        case plat::ForkSide::failed: FAIL() << "no copy";
        case plat::ForkSide::original: break;
    }
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i, ::usleep(10 * 1000)) seen = plat::ProcessLock::isHeld(name.c_str());
    EXPECT_TRUE(seen);
    EXPECT_EQ(plat::waitProcess(copy), 0);
    EXPECT_FALSE(plat::ProcessLock::isHeld(name.c_str()));
    // A file opened up to others is not taken.
    ::chmod(path.c_str(), 0644);
    plat::ProcessLock open;
    EXPECT_FALSE(open.acquire(name.c_str()));
    ::unlink(path.c_str());
}

}  // namespace
