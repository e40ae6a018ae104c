#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/rules/server/level_progress.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string reformat(const std::string& text) {
    tvx_LevelProgress progress;
    parseLevelProgress(text.data(), text.size(), progress);
    return formatLevelProgress(progress);
}

struct ProgressFolder : ::testing::Test {
    ScratchFolder folder{"level_progress"};
    std::string file = folder.file("settings/levels.sav");
    void SetUp() override { std::filesystem::create_directory(folder.file("settings")); }
    void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
};

}  // namespace

TEST(LevelProgress, ReadingKeepsUnlockedThenLockedAndDropsWhatNoLevelIs) {
    const struct {
        const char* file;
        const char* written;
    } cases[] = {
        {"a=YES\r\nb=no\r\nc\r\n=yes\r\n", "a=yes\r\nb=no\r\n"},
        // Locked lines before unlocked ones change places; any value but yes locks.
        {"b=maybe\na=Yes", "a=yes\r\nb=no\r\n"},
        // The value ends at a second "="; a line with no value is dropped.
        {"a=yes=no\r\nb=\r\n", "a=yes\r\n"},
        // A level listed twice counts once; unlocked wins whichever comes first.
        {"a=yes\r\na=yes\r\nb=no\r\nb=yes\r\nc=no\r\nc=no\r\n", "a=yes\r\nb=yes\r\nc=no\r\n"},
        // A name with a control character is no level.
        {"a\tb=yes\r\nc=yes\r\n", "c=yes\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(reformat(c.file), c.written) << c.file;
}

TEST(LevelProgress, ALineLongerThanTheReaderTakesIsCutIntoLines) {
    // A name that reaches the limit cannot keep its "=yes" on the same line.
    const std::string name(251, 'n');
    EXPECT_FALSE(isStorableLevelName(name));
    EXPECT_TRUE(isStorableLevelName(name.substr(1)));
    EXPECT_EQ(reformat(name + "=yes\r\n"), "");
    EXPECT_EQ(reformat(name.substr(1) + "=yes\r\n"), name.substr(1) + "=yes\r\n");
}

TEST_F(ProgressFolder, UnlockingRewritesTheFileUnlockedFirstWithTheLevelOnce) {
    write("a=YES\r\nb=no\r\nc\r\n=yes\r\n");
    InFolder in(folder.path());
    ASSERT_TRUE(levelProgressFile("d"));
    EXPECT_EQ(readAll(file), "a=yes\r\nd=yes\r\nb=no\r\n");
    // Unlocking again lists it once; a locked level moves to the unlocked lines.
    ASSERT_TRUE(levelProgressFile("d"));
    ASSERT_TRUE(levelProgressFile("b"));
    EXPECT_EQ(readAll(file), "a=yes\r\nd=yes\r\nb=yes\r\n");
    EXPECT_FALSE(std::filesystem::exists(file + ".new"));
}

TEST_F(ProgressFolder, AMissingFileIsMadeWithTheOneLevel) {
    InFolder in(folder.path());
    ASSERT_TRUE(levelProgressFile("first"));
    EXPECT_EQ(readAll(file), "first=yes\r\n");
}

TEST_F(ProgressFolder, ANameTheFileCannotHoldIsRefusedAndTheFileKept) {
    write("a=yes\r\n");
    InFolder in(folder.path());
    for (const char* name : {"", "x=yes", "x\r\ny", "x\ty"}) {
        EXPECT_FALSE(levelProgressFile(name)) << name;
        EXPECT_EQ(readAll(file), "a=yes\r\n") << name;
    }
    EXPECT_FALSE(levelProgressFile(nullptr));
}

TEST_F(ProgressFolder, AFileThatCannotBeWrittenKeepsTheOldOne) {
    write("a=yes\r\n");
    // A folder where the new file would go: it can be neither removed nor
    // written, whoever runs the test.
    std::filesystem::create_directory(file + ".new");
    InFolder in(folder.path());
    EXPECT_FALSE(levelProgressFile("b"));
    EXPECT_EQ(readAll(file), "a=yes\r\n");
}
