// Program files read along the game path, and the report on a program the
// driver turns down.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/render/program_file.h"
#include "engine/render/tests/log_capture.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/runtime.h"

namespace {

// Checks how program text is loaded from disk and how an error position in it becomes a readable
// report. The report tests pass text and an offset directly and compare the whole result, down to
// the spaces before the markers. The file tests write exact bytes into a scratch folder, point the
// game path at it and call loadProgramText, which returns false and logs a message when it refuses
// a file.
const char kProgram[] = "!!ARBfp1.0\nTEMP a;\nMOV b, a;\nEND\n";

// The position is an offset from 0 and may lie outside the text; the line and character in the
// report count from 1.
struct ReportCase {
    const char* what;
    std::string text;
    int32_t position;
    std::string report;
};

TEST(ProgramErrorReport, LineColumnExcerptAndMarkers) {
    const std::string longLine(100, 'x');
    const ReportCase cases[] = {
        {"first character", "MOV r0, r1;\nEND\n", 0, "error at line 1 character 1\n\"MOV r0, r1;\"\n|\n^\n"},
        {"inside a later statement", kProgram, 23,
         "error at line 3 character 5\n\"MOV b, a;\"\n    |\n    ^\n"},
        {"on a statement's semicolon", kProgram, 27,
         "error at line 3 character 9\n\";\nMOV b, a;\"\n          |\n          ^\n"},
        {"just after a semicolon", kProgram, 28,
         "error at line 3 character 10\n\";\nMOV b, a;\nEND\n\"\n           |\n           ^\n"},
        {"no semicolon before", "ADD r0;", 2, "error at line 1 character 3\n\"ADD r0;\"\n  |\n  ^\n"},
        {"long line", longLine, 50,
         "error at line 1 character 51\n\"" + std::string(61, 'x') + "\"\n" + std::string(30, ' ') + "|\n" +
             std::string(30, ' ') + "^\n"},
        {"past the end", "END", 99, "error at line 1 character 4\n\"END\"\n   |\n   ^\n"},
        {"negative", "END", -5, "error at line 1 character 1\n\"END\"\n|\n^\n"},
        {"empty text", "", 3, "error at line 1 character 1\n\"\"\n|\n^\n"},
    };
    for (const ReportCase& c : cases) EXPECT_EQ(programErrorReport(c.text.c_str(), c.position), c.report) << c.what;
}

TEST(ProgramErrorReport, GoesToTheLog) {
    LogCapture log;
    reportProgramError("MOV;", 0);
    EXPECT_TRUE(log.has("error at line 1 character 1\n\"MOV;\"\n|\n^\n"));
}

class ProgramFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_.file("render/ati/r300"));
    }
    // The game path outlives the fixture, so it is cleared before another test can read through
    // it.
    void TearDown() override { vorn_set_game_path(""); }
    void write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps carriage returns and NUL bytes as given, and the temporary stream
        // closes at the end of the statement, so the file is complete before it is loaded.
        std::ofstream(folder_.file(name), std::ios::binary) << bytes;
    }
    ScratchFolder folder_{"programs"};
};

TEST_F(ProgramFiles, ReadsUnderTheGamePathWithLinesEndedByLineFeeds) {
    write("render/ati/r300/a.vp1", "!!ARBvp1.0\r\nMOV result.position, vertex.position;\r\nEND");
    std::string text;
    // The folder may come with no separator, a slash or a backslash at its end. The same string is
    // reused each round, so a load must replace its content, not append to it.
    for (std::string game : {folder_.path(), folder_.path() + "/", folder_.path() + "\\"}) {
        vorn_set_game_path(game.c_str());
        ASSERT_TRUE(loadProgramText("a.vp1", "render/ati/r300/", text)) << game;
        // Carriage returns are dropped, and the last line gains the line feed it lacked.
        EXPECT_EQ(text, "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n") << game;
    }
}

TEST_F(ProgramFiles, ALineLongerThanAnyLineBufferStaysOneLine) {
    std::string statement = "# " + std::string(5000, 'c');
    write("render/ati/r300/long.fp1", "!!ARBfp1.0\n" + statement + "\nEND\n");
    vorn_set_game_path(folder_.path().c_str());
    std::string text;
    ASSERT_TRUE(loadProgramText("long.fp1", "render/ati/r300/", text));
    EXPECT_EQ(text, "!!ARBfp1.0\n" + statement + "\nEND\n");
}

TEST_F(ProgramFiles, WithoutAGamePathReadsUnderTheWorkingFolder) {
    write("render/ati/r300/w.fp1", "!!ARBfp1.0\nEND\n");
    std::string previous = std::filesystem::current_path();
    ASSERT_EQ(::chdir(folder_.path().c_str()), 0);
    vorn_set_game_path("");
    std::string text;
    bool read = loadProgramText("w.fp1", "render/ati/r300/", text);
    // The working folder belongs to the whole process, so it is restored before the result is
    // checked.
    ASSERT_EQ(::chdir(previous.c_str()), 0);
    EXPECT_TRUE(read);
    EXPECT_EQ(text, "!!ARBfp1.0\nEND\n");
}

TEST_F(ProgramFiles, AFileWithANulByteInsideIsRefused) {
    // The explicit length of 54 is needed because a string built from the bare literal would end
    // at the NUL, after 31 characters.
    write("render/ati/r300/nul.vp1", std::string("!!ARBvp1.0\nMOV result.position,\0 vertex.position;\nEND\n", 54));
    vorn_set_game_path(folder_.path().c_str());
    LogCapture log;
    std::string text;
    EXPECT_FALSE(loadProgramText("nul.vp1", "render/ati/r300/", text));
    EXPECT_TRUE(log.has("Program file " + folder_.path() + "/render/ati/r300/nul.vp1 holds a NUL byte at line 2"));
}

TEST_F(ProgramFiles, MissingFilesAndOverlongPathsGiveNoText) {
    vorn_set_game_path(folder_.path().c_str());
    LogCapture log;
    // Old content shows that a failed load empties the string.
    std::string text = "stale";
    EXPECT_FALSE(loadProgramText("absent.vp1", "render/ati/r300/", text));
    EXPECT_TRUE(text.empty());
    std::string name(300, 'n');
    EXPECT_FALSE(loadProgramText(name.c_str(), "render/ati/r300/", text));
    EXPECT_NE(log.find("Program path too long: "), "");
}

}  // namespace
