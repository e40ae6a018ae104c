#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "tests/support/scratch_folder.h"

namespace {

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir((root_ + "/Settings").c_str(), 0700);
        std::FILE* f = std::fopen((root_ + "/Settings/AutoClient.cfg").c_str(), "w");
        std::fclose(f);
        saved_ = plat::currentDirectory();
        plat::setCurrentDirectory(root_.c_str());
    }
    void TearDown() override {
        plat::setCurrentDirectory(saved_.c_str());
    }
    ScratchFolder folder_{"paths"};
    std::string root_ = folder_.path(), saved_;
};

TEST_F(PathsTest, WindowsSpellings) {
    struct Case {
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {"settings\\autoclient.cfg", "Settings/AutoClient.cfg"},  // case found
        {"SETTINGS/AUTOCLIENT.CFG", "Settings/AutoClient.cfg"},
        {"settings\\new.cfg", "Settings/new.cfg"},                // missing tail kept
        {"nothere\\x.cfg", "nothere/x.cfg"},
        {"C:\\tmp", "/tmp"},                                      // drive dropped
        {"a\\\\b", "a/b"},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::nativePath(c.in), c.out) << c.in;
    EXPECT_EQ(plat::nativePath((root_ + "/settings/autoclient.cfg").c_str()),
              root_ + "/Settings/AutoClient.cfg");
}

TEST_F(PathsTest, PipesLiveInThePrivateRuntimeFolder) {
    const std::string& rt = plat::runtimeFolder();
    struct stat st;
    ASSERT_EQ(::stat(rt.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(plat::isPipeName("\\\\.\\pipe\\DEBUG_CONSOLE"));
    EXPECT_FALSE(plat::isPipeName("pipe\\x"));
    EXPECT_EQ(plat::nativePath("\\\\.\\pipe\\DEBUG_CONSOLE"), rt + "/pipe.DEBUG_CONSOLE");
    EXPECT_EQ(plat::nativePath("\\\\.\\mailslot\\lurr\\27777"), rt + "/mailslot.lurr.27777");
}

}  // namespace
