#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/interface/key_names.h"
#include "tvx/rules/tests/console_game.h"
#include "vorn2/journal.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void writeAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct ConsoleSettings : testing::Test {
    void SetUp() override {
        initKeyNames();
        plat::makeFolder("settings");
    }
    void TearDown() override {
        if (game) game->close();
    }
    ConsoleGame& make(bool server) {
        if (game) game->close();
        game = u_RefPtr<ConsoleGame>::adopt(new ConsoleGame(server));
        return *game;
    }
    // Runs a line, keeping what it prints out of the report.
    bool run(const std::string& line) {
        testing::internal::CaptureStdout();
        const bool ok = game->executeCommandFrom(line.c_str(), nullptr);
        printedLines = testing::internal::GetCapturedStdout();
        return ok;
    }

    ScratchFolder folder{"console_settings"};
    InFolder in{folder.path()};
    u_RefPtr<ConsoleGame> game;
    std::string printedLines;
};

TEST_F(ConsoleSettings, ThePrePassRunsOnlyTheDisplayAndMixerSettings) {
    writeAll("settings/autoclient.cfg", "res 800x600\r\nvolume 20\r\nbind w +fwd\r\nMIXQUALITY 1\r\n");
    make(false);
    game->preExecSettings("autoclient.cfg");
    EXPECT_EQ(game->settings().res, "800x600");
    EXPECT_EQ(game->settings().mixquality, 1);
    EXPECT_EQ(game->settings().volume, 100);
    EXPECT_TRUE(game->keyBindings().list().empty());
    EXPECT_TRUE(game->execSettings("autoclient.cfg"));
    EXPECT_EQ(game->settings().volume, 20);
    EXPECT_EQ(game->keyBindings().list().size(), 1u);
    EXPECT_FALSE(game->execSettings("missing.cfg"));
    EXPECT_FALSE(game->execSettings(""));
}

TEST_F(ConsoleSettings, AClientsSaveBeginsWithItsBindLines) {
    writeAll("settings/autoclient.cfg", "// mine\r\nvolume 80   // loud\r\nbind w +fwd\r\n");
    make(false);
    game->openSettings("autoclient.cfg");
    ASSERT_TRUE(game->execSettings("autoclient.cfg"));
    ASSERT_TRUE(run("bind f12 screenshot"));
    ASSERT_TRUE(run("volume 50"));
    ASSERT_TRUE(run("password \"1234\""));
    // An empty name saves the role's own file; prints nothing either way.
    EXPECT_FALSE(run("savesettings \"\""));
    EXPECT_EQ(printedLines, "");
    const std::string saved = readAll("settings/autoclient.cfg");
    EXPECT_EQ(saved.substr(0, 64), "bind w +fwd\r\nbind f12 screenshot\r\n// mine\r\nvolume 50   // loud\r\n");
    EXPECT_NE(saved.find("\r\npassword \"1234\"\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nfov 90\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nbandwidthin 15000\r\n"), std::string::npos);
    // What it wrote reads back as the same settings.
    make(false);
    ASSERT_TRUE(game->execSettings("autoclient.cfg"));
    EXPECT_EQ(game->settings().volume, 50);
    EXPECT_EQ(game->settings().password, "1234");
    EXPECT_EQ(game->keyBindings().list().size(), 2u);
}

TEST_F(ConsoleSettings, NamesOutsideTheSettingsFolderAreRefused) {
    writeAll("x.cfg", "volume 5\r\n");
    make(false);
    game->openSettings("autoclient.cfg");
    for (const char* name : {"../x.cfg", "/x.cfg", "a\\\\b", "C:x.cfg", ".."}) {
        EXPECT_FALSE(run(std::string("exec \"") + name + "\"")) << name;
        EXPECT_FALSE(run(std::string("loadsettings \"") + name + "\"")) << name;
        run(std::string("savesettings \"") + name + "\"");
    }
    EXPECT_EQ(game->settings().volume, 100);
    EXPECT_EQ(readAll("x.cfg"), "volume 5\r\n");
    EXPECT_FALSE(plat::fileExists("settings/autoclient.cfg"));
    run("savesettings mine.cfg");
    EXPECT_TRUE(plat::fileExists("settings/mine.cfg"));
}

int gTicks = 0;

TEST_F(ConsoleSettings, FilesThatRunEachOtherRunOnceEach) {
    writeAll("settings/a.cfg", "exec b.cfg\r\nexec b.cfg\r\n");
    writeAll("settings/b.cfg", "tick\r\nexec a.cfg\r\nexec B.CFG\r\n");
    make(true);
    game->gameConsole().addCommand("tick", [](const v_ConsoleCall&, const v_ConsoleValue*, v_ConsoleResult&) {
        ++gTicks;
        return true;
    });
    gTicks = 0;
    EXPECT_TRUE(run("exec a.cfg"));
    // b runs once for each of a's lines; neither runs while it is running.
    EXPECT_EQ(gTicks, 2);
    EXPECT_NE(printedLines.find("running already"), std::string::npos);
    // Nine files deep, the ninth is refused.
    for (int i = 0; i < 9; ++i)
        writeAll("settings/n" + std::to_string(i) + ".cfg",
                 i < 8 ? "exec n" + std::to_string(i + 1) + ".cfg\r\n" : "score_limit 9\r\n");
    EXPECT_TRUE(run("exec n0.cfg"));
    EXPECT_EQ(game->settings().score_limit, 0);
    writeAll("settings/n8.cfg", "");
    writeAll("settings/n7.cfg", "score_limit 8\r\n");
    EXPECT_TRUE(run("exec n0.cfg"));
    EXPECT_EQ(game->settings().score_limit, 8);
}

TEST_F(ConsoleSettings, AFileAPlayerReachesRunsWithThatPlayersRights) {
    writeAll("settings/admin.cfg", "servername mine\r\nmaxconnect 7\r\n");
    make(true);
    // A command that runs the file, as a player's line might reach one.
    game->gameConsole().addCommand("runfile", [](const v_ConsoleCall&, const v_ConsoleValue*, v_ConsoleResult&) {
        return tvx_Game::get()->execSettings("admin.cfg");
    });
    wire_Observer* player = game->sender(0);
    game->of(player).level = 1;
    EXPECT_TRUE(game->executeCommandFrom("runfile", player));
    EXPECT_EQ(game->refusals.size(), 2u);
    EXPECT_EQ(game->settings().servername, "");
    EXPECT_EQ(game->settings().maxconnect, 0);
    EXPECT_TRUE(run("runfile"));
    EXPECT_EQ(game->settings().servername, "mine");
    EXPECT_EQ(game->settings().maxconnect, 7);
}

TEST_F(ConsoleSettings, PlaybackRunsTheRecordedLinesAndWritesNothing) {
    const std::string text = "res 800x600\r\nvolume 20\r\nbind w +fwd\r\n";
    writeAll("settings/autoclient.cfg", text);
    const std::string journal = folder.file("settings.jrn");
    ASSERT_TRUE(jopen(journal.c_str(), 1));
    make(false);
    game->preExecSettings("autoclient.cfg");
    game->openSettings("autoclient.cfg");
    game->execSettings("autoclient.cfg");
    game->execSettings("absent.cfg");
    game->close();
    game.reset();
    jclose();

    writeAll("settings/autoclient.cfg", "res 1024x768\r\nvolume 90\r\n");
    ASSERT_TRUE(jopen(journal.c_str(), 0));
    make(false);
    game->preExecSettings("autoclient.cfg");
    EXPECT_EQ(game->settings().res, "800x600");
    EXPECT_EQ(game->settings().volume, 100);
    game->openSettings("autoclient.cfg");
    EXPECT_TRUE(game->execSettings("autoclient.cfg"));
    EXPECT_TRUE(game->execSettings("absent.cfg"));
    EXPECT_FALSE(game->saveSettings(""));
    game->close();
    jclose();
    EXPECT_EQ(game->settings().volume, 20);
    EXPECT_EQ(game->keyBindings().list().size(), 1u);
    game.reset();
    EXPECT_EQ(readAll("settings/autoclient.cfg"), "res 1024x768\r\nvolume 90\r\n");
}

}  // namespace
