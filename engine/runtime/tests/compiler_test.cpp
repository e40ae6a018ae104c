// The compiler: character source, headers, the description and record
// grammars, the parsing discipline, errors and bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/runtime/buffer_io.h"
#include "engine/runtime/parse_source.h"
#include "engine/runtime/tests/compiler_test_support.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/parse.h"

namespace {

// Every test starts without a header table.
class Compiler : public testing::Test {
protected:
    // The header table belongs to the process, not to the fixture: a definition left over from an
    // earlier test would replace names in this one's sources.
    void SetUp() override { parseClearScriptHeaders(); }
    // Clearing again here keeps this fixture's definitions away from tests of other suites that
    // run later in the same process.
    void TearDown() override { parseClearScriptHeaders(); }
};

// What one full pass over a source gave: the characters delivered up to the end or the failure,
// and the line counter as the reader left it.
struct ReadResult {
    std::string text;
    bool failed;
    int32_t lines;
};

// Drains a reader over the source. A negative character ends the loop both at the end of the input
// and on a failure, so failed() has to be asked afterwards to tell the two apart. The reader
// advances the local line counter itself; it starts at 0 and is copied out last. Without a table
// scriptHeaders() is null, and the reader then runs without replacement.
ReadResult readSource(const std::string& source) {
    BufferIO input(const_cast<char*>(source.data()), int32_t(source.size()), false);
    int32_t lines = 0;
    SourceReader reader(input, scriptHeaders(), lines);
    ReadResult r;
    for (int c = reader.next(); c >= 0; c = reader.next()) r.text.push_back(char(c));
    r.failed = reader.failed();
    r.lines = lines;
    return r;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Binary mode keeps the bytes as given, which matters to tests that count offsets or line endings.
// The stream is a temporary, so the file is flushed and closed before the name is returned. A
// second call with the same folder overwrites the first file.
std::string tempFile(const ScratchFolder& folder, const std::string& content) {
    std::string name = folder.file("source.txt");
    std::ofstream(name, std::ios::binary) << content;
    return name;
}

// A is replaced by B and that in turn by 7, so replacement goes on until a name has no definition.
// It takes whole names: AB, A1 and _A stay, as does text in strings and comments. A line comment
// takes its newline with it, which joins the next line on, while a last line without a newline is
// given one. Lines with nothing on them are not delivered, carriage returns vanish, and a NUL
// drops the rest of its line.
TEST_F(Compiler, SourceReaderWithHeaders) {
    parseAddSymbolTranslation("A", "B");
    parseAddSymbolTranslation("B", "7");
    parseAddSymbolTranslation("PAIR", "1, 2");
    parseAddSymbolTranslation("GONE", "");
    struct Case {
        // A std::string and not a plain pointer, because the last case holds a NUL and needs its
        // length of 5 given.
        std::string source;
        const char* delivered;
    } cases[] = {
        {"A", "7\n"},
        {"AB A1 _A", "AB A1 _A\n"},
        {"\"A\" /*A*/ // A", "\"A\"  "},
        {"f(PAIR)", "f(1, 2)\n"},
        {"x GONE y", "x  y\n"},
        {"/**/y", "y\n"},
        {"/**/", "\n"},
        {"/* A\n A */z", "z\n"},
        {"a //c\nb", "a b\n"},
        {"a//c\nb", "ab\n"},
        {"\"x//y/*z\"", "\"x//y/*z\"\n"},
        {"\"a\\\"A\" A", "\"a\\\"A\" 7\n"},
        {"\n\r\n\na\r\n", "a\n"},
        {std::string("a\0b\nc", 5), "a\nc\n"},
    };
    for (const Case& c : cases) {
        ReadResult r = readSource(c.source);
        EXPECT_EQ(r.text, c.delivered) << "source: " << c.source;
        EXPECT_FALSE(r.failed) << c.source;
    }
}

TEST_F(Compiler, SourceReaderWithoutHeaders) {
    // The character that ends an identifier passes unexamined.
    EXPECT_EQ(readSource("a//c\nb").text, "a//c\nb\n");
    // Here the space ends the name, so the slash after it is examined and opens a comment, which
    // takes the newline along as it does with headers.
    EXPECT_EQ(readSource("a //c\nb").text, "a b\n");
    EXPECT_EQ(readSource("x /* y */ z").text, "x  z\n");
}

TEST_F(Compiler, SourceReaderCountsLinesAndBoundsThem) {
    // The empty line and the last one, which has no newline, both count: 4.
    EXPECT_EQ(readSource("a\n\nb\nc").lines, 4);
    // Digits rather than letters, so that the bound on a line is met and not the shorter one on a
    // name.
    EXPECT_FALSE(readSource(std::string(511, '1')).failed);
    ReadResult tooLong = readSource("ok\n" + std::string(512, '1') + "\n");
    EXPECT_TRUE(tooLong.failed);
    // Earlier lines are delivered in full but nothing of the line that is too long, and the
    // counter already includes that line.
    EXPECT_EQ(tooLong.text, "ok\n");
    EXPECT_EQ(tooLong.lines, 2);
}

// 255 characters pass and 256 fail. The pair is tried twice, since a reader with a table treats
// names differently from one without and both must keep the same bound.
TEST_F(Compiler, IdentifiersAreBounded) {
    EXPECT_FALSE(readSource(std::string(255, 'a')).failed);
    EXPECT_TRUE(readSource(std::string(256, 'a')).failed);
    parseAddSymbolTranslation("X", "1");
    EXPECT_FALSE(readSource(std::string(255, 'a')).failed);
    EXPECT_TRUE(readSource(std::string(256, 'a')).failed);
}

// Following A leads through B and C back to A, and SELF leads straight to itself; both must end in
// a failure instead of an endless replacement. D shows the ordinary end of a chain: E has no
// definition, so it is delivered as it stands.
TEST_F(Compiler, DefinitionCyclesAreErrors) {
    parseAddSymbolTranslation("A", "B");
    parseAddSymbolTranslation("B", "C");
    parseAddSymbolTranslation("C", "A");
    parseAddSymbolTranslation("SELF", "SELF");
    parseAddSymbolTranslation("D", "E");
    EXPECT_TRUE(readSource("x = A").failed);
    EXPECT_TRUE(readSource("SELF").failed);
    EXPECT_EQ(readSource("D").text, "E\n");
    CompiledText r = compileString("\nx = B", 0, "cycle.god");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Parse error! File: cycle.god Line: 2");
}

// A definition needs a blank after the directive and then a name, so the first two lines define
// nothing, nor does the one in a comment. Blanks around a value are trimmed but those inside it
// stay, a missing value is stored as empty text, and the later of two definitions wins.
TEST_F(Compiler, HeaderFiles) {
    ScratchFolder scratch("compiler");
    std::string path = tempFile(scratch,
        "#define\n"
        "#defineX 1\n"
        "  #define \t NAME   a  b \t\n"
        "// #define NOT 1\n"
        "#define EMPTY\n"
        "\n"
        "#define LATER 1\n"
        "#define LATER 2\n" +
        std::string("#define LONG ") + std::string(600, 'v') + "\n" + "#define LAST z");
    testing::internal::CaptureStdout();
    // The ninth line is over the bound on lines. It is reported and skipped, yet loading goes on
    // and still returns 0: LAST on the tenth line is in the table and LONG is not.
    EXPECT_EQ(parseLoadScriptHeaderFile(path.c_str()), 0);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "Parse error! File: " + path + " Line: 9\n");
    ScriptHeaderMap* h = scriptHeaders();
    ASSERT_NE(h, nullptr);
    ScriptHeaderMap expected = {{"NAME", "a  b"}, {"EMPTY", ""}, {"LATER", "2"}, {"LAST", "z"}};
    EXPECT_EQ(*h, expected);

    parseClearScriptHeaders();
    // A null or empty path is refused before a table is made, unlike a path that cannot be opened,
    // which is tried last.
    EXPECT_EQ(parseLoadScriptHeaderFile(nullptr), -1);
    EXPECT_EQ(parseLoadScriptHeaderFile(""), -1);
    EXPECT_EQ(scriptHeaders(), nullptr);
    // The table exists even when the file does not.
    EXPECT_EQ(parseLoadScriptHeaderFile("/nonexistent/vorn/symbols.h"), -1);
    EXPECT_NE(scriptHeaders(), nullptr);
}

// A null or empty name is ignored and does not even create the table. A null value is kept as
// empty text, so the name disappears from a source. Words of the language such as int can be
// redefined like other names.
TEST_F(Compiler, SymbolTranslations) {
    parseAddSymbolTranslation(nullptr, "x");
    parseAddSymbolTranslation("", "x");
    EXPECT_EQ(scriptHeaders(), nullptr);
    parseAddSymbolTranslation("int", "float");
    parseAddSymbolTranslation("NOTHING", nullptr);
    ScriptHeaderMap expected = {{"int", "float"}, {"NOTHING", ""}};
    EXPECT_EQ(*scriptHeaders(), expected);
    parseClearScriptHeaders();
    EXPECT_EQ(scriptHeaders(), nullptr);
}

// In the expected bytes 0x41 and 0x42 enclose an object, 0x40 comes before an assignment, and 0x43
// and 0x45 enclose a call with its arguments. Numbers keep their spelling from the source, sign
// and leading point included, and true is written as a name. In a string, a backslash before a
// letter without a special meaning is dropped, so \q gives q.
TEST_F(Compiler, DescriptionFileBytes) {
    struct Case {
        const char* source;
        std::string expected;
    } cases[] = {
        {"@Light { radius = 2 }", hexBytes("41 03 4C 69 67 68 74 00 40 02 72 61 64 69 75 73 00 01 32 00 42")},
        {"@Sound \"boom\" { }", byte(0x41) + typeName("Sound") + str("boom") + byte(0x42)},
        {"@Sound \"boom\"{}", byte(0x41) + typeName("Sound") + str("boom") + byte(0x42)},
        {"a = -1.5", byte(0x40) + ident("a") + num("-1.5")},
        {"a = +3", byte(0x40) + ident("a") + num("+3")},
        {"a=.5", byte(0x40) + ident("a") + num(".5")},
        {"a = true", byte(0x40) + ident("a") + ident("true")},
        {"a = \"x\\ny\\q\"", byte(0x40) + ident("a") + str("x\nyq")},
        {"scale(1, 2, \"x\", name)",
         byte(0x43) + ident("scale") + num("1") + num("2") + str("x") + ident("name") + byte(0x45)},
        {"scale()", byte(0x43) + ident("scale") + byte(0x45)},
        {"scale( )", byte(0x43) + ident("scale") + byte(0x45)},
        {"  a = 1\n\n b = x  ", byte(0x40) + ident("a") + num("1") + byte(0x40) + ident("b") + ident("x")},
        {"@A {\n @B \"l\" { f() }\n c = 1\n}",
         byte(0x41) + typeName("A") + byte(0x41) + typeName("B") + str("l") + byte(0x43) + ident("f") +
             byte(0x45) + byte(0x42) + byte(0x40) + ident("c") + num("1") + byte(0x42)},
        {"", ""},
        {"  \n\t", ""},
        {"/* only a comment */", ""},
    };
    for (const Case& c : cases) {
        CompiledText r = compileString(c.source, 0);
        EXPECT_TRUE(r.ok) << c.source << ": " << r.error;
        EXPECT_EQ(r.bytes, c.expected) << c.source;
    }
}

// These sit close to forms that compile. A type name must be followed by a blank, though a label
// may touch the brace; a sign must touch its number; a point needs a digit after it; and a comma
// needs another argument.
TEST_F(Compiler, DescriptionFileErrors) {
    for (const char* source : {"@Light{ }", "@Sound\"boom\" { }", "a = - 1.5", "a = 5.", "a = 1 b", "@A { a = 1",
                               "f(1,)", "a = \"tab\there\"", "@ A { }", "a = \"unterminated"}) {
        testing::internal::CaptureStdout();
        CompiledText r = compileString(source, 0, "bad.god");
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(r.ok) << source;
        // Only the start of the message is compared, so the line number is left open here. The
        // same message must also reach standard output, with a newline added.
        EXPECT_EQ(r.error.rfind("Parse error! File: bad.god Line: ", 0), 0u) << source;
        EXPECT_EQ(log, r.error + "\n") << source;
    }
}

TEST_F(Compiler, ErrorsNameTheLineCounter) {
    testing::internal::CaptureStdout();
    // The last argument is where the line counter starts. Each line read adds one, so the bad
    // third line is reported as 10 + 3 = 13.
    CompiledText r = compileString("a = 1\nb = 2\nc = ?\nd = 4\n", 0, "x.god", 10);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Parse error! File: x.god Line: 13");
    // The items before the bad one were committed already.
    EXPECT_EQ(r.bytes, byte(0x40) + ident("a") + num("1") + byte(0x40) + ident("b") + num("2"));
    // A compile that succeeds leaves an empty message, even right after one that failed.
    EXPECT_EQ(compileString("a = 1", 0).error, "");
}

// Replacement happens in the reader, before the grammar sees a word, so a definition can supply a
// type name, the name being assigned or the value alike.
TEST_F(Compiler, HeadersReplaceNamesBeforeParsing) {
    parseAddSymbolTranslation("KIND", "Light");
    parseAddSymbolTranslation("SIZE", "radius");
    parseAddSymbolTranslation("BIG", "100");
    CompiledText r = compileString("@KIND { SIZE = BIG }", 0);
    EXPECT_EQ(r.bytes, byte(0x41) + typeName("Light") + byte(0x40) + ident("radius") + num("100") + byte(0x42));
}

// In a list the number 3 stays a number, but between a record's name and its brace it is written
// as a string. Commas between values are optional and one may trail, and a name may begin with a
// digit. The labels of a full face line are dropped and just its seven numbers are written.
TEST_F(Compiler, RecordFileBytes) {
    struct Case {
        const char* source;
        std::string expected;
    } cases[] = {
        {"*name 3 {\n}", byte(0x41) + typeName("name") + str("3") + byte(0x42)},
        {"*name {\n *list 1\n}", byte(0x41) + typeName("name") + byte(0x43) + ident("list") + num("1") + byte(0x45) +
                                     byte(0x42)},
        {"*name 1.0 2.0 3.0\n", byte(0x43) + ident("name") + num("1.0") + num("2.0") + num("3.0") + byte(0x45)},
        {"*v 1,2 , 3,", byte(0x43) + ident("v") + num("1") + num("2") + num("3") + byte(0x45)},
        {"*v \"s\" x -2", byte(0x43) + ident("v") + str("s") + ident("x") + num("-2") + byte(0x45)},
        {"*name", byte(0x43) + ident("name") + byte(0x45)},
        {"*3D_OBJ\n*next 1", byte(0x43) + ident("3D_OBJ") + byte(0x45) + byte(0x43) + ident("next") + num("1") +
                                 byte(0x45)},
        {"*FACE 0: A: 1 B: 2 C: 3 AB: 1 BC: 0 CA: 1",
         byte(0x43) + ident("FACE") + num("0") + num("1") + num("2") + num("3") + num("1") + num("0") + num("1") +
             byte(0x45)},
        {"*FACE 0: A:1 B:2", byte(0x43) + ident("FACE") + num("0") + byte(0x45)},
    };
    for (const Case& c : cases) {
        CompiledText r = compileString(c.source, 1);
        EXPECT_EQ(r.bytes, c.expected) << c.source;
        // The incomplete face is the one case that fails and still has bytes to compare: the list
        // is written up to its index, and the labels left over are then the error.
        bool partialFace = std::string(c.source) == "*FACE 0: A:1 B:2";
        EXPECT_EQ(r.ok, !partialFace) << c.source << ": " << r.error;
    }
}

TEST_F(Compiler, RecordErrorInsideAnObjectGoesOnAfterItsBrace) {
    testing::internal::CaptureStdout();
    CompiledText r = compileString("*a {\n*b 1\n}\n*c {\n?\n*d 2\n}\n*e 3\n", 1, "r.ase");
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(r.ok);
    // The objects' heads and the lists up to the error were committed; after
    // it the rest of the error's line is dropped and the top level goes on.
    std::string head = byte(0x41) + typeName("a") + byte(0x43) + ident("b") + num("1") + byte(0x45) + byte(0x42) +
                       byte(0x41) + typeName("c");
    // Only the committed beginning is compared, along with the first logged line. What parsing
    // makes of the remaining lines, and which line the final message names, is left open.
    EXPECT_EQ(r.bytes.substr(0, head.size()), head);
    EXPECT_EQ(log.substr(0, log.find('\n')), "Parse error! File: r.ase Line: 5");
    EXPECT_EQ(r.error.rfind("Parse error! File: r.ase Line: ", 0), 0u);
}

TEST_F(Compiler, DisciplineEdgeCases) {
    for (int mode : {0, 1, 2}) {
        CompiledText r = compileString("", mode);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.bytes, "");
    }
    MemorySink sink;
    // A negative length and a null text are refused, even when the null text comes with length 0.
    EXPECT_FALSE(parseBuffer(MemorySink::write, MemorySink::tell, MemorySink::seek, &sink, "x", -1, "n", 0, 0));
    EXPECT_FALSE(parseBuffer(MemorySink::write, MemorySink::tell, MemorySink::seek, &sink, nullptr, 0, "n", 0, 0));
    // A mode without a grammar succeeds and writes nothing, whatever the text holds.
    CompiledText other = compileString("anything at all {{{", 7);
    EXPECT_TRUE(other.ok);
    EXPECT_EQ(other.bytes, "");
    // A null source name still gives a message.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(parseBuffer(MemorySink::write, MemorySink::tell, MemorySink::seek, &sink, "?", 1, nullptr, 0, 0));
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(parseGetError(), "Parse error! File:  Line: 1");
}

TEST_F(Compiler, ParseFileFromAnOffset) {
    ScratchFolder scratch("compiler");
    std::string path = tempFile(scratch, "garbage here\na = 1\n");
    MemorySink sink;
    // The first line is 12 characters and its newline, so offset 13 starts exactly at the
    // assignment. Starting any earlier would put part of the garbage before it.
    EXPECT_TRUE(parseFile(MemorySink::write, MemorySink::tell, MemorySink::seek, &sink, path.c_str(), 13, 0, 0));
    EXPECT_EQ(sink.data, byte(0x40) + ident("a") + num("1"));
    std::remove(path.c_str());
    testing::internal::CaptureStdout();
    // Sets a known message first, so that the check below can tell a message left alone from one
    // that was cleared or replaced.
    compileString("?", 0);
    testing::internal::GetCapturedStdout();
    // A missing file: false, no message, the error text as it was.
    EXPECT_FALSE(parseFile(MemorySink::write, MemorySink::tell, MemorySink::seek, &sink, path.c_str(), 0, 0, 0));
    EXPECT_STREQ(parseGetError(), "Parse error! File: test Line: 1");
}

// The object stays open for the whole source, so its opening and the assignments must be written
// out before the closing brace is seen, with none lost or repeated.
TEST_F(Compiler, LongStretchesCommitByThemselves) {
    // One top-level object far beyond the text buffer between commit points.
    std::string source = "@Big {\n";
    std::string expected = byte(0x41) + typeName("Big");
    for (int i = 0; i < 8000; ++i) {
        // Appended piece by piece: g++ 12 warns falsely on chained operator+.
        const std::string number = std::to_string(i);
        const std::string name = std::string("p").append(number);
        source.append(name).append(" = ").append(number).append("\n");
        expected.append(byte(0x40)).append(ident(name)).append(num(number));
    }
    source += "}\n";
    expected += byte(0x42);
    // The loop gives a little over 101,000 characters. This guards the test's purpose: with fewer
    // rounds the text could fit the buffer and the comparison would pass without crossing it.
    ASSERT_GT(source.size(), 65536u);
    CompiledText r = compileString(source, 0);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bytes, expected);
}

// Each source is shaped to meet one bound and not another. The long string is split by an escaped
// newline into lines of about 300 characters, under the line bound, while its joined text is over
// 511. The nested forms put each parenthesis or minus on a line of its own for the same reason.
TEST_F(Compiler, BoundsAreParseErrors) {
    std::string longText(512, 'x');
    struct Case {
        std::string source;
        int mode;
    } cases[] = {
        {"a = \"" + std::string(300, 'x') + "\\\n" + std::string(300, 'x') + "\"", 0},  // token text > 511
        {"a = \"\\0\"", 0},                                                             // NUL inside a text
        {std::string(600, ' ') + "a = 1", 0},                                          // line > 511
        {"void f() {\nx = " + repeat("(\n", 1000) + "1" + repeat(")\n", 1000) + ";\n}", 2},
        {"void f() {\nx = " + repeat("-\n", 1000) + "1;\n}", 2},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        CompiledText r = compileString(c.source, c.mode, "b");
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(r.ok) << c.source.substr(0, 40);
    }
    // Deep nesting of objects stops with an error, not a stack overflow.
    std::string deep;
    // One object is opened per line, so the line in the message also tells the depth at which
    // parsing stopped: 201 of the 5000.
    for (int i = 0; i < 5000; ++i) deep += "@a {\n";
    testing::internal::CaptureStdout();
    CompiledText r = compileString(deep, 0, "deep");
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Parse error! File: deep Line: 201");
    // A name beyond 255 characters made by joining replacements.
    parseAddSymbolTranslation("HALF", std::string(200, 'n').c_str());
    testing::internal::CaptureStdout();
    // The comment separates two names of 200 characters, each within the reader's bound. Once it
    // is gone they form one name of 400, which the parser refuses to the left of the equals sign.
    r = compileString("HALF/**/HALF = 1", 0);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(r.ok);
    // The same 400 characters are accepted as a value, so a change to the bound on names must not
    // spread to values.
    EXPECT_TRUE(compileString("v = HALF/**/HALF", 0).ok);
}

}  // namespace
