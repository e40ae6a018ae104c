#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_line.h"

namespace {

std::vector<std::string> split(const std::string& text) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    char path[] = "/opt/game/run";
    char* list[kMaxArguments + 1];
    int n = splitCommandLine(buf.data(), path, list);
    EXPECT_EQ(list[n], nullptr) << "the list ends with a null entry";
    std::vector<std::string> out(list, list + n);
    return out;
}

std::string words(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "w" + std::to_string(i) + " ";
    return s;
}

struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
};

TEST(SplitCommandLine, Cases) {
    const std::vector<Case> cases = {
        {"empty", "", {"/opt/game/run"}},
        {"white only", " \t\r\n\v\f ", {"/opt/game/run"}},
        {"runs of blanks", "a   b  c    d", {"/opt/game/run", "a", "b", "c", "d"}},
        {"leading and trailing", "  --map x  ", {"/opt/game/run", "--map", "x"}},
        {"tab separates", "a\tb", {"/opt/game/run", "a", "b"}},
        {"quotes are plain", "\"C:\\My Games\\x\"", {"/opt/game/run", "\"C:\\My", "Games\\x\""}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.text), c.expected) << c.name;
}

TEST(SplitCommandLine, SeventyWordsGiveSixtyFourEntries) {
    auto list = split(words(70));
    ASSERT_EQ(list.size(), 64u);
    EXPECT_EQ(list[1], "w1");
    EXPECT_EQ(list[63], "w63");  // terminated at the blank after it
}

}  // namespace
