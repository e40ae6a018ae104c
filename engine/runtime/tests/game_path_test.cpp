#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/runtime/game_path.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/runtime.h"

namespace {

std::string withSemicolonsAfter(std::initializer_list<int> positions, int length) {
    std::string s(size_t(length), 'a');
    for (int p : positions) s[size_t(p)] = ';';
    return s;
}

TEST(GamePath, SetAndCut) {
    vorn_set_game_path("C:\\data;D:\\more");
    EXPECT_STREQ(gamePath(), "C:\\data;D:\\more");
    vorn_set_game_path("");
    EXPECT_STREQ(gamePath(), "");
    vorn_set_game_path("x");
    vorn_set_game_path(nullptr);
    EXPECT_STREQ(gamePath(), "");

    std::string exact(260, 'b');
    vorn_set_game_path(exact.c_str());
    EXPECT_EQ(std::string(gamePath()), exact);

    // 300 characters with ";" at 100, 250 and 280: the first 250 stay.
    std::string list = withSemicolonsAfter({100, 250, 280}, 300);
    vorn_set_game_path(list.c_str());
    EXPECT_EQ(std::string(gamePath()), list.substr(0, 250));

    // No folder boundary within reach: nothing of it is kept.
    std::string oneFolder(300, 'c');
    vorn_set_game_path(oneFolder.c_str());
    EXPECT_STREQ(gamePath(), "");
}

TEST(GamePath, ConfigurationLines) {
    struct Case {
        const char* line;
        bool parsed;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"vorngamepath  C:\\data;D:\\more   // where the data is", true, "vorngamepath",
         "C:\\data;D:\\more"},
        {"VORNGAMEPATH", true, "VORNGAMEPATH", ""},
        {"VORNGAMEPATH// runs on", false, "", ""},
        {"   // only a comment", false, "", ""},
        {"   ", false, "", ""},
        {"key \"a // b\" tail", true, "key", "\"a // b\" tail"},
        {"key \"open // not a comment", true, "key", "\"open // not a comment"},
        {"\tkey\tvalue with blanks\t", true, "key", "value with blanks"},
    };
    for (const Case& c : cases) {
        ConfigurationLine out{};
        ASSERT_EQ(parseConfigurationLine(c.line, out), c.parsed) << c.line;
        if (!c.parsed) continue;
        EXPECT_EQ(std::string(out.key, out.keyLength), c.key) << c.line;
        EXPECT_EQ(std::string(out.value, out.valueLength), c.value) << c.line;
    }
}

TEST(GamePath, ConfigurationFile) {
    ScratchFolder scratch("game-path");
    std::string name = scratch.file("vorn_config_test.cfg");
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("// engine settings\r\n"
               "OTHERKEY ignored\r\n"
               "\r\n"
               "vorngamepath  first   // overwritten below\n"
               "VORNGAMEPATH  C:\\data;D:\\more   // the last line wins\n",
               f);
    std::fclose(f);
    vorn_load_configuration(name.c_str());
    EXPECT_STREQ(gamePath(), "C:\\data;D:\\more");

    // A missing file, or no name, changes nothing.
    vorn_load_configuration((name + ".missing").c_str());
    vorn_load_configuration("");
    EXPECT_STREQ(gamePath(), "C:\\data;D:\\more");

    f = std::fopen(name.c_str(), "wb");
    std::fputs("VORNGAMEPATH\n", f);
    std::fclose(f);
    vorn_load_configuration(name.c_str());
    EXPECT_STREQ(gamePath(), "");
}

}  // namespace
