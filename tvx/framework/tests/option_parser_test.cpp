#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/scratch_folder.h"
#include "tvx/framework/option_parser.h"

namespace {

class OptionParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        parser.addOption("t", "tick", "f:0.001,5", "network tick\nin seconds", "0.05");
        parser.addOption("f", "fullscreen", "b", "full screen", "0");
        parser.addOption("v", "verbose", "b", "", "");
        parser.addOption("q", "quiet", "b", "", "");
        parser.addOption("", "map", "f", "", "start");
        parser.addOption("", "mapsize", "i:1,64", "", "8");
        parser.addOption("", "port", "i", "", "");
        parser.addOption("", "mode", "s=deathmatch,coop", "", "coop");
        parser.addOption("", "servers", "S", "", "");
        parser.addOption("", "address", "u", "", "");
        parser.addOption("n", "name", "s", "", "player");
    }
    OptionParser parser;
};

TEST_F(OptionParserTest, RangesRejectWithTheExactLineAndKeepTheValue) {
    EXPECT_EQ(parser.parseString("--tick 0.5"), "");
    EXPECT_FLOAT_EQ(parser.getFloat("tick"), 0.5f);
    EXPECT_EQ(parser.parseString("--tick 9"), "Bad value for --tick (9)\n");
    EXPECT_EQ(parser.parseString("-t 0"), "Bad value for -t (0)\n");
    EXPECT_FLOAT_EQ(parser.getFloat("tick"), 0.5f);
    EXPECT_EQ(parser.parseString("--mapsize 65 --mapsize 64"), "Bad value for --mapsize (65)\n");
    EXPECT_EQ(parser.getInt("mapsize"), 64);
}

TEST_F(OptionParserTest, SeparatorsSplitTokens) {
    EXPECT_EQ(parser.parseString("--name=ann --servers a,b  c"), "");
    EXPECT_EQ(parser.getString("name"), "ann");
    std::vector<std::string> list;
    EXPECT_EQ(parser.getList("servers", list), 3u);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "c"}));
    // Quotes keep blanks; a quoted dash is a plain value, never an option.
    EXPECT_EQ(parser.parseString("--name \"a b\" --port \"-3\""), "");
    EXPECT_EQ(parser.getString("name"), "a b");
    EXPECT_EQ(parser.getInt("port"), -3);
}

// The launcher quotes an argument that holds blanks, commas or quotes
// (double quotes, or single quotes with each quote and backslash escaped):
// the parser reads each such value back exactly, and the option after it.
TEST_F(OptionParserTest, QuotedArgumentsReadBackExactly) {
    struct Case {
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {"--name \"two words\" --map x", "two words"},
        {"--name \"a,b\" --map x", "a,b"},
        {"--name,\"a b\" --map x", "a b"},
        {"--name \"C:\\my files\" --map x", "C:\\my files"},
        {"--name 'it\\'s mine' --map x", "it's mine"},
        {"--name 'say \\\"hi\\\" now' --map x", "say \"hi\" now"},
        {"--name 'a\\\\b \\'c\\'' --map x", "a\\b 'c'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parser.parseString(c.text), "") << c.text;
        EXPECT_EQ(parser.getString("name"), c.name) << c.text;
        EXPECT_EQ(parser.getString("map"), "x") << c.text;
    }
}

TEST_F(OptionParserTest, AbbreviationsSelectOnlyAUniqueOption) {
    EXPECT_EQ(parser.parseString("--ful 1 --ma elsewhere --mo deathmatch"), "");
    EXPECT_TRUE(parser.getBool("fullscreen"));
    // "ma" begins "map" and "mapsize": no option, a free argument.
    EXPECT_EQ(parser.getString("map"), "start");
    EXPECT_EQ(parser.getString("mode"), "deathmatch");
    // An exact name wins over the longer one it begins.
    EXPECT_EQ(parser.parseString("--map x"), "");
    EXPECT_EQ(parser.getString("map"), "x");
}

TEST_F(OptionParserTest, NegationAndAffirmation) {
    parser.parseString("--fullscreen");
    EXPECT_EQ(parser.find("fullscreen")->value, "1");
    parser.parseString("--nofullscreen");
    EXPECT_EQ(parser.find("fullscreen")->value, "0");
    EXPECT_EQ(parser.find("fullscreen")->state, OptionParser::kNegated);
    parser.parseString("-f+");
    EXPECT_EQ(parser.find("fullscreen")->value, "1");
    parser.parseString("-f-");
    EXPECT_EQ(parser.find("fullscreen")->value, "0");
    // A text option negated without a value is emptied: its default shows.
    parser.parseString("--name bob");
    parser.parseString("--noname");
    EXPECT_EQ(parser.find("name")->value, "");
    EXPECT_EQ(parser.getString("name"), "player");
    // Mentioned plainly without a value, an option takes its default...
    parser.parseString("--mapsize 3 --mapsize");
    EXPECT_EQ(parser.getInt("mapsize"), 8);
    // ...and one without a default says so.
    EXPECT_EQ(parser.parseString("--port"), "No default value found for empty option (--port)\n");
}

TEST_F(OptionParserTest, BooleanWithoutConstraintStoresAnyWord) {
    EXPECT_EQ(parser.parseString("--fullscreen maybe"), "");
    EXPECT_EQ(parser.getString("fullscreen"), "maybe");
    EXPECT_FALSE(parser.getBool("fullscreen"));
    const char* truths[] = {"yes", "Y", "true", "T", "+", "1x"};
    for (const char* word : truths) {
        parser.parseString((std::string("--fullscreen ") + word).c_str());
        EXPECT_TRUE(parser.getBool("fullscreen")) << word;
    }
    EXPECT_FALSE(parser.getBool("unknown"));
    EXPECT_TRUE(parser.equals("unknown", ""));
    EXPECT_FALSE(parser.equals("unknown", "x"));
    EXPECT_TRUE(parser.equals("map", "start"));
}

TEST_F(OptionParserTest, BundlesSetEveryBooleanTheyName) {
    EXPECT_EQ(parser.parseString("-vq"), "");
    EXPECT_EQ(parser.find("verbose")->value, "1");
    EXPECT_EQ(parser.find("quiet")->value, "1");
    parser.parseString("-vqf-");
    EXPECT_EQ(parser.find("verbose")->value, "0");
    EXPECT_EQ(parser.find("fullscreen")->value, "0");
    // "n" is a text option: no bundle, and "-vn" names nothing.
    parser.parseString("-vn");
    EXPECT_EQ(parser.find("verbose")->value, "0");
}

TEST_F(OptionParserTest, WordListsAndUrlDecoding) {
    EXPECT_EQ(parser.parseString("--mode coopx"), "");
    EXPECT_EQ(parser.getString("mode"), "coop");
    EXPECT_EQ(parser.parseString("--mode co"), "Bad value for --mode (co)\n");
    EXPECT_EQ(parser.parseString("--address a+b%41%2f"), "");
    EXPECT_EQ(parser.getString("address"), "a bA/");
}

TEST_F(OptionParserTest, FreeArgumentsAndTheEndMarker) {
    EXPECT_EQ(parser.parseString("free --bogus 1 --name a -- --name b"), "");
    EXPECT_EQ(parser.getString("name"), "a");
}

TEST_F(OptionParserTest, EscapesOnlyInsideSingleQuotes) {
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {R"(--name '\x41')", "A"},
        {R"(--name '\101')", "A"},
        {R"(--name '\tx\^\e')", "\tx^\x1b"},
        {R"(--name '\CB')", "\x01"},
        {R"(--name 'a\ b')", "a b"},
        {R"(--name c:\games\tvx)", R"(c:\games\tvx)"},
        {R"(--name "\n")", R"(\n)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parser.parseString(c.text), "") << c.text;
        EXPECT_EQ(parser.getString("name"), c.value) << c.text;
    }
    EXPECT_EQ(parser.parseString(R"(--name '\q')"), "Unrecognized meta character code [q]\n");
}

TEST_F(OptionParserTest, ListFilesIncludeOthersAndStopAtTheirDepth) {
    ScratchFolder scratch("options");
    std::ofstream(scratch.file("outer.lst")) << "--name inner\n@" << scratch.file("inner.lst") << "\n";
    std::ofstream(scratch.file("inner.lst")) << "--port\n 27\n";
    EXPECT_EQ(parser.parseString(("@" + scratch.file("outer.lst")).c_str()), "");
    EXPECT_EQ(parser.getString("name"), "inner");
    EXPECT_EQ(parser.getInt("port"), 27);

    std::ofstream(scratch.file("self.lst")) << "--name loop @" << scratch.file("self.lst") << "\n";
    std::string errors = parser.parseString(("@" + scratch.file("self.lst")).c_str());
    EXPECT_NE(errors.find("List files nested too deeply (" + scratch.file("self.lst") + ")\n"), std::string::npos)
        << errors;
    EXPECT_EQ(parser.getString("name"), "loop");

    EXPECT_EQ(parser.parseString(("@" + scratch.file("none.lst")).c_str()),
              "Couldn't open list file (" + scratch.file("none.lst") + ")\n");
}

TEST_F(OptionParserTest, OptionFileValuesMayFollowOnTheNextLine) {
    ScratchFolder scratch("options");
    std::ofstream(scratch.file("qx.opt")) << "--name\r\nfrom-file\r\n--tick 7\r\n";
    GenericIORef* stream = new_FileIO(scratch.file("qx.opt").c_str(), 0);
    EXPECT_EQ(parser.readFile(stream), "Bad value for --tick (7)\n");
    delete_GenericIO(stream);
    EXPECT_EQ(parser.getString("name"), "from-file");
    GenericIORef* missing = new_FileIO(scratch.file("none.opt").c_str(), 0);
    EXPECT_EQ(parser.readFile(missing), "");
    delete_GenericIO(missing);
}

TEST(OptionSummary, FollowsTheTableAndItsFormat) {
    OptionParser parser;
    // Slots 65, 66, 64 and twice 67 (the later chained first).
    parser.addOption("a", "a", "b", "", "");
    parser.addOption("", "b", "f:0.001,5", "first line\nsecond", "1");
    parser.addOption("", "x", "s", "", "");
    parser.addOption("", "c", "q", "", "");
    parser.addOption("", "k", "S=aaaaaaaaaaaa,b", std::string(45, 'd').c_str(), "");
    auto line = [](std::string names, std::string type, std::string text, const char* values) {
        names.resize(20, ' ');
        type.resize(10, ' ');
        text.resize(40, ' ');
        return names + type + text + values + "\n";
    };
    std::string expected = "Option Summary\n"
                           "Option              Type      Description                             Values\n" +
                           line("-,--x", "String", "", "") + line("-a,--a", "Boolean", "", "") +
                           line("-,--b", "Float", "first line", "0.001") + line("", "", "second", "5") +
                           line("-,--k", "Strings", std::string(40, 'd'), "aaaaaaaaaa") +
                           line("", "", "ddddd", "aa") + line("", "", "", "b") + line("-,--c", "Unknown", "", "");
    EXPECT_EQ(parser.summary(), expected);
    testing::internal::CaptureStdout();
    EXPECT_EQ(parser.parseString("--help --a"), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    EXPECT_EQ(parser.find("a")->value, "1");
}

TEST(OptionTable, GrowsAndKeepsEveryOption) {
    OptionParser parser;
    for (int i = 0; i < 500; ++i) parser.addOption(("opt" + std::to_string(i)).c_str(), int32_t(i));
    parser.addOption("ratio", 0.25f);
    for (int i = 0; i < 500; i += 37) EXPECT_EQ(parser.getInt(("opt" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(parser.getString("ratio"), "0.25");
    size_t seen = 0;
    parser.forEach([&](const OptionRecord&) { ++seen; });
    EXPECT_EQ(seen, 501u);
    // Re-adding changes type, description and default only.
    parser.addOption("s", "opt3", "s", "text", "x");
    EXPECT_EQ(parser.find("opt3")->shortName, "");
    EXPECT_EQ(parser.getString("opt3"), "x");
}

}  // namespace
