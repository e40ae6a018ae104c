/*
 * Runs the ini and file version helpers on real files: values are read, rewritten and read again,
 * and a missing file must give the default or leave the outputs alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/program_files.h"

namespace {

TEST(ProgramFiles, IniValuesThroughATemporaryFile) {
    ScratchFolder scratch("ini");
    // Set only around the call, so that the temporary file lands in the scratch folder.
    setenv("TMPDIR", scratch.path().c_str(), 1);
    RefString file = makeTemporaryFile("G");
    unsetenv("TMPDIR");
    ASSERT_GT(file.length(), 0);
    EXPECT_EQ(std::string(file.c_str()).rfind(scratch.path() + "/G", 0), 0u);
    std::ofstream(file.c_str()) << "[Weapon]\nspeed = 12\nname=\"rail gun\"\n";
    char text[16];
    // Section and key match in another case, and the 8 characters returned exclude the quotes.
    EXPECT_EQ(iniReadString("weapon", "NAME", "none", text, sizeof text, file.c_str()), 8);
    EXPECT_STREQ(text, "rail gun");
    EXPECT_EQ(iniReadInt("Weapon", "speed", 1, file.c_str()), 12);
    EXPECT_TRUE(iniWriteString("Weapon", "speed", "30", file.c_str()));
    iniRefresh(file.c_str());
    EXPECT_EQ(iniReadInt("Weapon", "speed", 1, file.c_str()), 30);
    EXPECT_TRUE(plat::removeFile(file.c_str()));
    EXPECT_EQ(iniReadInt("Weapon", "speed", 1, file.c_str()), 1);
}

TEST(ProgramFiles, VersionWordsOfTheProgramsFiles) {
    // Starting at 7 shows that a failed lookup does not write to high.
    uint32_t high = 7, low = 7;
    EXPECT_FALSE(fileVersionWords("no_such_module.dll", high, low));
    EXPECT_EQ(high, 7u);
    ASSERT_TRUE(fileVersionWords("vorn2_plat", high, low));
    EXPECT_EQ(high, 0x00010000u);
    EXPECT_EQ(low, 0u);
}

}  // namespace
