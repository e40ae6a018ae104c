#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/directory_scan.h"
#include "tvx/framework/file_path_extras.h"
#include "tvx/framework/wildcard.h"

namespace {

TEST(Wildcard, MatchesWithoutBacktracking) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"readme.TXT", "*.txt", true}, {"a.b.txt", "*.txt", false}, {"ab", "?", false},
        {"a", "??", true},             {"abc", "", true},           {"", "*", false},
        {nullptr, "*", false},         {"abc", nullptr, true},      {"a.god", "*.god", true},
        {"a.b.god", "*.god", false},   {"anim01.dan", "anim*", true}, {"abc", "a", false},
        {"abc", "a?c", true},          {"abc", "*", true},          {"ABC", "a*c", true},
        {"abcd", "a*c", false},        {"x", "x*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatch(c.name, c.pattern), c.match)
            << (c.name ? c.name : "(null)") << " ~ " << (c.pattern ? c.pattern : "(null)");
}

class DirectoryScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"effects", "effects/sub", "effects/.svn", "effects/sub/deep"})
            plat::makeFolder(scratch.file(folder).c_str());
        for (const char* file : {"effects/a.god", "effects/b.GOD", "effects/c.txt", "effects/.hidden.god",
                                 "effects/sub/d.god", "effects/.svn/e.god", "effects/sub/deep/f.god"})
            std::ofstream(scratch.file(file)) << "x";
    }
    // The scratch folder as the game spells folders.
    std::string root() const {
        std::string path = scratch.path() + "\\";
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
    ScratchFolder scratch{"scan"};
};

TEST_F(DirectoryScanTest, ListsMatchingEntriesWithTheirPaths) {
    DirectoryScan scan;
    std::vector<std::string> names;
    char name[64], path[512], folder[512];
    for (bool more = scan.open((root() + "effects").c_str(), "*.god"); more; more = scan.next()) {
        scan.getName(name, sizeof name);
        names.push_back(name);
    }
    // ".hidden.god" is no match: the "*" stops at the first ".".
    EXPECT_EQ(names, (std::vector<std::string>{"a.god", "b.GOD"}));
    EXPECT_FALSE(scan.isOpen());
    ASSERT_TRUE(scan.open((scratch.path() + "/effects/").c_str(), "c*"));  // slashes become backslashes
    scan.getPath(path, sizeof path);
    EXPECT_EQ(std::string(path), root() + "effects\\c.txt");
    scan.getDirectory(folder, sizeof folder);
    EXPECT_EQ(std::string(folder), root() + "effects\\");
    scan.getName(name, 2);
    EXPECT_STREQ(name, "c");
    ASSERT_TRUE(scan.openPath((root() + "effects\\whatever.god").c_str(), "a.*"));
    scan.getName(name, sizeof name);
    EXPECT_STREQ(name, "a.god");
    EXPECT_FALSE(scan.open((root() + "none").c_str(), "*"));
    EXPECT_FALSE(scan.open((root() + "effects").c_str(), "*.wav"));
    EXPECT_STREQ(fileNamePart("a\\b\\c.god"), "c.god");
    EXPECT_STREQ(fileNamePart("c.god"), "c.god");
}

TEST_F(DirectoryScanTest, WalksFilesDepthFirstSkippingDotFolders) {
    std::vector<std::string> seen;
    forEachFile(&seen, [](void* context, const char* p) { static_cast<std::vector<std::string>*>(context)->push_back(p); },
                (root() + "effects").c_str(), "*.god");
    std::string e = root() + "effects\\";
    EXPECT_EQ(seen, (std::vector<std::string>{e + "a.god", e + "b.GOD", e + "sub\\d.god", e + "sub\\deep\\f.god"}));
}

TEST_F(DirectoryScanTest, RefusesFoldersTooLongForItsBuffer) {
    DirectoryScan scan;
    std::string deep = root() + std::string(300, 'x');
    EXPECT_FALSE(scan.open(deep.c_str(), "*"));
    EXPECT_FALSE(scan.open((root() + "effects").c_str(), std::string(300, '*').c_str()));
    char folder[8];
    scan.getDirectory(folder, sizeof folder);
    EXPECT_STREQ(folder, "");
}

TEST_F(DirectoryScanTest, FilePathExtras) {
    FilePath path((root() + "effects\\a.txt").c_str());
    EXPECT_EQ(std::string(filePathDirectory(path).c_str()), root() + "effects\\");
    EXPECT_TRUE(setExtensionAndCheck(path, "god"));
    EXPECT_FALSE(setExtensionAndCheck(path, ".wav"));
    EXPECT_EQ(filePathDirectory(FilePath("name.god")).length(), 0);
}

}  // namespace
