#include <gtest/gtest.h>

#include <string>

#include "platform/module.h"
#include "platform/process.h"

namespace {

TEST(Module, WindowsNameFoundInTheProgramFolder) {
    // The test binary lies beside the test module in the build's bin folder.
    plat::Module m = plat::loadModule("plainmod.dll");
    ASSERT_NE(m, nullptr);
    auto answer = reinterpret_cast<int (*)()>(plat::findSymbol(m, "plainmod_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(plat::findSymbol(m, "no_such_entry"), nullptr);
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
    EXPECT_NE(plat::startProcess("no-such-program-anywhere", p), 0);
    EXPECT_NE(plat::startProcess("   ", p), 0);
}

TEST(Process, OwnIdentity) {
    EXPECT_NE(plat::programPath().find("platform_tests"), std::string::npos);
    EXPECT_TRUE(plat::processAlive(plat::processId()));
}

}  // namespace
