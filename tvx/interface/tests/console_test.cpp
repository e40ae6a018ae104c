#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tvx/framework/tests/log_file.h"
#include "tvx/interface/v_console.h"
#include "vorn2/runtime.h"

namespace {

// What the handlers saw, for the cases below.
struct Seen {
    std::string name, command;
    bool query = false;
    float number = 0;
    std::string text;
    bool hadText = false;
    int calls = 0;
};
Seen gSeen;

bool recordCall(const v_ConsoleCall& call, const v_ConsoleValue* value, v_ConsoleResult& result) {
    ++gSeen.calls;
    gSeen.name = call.name;
    gSeen.command = call.command;
    gSeen.query = value == nullptr;
    gSeen.number = value ? value->number : 0;
    gSeen.hadText = value && value->text;
    gSeen.text = value && value->text ? value->text : "";
    (void)result;
    return true;
}

bool answerNumber(const v_ConsoleCall&, const v_ConsoleValue*, v_ConsoleResult& result) {
    result.number = 1.5f;
    return true;
}

bool answerText(const v_ConsoleCall&, const v_ConsoleValue*, v_ConsoleResult& result) {
    std::snprintf(result.text, sizeof result.text, "%s", std::string(300, 'x').c_str());
    return true;
}

bool answerNothing(const v_ConsoleCall&, const v_ConsoleValue*, v_ConsoleResult&) { return true; }

// Overrides and reaches the earlier handler, counting both.
int gLaterCalls = 0;
bool laterHandler(const v_ConsoleCall& call, const v_ConsoleValue* value, v_ConsoleResult& result) {
    ++gLaterCalls;
    return passOnConsoleCall(call, value, result);
}

TEST(Console, LaterRegistrationsRunFirstAndReachTheEarlierOnes) {
    v_Console console;
    EXPECT_EQ(console.findCommand("gamma"), nullptr);
    console.addCommand("gamma", recordCall);
    console.addCommand("GAMMA", laterHandler);
    gSeen = Seen{};
    gLaterCalls = 0;
    EXPECT_TRUE(console.execute("Gamma 1.5", 0));
    EXPECT_EQ(gLaterCalls, 1);
    EXPECT_EQ(gSeen.calls, 1);
    EXPECT_FLOAT_EQ(gSeen.number, 1.5f);
    EXPECT_EQ(gSeen.name, "Gamma");
    // The end of a chain fails: a chain of one handler that passes on.
    console.addCommand("alone", laterHandler);
    EXPECT_FALSE(console.execute("alone", 0));
    console.removeCommand("ALONE");
    EXPECT_EQ(console.findCommand("alone"), nullptr);
    EXPECT_FALSE(console.execute("alone", 0));
    EXPECT_EQ(console.findCommand(""), nullptr);
    // A static list adds its records in order.
    v_ConsoleCommand second{nullptr, "second", recordCall};
    v_ConsoleCommand first{&second, "first", recordCall};
    console.addCommandList(&first);
    EXPECT_NE(console.findCommand("Second"), nullptr);
    // A name longer than a line's name is found too, ignoring case.
    console.addCommand(std::string(200, 'L').c_str(), recordCall);
    EXPECT_NE(console.findCommand(std::string(200, 'l').c_str()), nullptr);
    EXPECT_EQ(console.findCommand(std::string(199, 'l').c_str()), nullptr);
}

TEST(Console, LinesGiveTheirNamesAndValues) {
    struct Case {
        const char* line;
        bool ok;
        const char* name;
        bool query;
        bool number;
        float value;
        const char* text;
    } cases[] = {
        {"gamma 1.5", true, "gamma", false, true, 1.5f, ""},
        {"name \"Big Guy\"", true, "name", false, false, 0, "Big Guy"},
        {"name \"Big Guy", true, "name", false, false, 0, "\"Big Guy"},
        {"cmd // comment", true, "cmd", true, false, 0, ""},
        {"cmd \"5\"", true, "cmd", false, false, 0, "5"},
        {"cmd +5", true, "cmd", false, true, 5, ""},
        {"cmd -1234567", true, "cmd", false, true, -1234567, ""},
        {"cmd 16777217", true, "cmd", false, true, 16777216, ""},
        {"cmd 007", true, "cmd", false, true, 7, ""},
        {"cmd 5.", true, "cmd", false, true, 5, ""},
        {"cmd .", true, "cmd", false, false, 0, "."},
        {"cmd 5.5.5", true, "cmd", false, false, 0, "5.5.5"},
        {"cmd \"\"", true, "cmd", false, false, 0, ""},
        {"   cmd   two words  ", true, "cmd", false, false, 0, "two words"},
        {"cmd \"a // b\" // c", true, "cmd", false, false, 0, "a // b"},
        {"cmd// comment", false, "", false, false, 0, ""},
        {"   ", false, "", false, false, 0, ""},
        {"// all comment", false, "", false, false, 0, ""},
    };
    v_Console console;
    for (const Case& c : cases) {
        char name[128] = {};
        v_ConsoleValue value{0, nullptr};
        ASSERT_EQ(console.parseLine(c.line, name, value), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_STREQ(name, c.name) << c.line;
        const bool query = value.number == v_Console::kNoValue && !value.text;
        EXPECT_EQ(query, c.query) << c.line;
        if (c.number) {
            EXPECT_FLOAT_EQ(value.number, c.value) << c.line;
            EXPECT_EQ(value.text, nullptr) << c.line;
        } else if (!c.query) {
            ASSERT_NE(value.text, nullptr) << c.line;
            EXPECT_STREQ(value.text, c.text) << c.line;
        }
    }
    // Names and texts are held to 127 characters.
    char name[128];
    v_ConsoleValue value{};
    const std::string longLine = std::string(200, 'n') + " " + std::string(200, 't');
    ASSERT_TRUE(console.parseLine(longLine.c_str(), name, value));
    EXPECT_EQ(std::string(name), std::string(127, 'n'));
    EXPECT_EQ(std::string(value.text), std::string(127, 't'));
    // The \"no number\" marker's bits.
    float marker = v_Console::kNoValue;
    uint32_t bits;
    std::memcpy(&bits, &marker, 4);
    EXPECT_EQ(bits, 0xFF7D87D7u);
}

TEST(Console, QueriesAndExecutesGiveTheResultRecord) {
    v_Console console;
    console.addCommand("number", answerNumber);
    console.addCommand("text", answerText);
    console.addCommand("nothing", answerNothing);
    console.addCommand("record", recordCall);
    char text[128];
    float number = 7;
    ASSERT_TRUE(console.query("number", text, &number));
    EXPECT_FLOAT_EQ(number, 1.5f);
    EXPECT_STREQ(text, "1.5");
    ASSERT_TRUE(console.query("text", text, &number));
    EXPECT_EQ(number, 0.0f);
    EXPECT_EQ(std::string(text), std::string(127, 'x'));  // the handler's text bounded
    ASSERT_TRUE(console.query("nothing", text, &number));
    EXPECT_STREQ(text, "");
    EXPECT_EQ(number, 0.0f);
    EXPECT_FALSE(console.query("unknown", text, &number));
    EXPECT_FALSE(console.query(nullptr, text, &number));
    // Arguments from code: an empty one is a query.
    gSeen = Seen{};
    EXPECT_TRUE(console.executeArgs("record", "  ", 3));
    EXPECT_TRUE(gSeen.query);
    EXPECT_TRUE(console.executeArgs("record", " \"x y\" ", 3));
    EXPECT_EQ(gSeen.text, "x y");
    EXPECT_EQ(gSeen.command, "record  \"x y\" ");
    EXPECT_TRUE(console.executeValue("record", 2.0f));
    EXPECT_FLOAT_EQ(gSeen.number, 2.0f);
    EXPECT_FALSE(gSeen.hadText);
    EXPECT_EQ(gSeen.command, "record 2.000000");
    EXPECT_FALSE(console.executeValue("unknown", 1));
    EXPECT_FALSE(console.executeArgs("unknown", "1", 0));
}

// A handler that runs another line before and after it reads its own
// argument, as "exec" runs a file's lines: each line keeps its argument.
v_Console* gRunning = nullptr;
std::vector<std::string> gArguments;
bool runInner(const v_ConsoleCall&, const v_ConsoleValue* value, v_ConsoleResult&) {
    gArguments.push_back(value && value->text ? value->text : "-");
    gRunning->execute("inner \"second line\"", 0);
    gRunning->executeArgs("inner", "third", 0);
    gArguments.push_back(value && value->text ? value->text : "-");
    return true;
}
bool noteArgument(const v_ConsoleCall&, const v_ConsoleValue* value, v_ConsoleResult&) {
    gArguments.push_back(value && value->text ? value->text : "-");
    return true;
}

TEST(Console, ALineRunFromAHandlerLeavesTheHandlersArgumentAlone) {
    v_Console console;
    gRunning = &console;
    console.addCommand("outer", runInner);
    console.addCommand("inner", noteArgument);
    for (const char* line : {"outer first.cfg", "outer \"quoted file\""}) {
        gArguments.clear();
        ASSERT_TRUE(console.execute(line, 0)) << line;
        const std::string own = std::strchr(line, '"') ? "quoted file" : "first.cfg";
        EXPECT_EQ(gArguments, (std::vector<std::string>{own, "second line", "third", own})) << line;
    }
    gArguments.clear();
    ASSERT_TRUE(console.executeArgs("outer", "args.cfg", 0));
    EXPECT_EQ(gArguments, (std::vector<std::string>{"args.cfg", "second line", "third", "args.cfg"}));
    gRunning = nullptr;
}

TEST(Console, ResultsAndUnknownCommandsAreLogged) {
    LogFile log("console_log");
    v_Console console;
    console.addCommand("number", answerNumber);
    console.addCommand("nothing", answerNothing);
    console.execute("number", 0);
    console.execute("nothing", 0);
    console.execute("missing 1", 0);
    const std::string text = log.text();
    EXPECT_NE(text.find("number: 1.500000"), std::string::npos) << text;
    EXPECT_EQ(text.find("nothing"), std::string::npos) << text;
    EXPECT_NE(text.find("Unknown command: missing"), std::string::npos) << text;
}

TEST(Console, HistoryCompletionAndTheInputLine) {
    v_Console console;
    console.addCommand("gamma", answerNothing);
    console.addCommand("game", answerNothing);
    console.addCommand("say", answerNothing);
    auto type = [&](const std::string& s) {
        for (char c : s) console.onKey({static_cast<unsigned char>(c), true});
    };
    auto key = [&](int code) { return console.onKey({code, true}); };
    EXPECT_STREQ(console.complete("ga"), "game");
    EXPECT_STREQ(console.complete("GAMM"), "gamma");
    EXPECT_EQ(console.complete("ga x"), nullptr);
    EXPECT_EQ(console.complete(""), nullptr);
    EXPECT_EQ(console.complete("z"), nullptr);
    type("gam");
    key(9);
    EXPECT_EQ(console.input(), "game ");
    key(8);
    EXPECT_EQ(console.input(), "game");
    for (int i = 0; i < 26; ++i) {
        type("say " + std::to_string(i));
        key(13);
    }
    EXPECT_EQ(console.input(), "");
    ASSERT_EQ(console.history().size(), 25u);
    EXPECT_EQ(console.history().front(), "say 1");
    key(38);
    EXPECT_EQ(console.input(), "say 25");
    key(38);
    EXPECT_EQ(console.input(), "say 24");
    key(40);
    key(40);
    EXPECT_EQ(console.input(), "say 1");  // from the newest down wraps to the oldest
    key(38);
    EXPECT_EQ(console.input(), "say 25");  // and up from the oldest to the newest
    // Releases and a closed console take nothing.
    EXPECT_FALSE(console.onKey({'a', false}));
    console.setOpen(false);
    EXPECT_FALSE(key('a'));
}

TEST(Console, OutputIsCutScrolledAndBounded) {
    v_Console console;
    console.print(std::string(3000, 'a').c_str());
    EXPECT_EQ(console.output().front().size(), 2047u);
    console.printf("line %d", 2);
    EXPECT_EQ(console.output().front(), "line 2");
    EXPECT_EQ(console.printedLines(), 2u);
    EXPECT_FALSE(console.scrollDown(1));
    EXPECT_TRUE(console.scrollUp(5));
    EXPECT_EQ(console.displayPosition(), 1u);
    EXPECT_FALSE(console.scrollUp(1));
    for (size_t i = 0; i < v_Console::kOutputLines + 10; ++i) console.print("x");
    EXPECT_EQ(console.output().size(), v_Console::kOutputLines);
    EXPECT_EQ(console.displayPosition(), 0u);
}

}  // namespace
