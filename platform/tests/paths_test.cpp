/*
 * Checks how Windows-style names turn into native paths, against real files in a scratch folder
 * that the fixture makes the current directory. Relative names are looked up from there ignoring
 * case, so the results depend on which entries exist at the moment of the call. One test changes
 * those entries between calls to show that an earlier search does not leave a stale answer. The
 * last covers pipe and mailslot names, which map into the runtime folder instead.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/paths.h"
#include "tests/support/scratch_folder.h"

namespace {

class PathsTest : public ::testing::Test {
protected:
    // Leaves one file in mixed case, the spelling that the searches have to find.
    void SetUp() override {
        ::mkdir((root_ + "/Settings").c_str(), 0700);
        std::FILE* f = std::fopen((root_ + "/Settings/AutoClient.cfg").c_str(), "w");
        std::fclose(f);
        // Saved before the change, so that TearDown can leave the scratch folder before folder_ is
        // destroyed.
        saved_ = plat::currentDirectory();
        plat::setCurrentDirectory(root_.c_str());
    }
    void TearDown() override {
        plat::setCurrentDirectory(saved_.c_str());
    }
    ScratchFolder folder_{"paths"};
    // Must stay declared after folder_, since members are initialised in that order and root_ is
    // read from it.
    std::string root_ = folder_.path(), saved_;
};

TEST_F(PathsTest, WindowsSpellings) {
    struct Case {
        const char* in;
        std::string out;
    };
    // A part that matches an entry takes the entry's spelling; from the first part without a
    // match, the caller's own is kept. So settings\new.cfg becomes Settings/new.cfg, while
    // nothere\x.cfg only has its slash turned.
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

// A folder searched ignoring case is kept between searches: a change of
// its entries after the search, by this process through the platform or by
// any other means, shows in the next search.
TEST_F(PathsTest, SearchesIgnoringCaseSeeTheFolderChangeAfterThem) {
    const std::string settings = root_ + "/Settings/";
    struct Case {
        const char* what;
        const char* first;  // searched before the change
        std::string firstFound;
        std::function<void()> change;
        const char* then;
        std::string thenFound;
    };
    // The order matters, as the cases share one folder: the second makes the Other.cfg that the
    // third removes, and the fourth makes the Mine.cfg that the fifth removes.
    const Case cases[] = {
        {"made by another writer", "settings\\NEW.CFG", "Settings/NEW.CFG",
         [&] { std::fclose(std::fopen((settings + "New.cfg").c_str(), "w")); }, "settings\\NEW.CFG",
         "Settings/New.cfg"},
        {"renamed by another writer", "settings\\autoclient.cfg", "Settings/AutoClient.cfg",
         [&] { std::rename((settings + "AutoClient.cfg").c_str(), (settings + "Other.cfg").c_str()); },
         "settings\\autoclient.cfg", "Settings/autoclient.cfg"},
        {"removed by another writer", "settings\\other.CFG", "Settings/Other.cfg",
         [&] { std::remove((settings + "Other.cfg").c_str()); }, "settings\\other.CFG", "Settings/other.CFG"},
        {"made through the platform", "settings\\MINE.CFG", "Settings/MINE.CFG",
         [&] { plat::closeFile(plat::openFile("Settings/Mine.cfg", plat::kOpenCreate | plat::kOpenWriteOnly)); },
         "settings\\mine.cfg", "Settings/Mine.cfg"},
        {"removed through the platform", "settings\\mine.CFG", "Settings/Mine.cfg",
         [&] { plat::removeFile("Settings/Mine.cfg"); }, "settings\\mine.CFG", "Settings/mine.CFG"},
    };
    for (const Case& c : cases) {
        // Past the file system's clock ticks, so that the folder is kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(plat::nativePath(c.first), c.firstFound) << c.what;
        // Asked twice so that a kept folder, if there is one, has answered before the change is
        // made.
        EXPECT_EQ(plat::nativePath(c.first), c.firstFound) << c.what;
        c.change();
        EXPECT_EQ(plat::nativePath(c.then), c.thenFound) << c.what;
    }
}

TEST_F(PathsTest, PipesLiveInThePrivateRuntimeFolder) {
    const std::string& rt = plat::runtimeFolder();
    struct stat st;
    ASSERT_EQ(::stat(rt.c_str(), &st), 0);
    // The mask leaves only the permission bits: full access for the owner, none for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(plat::isPipeName("\\\\.\\pipe\\DEBUG_CONSOLE"));
    EXPECT_FALSE(plat::isPipeName("pipe\\x"));
    EXPECT_EQ(plat::nativePath("\\\\.\\pipe\\DEBUG_CONSOLE"), rt + "/pipe.DEBUG_CONSOLE");
    // The separator inside a mailslot name becomes a dot, so lurr\27777 gives a single file name
    // and needs no subfolder.
    EXPECT_EQ(plat::nativePath("\\\\.\\mailslot\\lurr\\27777"), rt + "/mailslot.lurr.27777");
}

}  // namespace
