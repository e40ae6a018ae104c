#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/parameters.h"

namespace {

std::string build(std::vector<std::string> args, int first = 1) {
    args.insert(args.begin(), "run");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return buildParameterString(int(argv.size()), argv.data(), first);
}

TEST(ParameterString, Cases) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, "--game tvx "},  // the blank behind the default name stays
        {{"--map", "x"}, "--game tvx --map x"},
        {{"--GAME", "Foo", "--map", "x"}, "--GAME Foo --map x"},
        {{"--map", "--game"}, "--game tvx --map --game"},
        {{"--jx", "file"}, "--game tvx --jx file"},
    };
    for (const Case& c : cases) EXPECT_EQ(build(c.args), c.expected);
    // Journal arguments taken out of the string start it at argument 3.
    EXPECT_EQ(build({"--jr", "run.jrn", "--map", "x"}, 3), "--game tvx --map x");
}

// A value the shell handed over as one argument with a blank in it stays
// one value: in the string the game parses, and masked whole in the log.
TEST(ParameterString, AnArgumentWithBlanksStaysOneValue) {
    struct Case {
        std::vector<std::string> args;
        std::string expected, logged;
    };
    const Case cases[] = {
        {{"--password", "two words", "--map", "x"}, "--game tvx --password \"two words\" --map x",
         "--game tvx --password ******** --map x"},
        {{"--password=two words"}, "--game tvx --password=\"two words\"", "--game tvx --password=********"},
        // Quotes of either kind inside: single quotes, each quote and
        // backslash escaped, so the parser reads the text back exactly.
        {{"--password", "say \"hi\" now"}, "--game tvx --password 'say \\\"hi\\\" now'",
         "--game tvx --password ********"},
        {{"--password", "it's mine", "--map", "x"}, "--game tvx --password 'it\\'s mine' --map x",
         "--game tvx --password ******** --map x"},
        {{"--password", "O'Brien"}, "--game tvx --password 'O\\'Brien'", "--game tvx --password ********"},
        {{"--password", "a\\b 'c'"}, "--game tvx --password 'a\\\\b \\'c\\''", "--game tvx --password ********"},
        {{"--password", "a,b"}, "--game tvx --password \"a,b\"", "--game tvx --password ********"},
        // The option and its value in one argument.
        {{"--password two words", "--map", "x"}, "--game tvx --password \"two words\" --map x",
         "--game tvx --password ******** --map x"},
        {{"--password   two"}, "--game tvx --password   two", "--game tvx --password   ********"},
        {{"--password,a b"}, "--game tvx --password,\"a b\"", "--game tvx --password,********"},
        {{"--name", "tab\there"}, "--game tvx --name \"tab\there\"", "--game tvx --name \"tab\there\""},
        {{"--path", "C:\\my files"}, "--game tvx --path \"C:\\my files\"", "--game tvx --path \"C:\\my files\""},
    };
    for (const Case& c : cases) {
        std::string built = build(c.args);
        EXPECT_EQ(built, c.expected);
        EXPECT_EQ(parametersForLog(built.c_str()), c.logged) << built;
    }
}

TEST(ParameterString, GameName) {
    struct Case {
        const char* params;
        bool found;
        const char* name;
    };
    const Case cases[] = {
        {"--game tvx ", true, "tvx"},
        {"--GAME Foo --map x", true, "foo"},
        {"--game   spaced --x", true, "spaced"},
        {"--map x", false, ""},
        {"--gamex y", false, ""},
    };
    for (const Case& c : cases) {
        std::string name;
        EXPECT_EQ(findGameName(c.params, name), c.found) << c.params;
        if (c.found) {
            EXPECT_EQ(name, c.name) << c.params;
        }
    }
}

TEST(ParameterString, PlainGameNames) {
    for (const char* ok : {"tvx", "my_game-2"}) EXPECT_TRUE(isPlainGameName(ok)) << ok;
    for (const char* bad : {"", "../tvx", "a/b", "a\\b", "c:x", "."})
        EXPECT_FALSE(isPlainGameName(bad)) << bad;
    EXPECT_TRUE(isPlainGameName(std::string(63, 'a')));
    EXPECT_FALSE(isPlainGameName(std::string(64, 'a')));
}

TEST(ParameterString, PasswordMaskedForTheLog) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"--game tvx --password s3cret --map x", "--game tvx --password ******** --map x"},
        {"--game tvx --PASSWORD s3cret", "--game tvx --PASSWORD ********"},
        {"--game tvx --password=s3cret --map x", "--game tvx --password=******** --map x"},
        {"--game tvx --password,s3cret", "--game tvx --password,********"},
        {"--game tvx --pass s3cret", "--game tvx --pass ********"},
        {"--game tvx --pa=s3cret", "--game tvx --pa=********"},
        {"--game tvx --password \"two words\" --map x", "--game tvx --password ******** --map x"},
        {"--game tvx --password 'two words' --map x", "--game tvx --password ******** --map x"},
        {"--game tvx --password=\"a b\" --map x", "--game tvx --password=******** --map x"},
        {"--game tvx --pass\"word\" s3cret", "--game tvx --pass\"word\" ********"},
        {"--game tvx \"--password\" s3cret", "--game tvx \"--password\" ********"},
        {"--game tvx --adminpassword s3cret", "--game tvx --adminpassword ********"},
        {"--game tvx --password", "--game tvx --password"},
        {"--game tvx --password --map x", "--game tvx --password --map x"},
        {"--game tvx --p s3cret --playername bob", "--game tvx --p s3cret --playername bob"},
        {"--game tvx --passwords x", "--game tvx --passwords ********"},
        // Read as the option parser reads them: the two quotes toggle on
        // their own, a backslash escapes inside single quotes, vertical tab
        // and form feed are blanks.
        {"--game tvx --password 'it\\'s two words' --map x", "--game tvx --password ******** --map x"},
        {"--game tvx --password \"it's\" two words", "--game tvx --password ********"},
        {"--game tvx --password two\" \"words --map x", "--game tvx --password ******** --map x"},
        {"--game tvx --password\vs3cret --map x", "--game tvx --password\v******** --map x"},
        {"--game tvx --password\fs3cret", "--game tvx --password\f********"},
        {"--game tvx --nopass s3cret", "--game tvx --nopass ********"},
        // A quoted value that begins with dashes is still a value.
        {"--game tvx --password \"--s3cret\"", "--game tvx --password ********"},
        // A token that holds the option and more is masked whole.
        {"--game tvx \"--password two words\" --map x", "--game tvx ******** --map x"},
        {"--game tvx ", "--game tvx "},
    };
    for (const Case& c : cases) EXPECT_EQ(parametersForLog(c.in), c.out) << c.in;
}

}  // namespace
