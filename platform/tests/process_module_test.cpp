/*
 * Exercises module loading, process starts, channels and process copies with real programs and a
 * real test module. Channels tie the process tests together: a started program or a copy sends
 * bytes through one, and the test reads them back once waitProcess has given the exit code.
 * Channel ends are plain descriptors, so a started program can reach an inherited one by number
 * under /dev/fd.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/channels.h"
#include "platform/module.h"
#include "platform/process.h"

namespace {

TEST(Module, WindowsNameFoundInTheProgramFolder) {
    // The test binary lies beside the test module in the build's bin folder.
    plat::Module m = plat::loadModule("plainmod.dll");
    ASSERT_NE(m, nullptr);
    // The cast must match the function's real signature, as nothing checks it.
    auto answer = reinterpret_cast<int (*)()>(plat::findSymbol(m, "plainmod_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(plat::findSymbol(m, "no_such_entry"), nullptr);
    // Comes after the last use of answer, whose code may be gone once the module is freed.
    plat::freeModule(m);
    EXPECT_EQ(plat::loadModule("no_such_module.dll"), nullptr);
    EXPECT_EQ(plat::loadModule(""), nullptr);
}

TEST(Process, StartAndExitCode) {
    struct Case {
        const char* command;
        int startError;  // 0 when the start succeeds
        int exitCode;
    };
    // The quoted case splits into five arguments, with the quote marks kept as ordinary
    // characters; test rejects that many and exits with 2.
    const Case cases[] = {
        {"true", 0, 0},
        {"false", 0, 1},
        {"  test   3   -eq   3  ", 0, 0},  // split at runs of white space
        {"test \"a b\" = \"a b\"", 0, 2},   // no quoting: too many words for test
    };
    for (const Case& c : cases) {
        plat::Process p;
        ASSERT_EQ(plat::startProcess(c.command, p), c.startError) << c.command;
        EXPECT_GT(p.pid, 0);
        EXPECT_EQ(plat::waitProcess(p), c.exitCode) << c.command;
    }
    plat::Process p;
    // A program that cannot be found is reported by the start itself, not by an exit code. A blank
    // command has no word to run and fails as well.
    EXPECT_NE(plat::startProcess("no-such-program-anywhere", p), 0);
    EXPECT_NE(plat::startProcess("   ", p), 0);
}

TEST(Channels, CarryBytesAndTellWhenTheOtherEndIsGone) {
    // Needed before the write to d below: by default, writing to a pipe that has no reader raises
    // SIGPIPE, which would end the whole test program.
    plat::ignoreBrokenChannels();
    plat::Channel c;
    ASSERT_TRUE(plat::openChannel(c));
    ASSERT_TRUE(plat::writeChannel(c.writeEnd, "hello", 5));
    // Zeroed, so the five bytes read are already followed by a terminator when compared as a
    // string.
    char buffer[16] = {};
    EXPECT_EQ(plat::readChannel(c.readEnd, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer), "hello");
    plat::closeChannelEnd(c.writeEnd);
    EXPECT_EQ(c.writeEnd, -1);
    // Zero means the end of the stream: the five bytes are used up and no writer is left.
    EXPECT_EQ(plat::readChannel(c.readEnd, buffer, sizeof buffer), 0);

    plat::Channel d;
    ASSERT_TRUE(plat::openChannel(d));
    plat::closeChannelEnd(d.readEnd);
    EXPECT_FALSE(plat::writeChannel(d.writeEnd, "x", 1));
    plat::closeChannelEnd(d.writeEnd);
    plat::closeChannelEnd(c.readEnd);
    plat::closeChannelEnd(c.readEnd);  // a closed end is left alone
}

TEST(Channels, ReachAStartedProgramOnlyWhenInherited) {
    plat::Channel c;
    ASSERT_TRUE(plat::openChannel(c));
    // The shell-style probe runs in the started program, so it exits with 0 if the descriptor is
    // open there and with 1 if not.
    std::string probe = "test -e /dev/fd/" + std::to_string(c.writeEnd);
    for (bool inherit : {false, true}) {
        plat::Process p;
        int error = inherit ? plat::startProcess(probe.c_str(), p, {c.writeEnd}) : plat::startProcess(probe.c_str(), p);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(plat::waitProcess(p), inherit ? 0 : 1) << inherit;
    }
    // The inherited end really carries the program's output.
    plat::Process p;
    std::string writer = "dd if=/dev/zero of=/dev/fd/" + std::to_string(c.writeEnd) + " bs=3 count=1 status=none";
    ASSERT_EQ(plat::startProcess(writer.c_str(), p, {c.writeEnd}), 0);
    EXPECT_EQ(plat::waitProcess(p), 0);
    // The test's own write end has to go before the loop below, or the read would wait for more
    // bytes and never return 0.
    plat::closeChannelEnd(c.writeEnd);
    char buffer[8];
    long got = 0;
    // Adds up the pieces, as a read may return fewer bytes than were written.
    for (long n; (n = plat::readChannel(c.readEnd, buffer, sizeof buffer)) > 0;) got += n;
    EXPECT_EQ(got, 3);
    plat::closeChannelEnd(c.readEnd);
}

TEST(Process, ACopyRunsOnAndReportsItsExitCode) {
    plat::Channel c;
    ASSERT_TRUE(plat::openChannel(c));
    plat::Process copy;
    switch (plat::forkProcess(copy)) {
    // Out at once: a copy of the threaded test process runs none of its exit
    // handlers (the leak checker's stops every thread, which a copy lacks).
    case plat::ForkSide::copy: std::_Exit(plat::writeChannel(c.writeEnd, "ok", 2) ? 7 : 8);
    case plat::ForkSide::failed: FAIL() << "no copy";
    case plat::ForkSide::original: break;
    }
    // The copy exits with 7 only if its write succeeded, so this checks the write as well as the
    // exit code.
    EXPECT_EQ(plat::waitProcess(copy), 7);
    char buffer[2];
    // The original still holds a write end, so it asks for exactly the two bytes and does not read
    // on to the end of the stream.
    EXPECT_EQ(plat::readChannel(c.readEnd, buffer, 2), 2);
    plat::closeChannelEnd(c.readEnd);
    plat::closeChannelEnd(c.writeEnd);
}

TEST(Process, OwnIdentity) {
    EXPECT_NE(plat::programPath().find("platform_tests"), std::string::npos);
    EXPECT_TRUE(plat::processAlive(plat::processId()));
}

}  // namespace
