#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/rules/console/console_commands.h"
#include "tvx/rules/tests/console_game.h"
#include "vorn2/streams.h"
#include "vorn2/wire_world.h"

namespace {

struct ConsoleCommands : testing::Test {
    void TearDown() override {
        if (game) game->close();
    }
    ConsoleGame& make(bool server) {
        game = u_RefPtr<ConsoleGame>::adopt(new ConsoleGame(server));
        EXPECT_TRUE(game->constructed);
        return *game;
    }
    // What a line prints, and whether it ran.
    std::string printed(const std::string& line, bool* ran = nullptr) {
        testing::internal::CaptureStdout();
        const bool ok = game->executeCommandFrom(line.c_str(), nullptr);
        if (ran) *ran = ok;
        return testing::internal::GetCapturedStdout();
    }
    std::string query(const char* name) {
        char text[128];
        return game->gameConsole().query(name, text, nullptr) ? text : "<failed>";
    }

    ScratchFolder folder{"console_commands"};
    InFolder in{folder.path()};
    u_RefPtr<ConsoleGame> game;
};

TEST_F(ConsoleCommands, EachRoleHasItsListsAndOnlyThose) {
    struct Case {
        bool server;
        const char* name;
        bool present;
    } cases[] = {
        {true, "map", true},      {true, "pause", true},   {true, "god", true},     {true, "fwd", false},
        {true, "bind", false},    {false, "map", true},    {false, "fwd", true},    {false, "pause", true},
        {false, "god", true},     {false, "spassword", true}, {false, "adminpassword", true},
        {false, "savesettings", true}, {false, "boot", true}, {true, "r_wire", false},
    };
    for (bool server : {true, false}) {
        make(server);
        for (const Case& c : cases)
            if (c.server == server) {
                EXPECT_EQ(game->gameConsole().findCommand(c.name) != nullptr, c.present) << server << c.name;
            }
        game->close();
        game.reset();
    }
}

TEST_F(ConsoleCommands, LinesFindTheirCommandAndPrintTheirAnswer) {
    make(true);
    game->settings().echo = true;
    struct Case {
        const char* line;
        bool ran;
        const char* printed;
    } cases[] = {
        {"echo", true, "echo: 1.000000\n"},
        {"x", false, "Unknown command: x\n"},
        {"ECHO 0", true, ""},
        // The name prints as the line gave it.
        {"Echo", true, "Echo: 0.000000\n"},
        {"// only a comment", false, ""},
        {"   ", false, ""},
        {"servername \"The Hall\" // ours", true, ""},
        {"servername", true, "servername: The Hall\n"},
        {"servername 5", false, ""},
        {"maxconnect many", false, ""},
        {"adminpassword", true, "adminpassword: ****\n"},
    };
    for (const Case& c : cases) {
        bool ran = false;
        EXPECT_EQ(printed(c.line, &ran), c.printed) << c.line;
        EXPECT_EQ(ran, c.ran) << c.line;
    }
}

TEST_F(ConsoleCommands, PauseRunsWhateverItsCapitalsAtTheServersOwnConsole) {
    for (const char* line : {"pause", "PAUSE", "Pause"}) {
        make(true);
        EXPECT_TRUE(game->executeCommandFrom(line, nullptr));
        wire_World_update(game->world());
        EXPECT_TRUE(wire_World_isGamePaused(game->world())) << line;
        EXPECT_TRUE(game->executeCommandFrom("resume", nullptr));
        wire_World_update(game->world());
        EXPECT_FALSE(wire_World_isGamePaused(game->world())) << line;
        game->close();
        game.reset();
    }
}

TEST_F(ConsoleCommands, APlayersLineMeetsTheLevelItsCommandNeeds) {
    make(true);
    wire_Observer* player = game->sender(0);
    struct Case {
        int32_t level;
        const char* line;
        int32_t refusedAt;  // 0: it ran
    } cases[] = {
        {1, "pause", 2},         {2, "pause", 0},           {1, "servername x", 2},
        {2, "exec_script nothing", 0}, {2, "load_script none.vsc", 3}, {3, "load_script none.vsc", 0},
        {2, "god 1", 3},         {3, "god 1", 0},           {0, "devpassword x", 3},
    };
    for (const Case& c : cases) {
        game->refusals.clear();
        game->of(player).level = c.level;
        EXPECT_TRUE(game->executeCommandFrom(c.line, player)) << c.line;
        if (c.refusedAt) {
            ASSERT_EQ(game->refusals.size(), 1u) << c.line;
            EXPECT_EQ(game->refusals[0], std::make_pair(player, c.refusedAt)) << c.line;
        } else {
            EXPECT_TRUE(game->refusals.empty()) << c.line;
        }
    }
    game->executeCommandFrom("resume", nullptr);
    wire_World_update(game->world());
    ASSERT_FALSE(wire_World_isGamePaused(game->world()));
    game->of(player).level = 1;
    game->executeCommandFrom("pause", player);
    wire_World_update(game->world());
    EXPECT_FALSE(wire_World_isGamePaused(game->world()));
    EXPECT_NE(game->settings().servername, "x");
    EXPECT_EQ(game->commandSender(), nullptr);
}

TEST_F(ConsoleCommands, CheatsSetClearOrToggleTheSendersBit) {
    make(true);
    wire_Observer* player = game->sender(0);
    game->of(player).level = 3;
    struct Case {
        const char* line;
        uint32_t cheats;
    } cases[] = {
        {"god 1", 2},   {"god 1", 2},      {"god 2", 0},  {"god 2", 2}, {"god 0", 0},   {"god on", 2},
        {"god", 2},     {"fly 1", 6},      {"ghost 1", 70}, {"noclip 1", 78}, {"noimpact 1", 94},
        {"uammo 1", 126}, {"god -1", 124}, {"god 0.5", 126},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(game->executeCommandFrom(c.line, player));
        EXPECT_EQ(game->of(player).cheats, c.cheats) << c.line;
    }
    // Without a sender, or a sender without a player, nothing changes.
    game->of(game->sender(1)) = {3, false, 0};
    EXPECT_NE(printed("god 1"), "");
    testing::internal::CaptureStdout();
    game->executeCommandFrom("god 1", game->sender(1));
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(game->of(game->sender(1)).cheats, 0u);
}

TEST_F(ConsoleCommands, SettingsHoldTheirBounds) {
    struct Case {
        bool server;
        const char* line;
        const char* name;
        const char* value;
    } cases[] = {
        {true, "bandwidthin 500", "bandwidthin", "1000"},
        {true, "bandwidthout 2000000", "bandwidthout", "1e+06"},
        {true, "maxconnect 501", "maxconnect", "500"},
        {true, "maxconnect -3", "maxconnect", "0"},
        {true, "score_limit -5", "score_limit", "0"},
        {true, "score_limit 99999999999", "score_limit", "2.14748e+09"},
        {false, "volume 150", "volume", "100"},
        {false, "volume -1", "volume", "0"},
        {false, "gamma 0.2", "gamma", "0.5"},
        {false, "gamma 4.5", "gamma", "4"},
        {false, "mousewheel 250", "mousewheel", "200"},
        {false, "mousewheel -4", "mousewheel", "0"},
        {false, "keysens 30", "keysens", "20"},
        {false, "fov 200", "fov", "170"},
        {false, "fov 5", "fov", "10"},
        {false, "fov 1e5", "fov", "10"},
        {false, "fov wide", "fov", "10"},
        {false, "mousehorz 99999999999999999999999999999999999999999", "mousehorz", "7"},
        {false, "mixdsbuflen 0", "mixdsbuflen", "1"},
        {false, "mixwwbuflen 5000", "mixwwbuflen", "1000"},
        {false, "mixquality 7", "mixquality", "2"},
        {false, "colordepth 3", "colordepth", "2"},
        {false, "texdetail -9", "texdetail", "-3"},
        {false, "vsync 3", "vsync", "2"},
        {false, "res 800x600", "res", "800x600"},
        {false, "playername nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", "playername", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        {false, "password secret", "password", "****"},
        {false, "driver mydriver.dll", "driver", "opengl32"},
        {false, "driver OPENGL32.DLL", "driver", "OPENGL32.DLL"},
    };
    for (bool server : {true, false}) {
        make(server);
        for (const Case& c : cases) {
            if (c.server != server) continue;
            testing::internal::CaptureStdout();
            game->executeCommandFrom(c.line, nullptr);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(query(c.name), c.value) << c.line;
        }
        if (server) {
            // A value equal to the stored one is not handed on again.
            game->connectionLimits.clear();
            for (const char* line : {"maxconnect 501", "maxconnect 501", "maxconnect 500"})
                game->executeCommandFrom(line, nullptr);
            EXPECT_EQ(game->connectionLimits, std::vector<int32_t>{500});
            EXPECT_EQ(game->bandwidths.back(), std::make_pair(1000, 1000000));
        }
        game->close();
        game.reset();
    }
}

TEST_F(ConsoleCommands, ResolutionFillsWhatItsTextDoesNotGive) {
    make(false);
    struct Case {
        const char* line;
        bool ran;
        int32_t width, height;
    } cases[] = {{"res 800x600", true, 800, 600}, {"res \"1024\"", true, 1024, 480}, {"res 1024", false, 1024, 480}, {"res \"\"", false, 1024, 480}};
    for (const Case& c : cases) {
        EXPECT_EQ(game->executeCommandFrom(c.line, nullptr), c.ran) << c.line;
        EXPECT_EQ(game->displayWidth(), c.width) << c.line;
        EXPECT_EQ(game->displayHeight(), c.height) << c.line;
    }
}

TEST_F(ConsoleCommands, TextsWithControlCharactersAreRefused) {
    for (bool server : {true, false}) {
        make(server);
        const std::string host = game->settings().host;
        for (const char* value : {"a\rb", "a\nremoteadmin 1", "x\x01y", "x\x7f", "\x03"}) {
            EXPECT_FALSE(game->setCommandText("host", value));
            EXPECT_EQ(game->settings().host, host);
            if (server) {
                EXPECT_FALSE(game->setCommandText("servername", value));
                EXPECT_EQ(game->settings().servername, "");
            } else {
                EXPECT_FALSE(game->setCommandText("playername", value));
                EXPECT_EQ(game->settings().playername, "player");
            }
        }
        EXPECT_TRUE(game->setCommandText("host", "example.org"));
        EXPECT_EQ(game->settings().host, "example.org");
        game->close();
        game.reset();
    }
}

TEST_F(ConsoleCommands, InputCommandsNeedANumber) {
    make(false);
    struct Case {
        const char* line;
        bool ran;
    } cases[] = {{"fwd 1", true}, {"fwd", false}, {"fwd x", false}, {"lup 0.25", true}, {"scoreboard", false},
                 {"savegame x", false}, {"difficulty", false}, {"difficulty 3", true}};
    for (const Case& c : cases) EXPECT_EQ(game->executeCommandFrom(c.line, nullptr), c.ran) << c.line;
    EXPECT_EQ(game->action(kActionFwd).value, 1);
    EXPECT_EQ(game->action(kActionLookUp).amount, 0.25f);
    EXPECT_EQ(game->settings().difficulty, 3);
}

TEST_F(ConsoleCommands, AnAddressWithoutItsAddressPartIsRefused) {
    make(false);
    std::ofstream("SYMBOLS.TXT") << "MSG_INVALID_ADDRESS \"bad address\"\nMSG_CONNECTING \"connecting\"\n"
                                    "MSG_COULDNT_CONNECT_TO \"no %s\"\n";
    GenericIORef* symbols = new_FileIO("SYMBOLS.TXT", 0);
    ASSERT_NE(symbols, nullptr);
    game->messageTable().load(symbols);
    delete_GenericIO(symbols);
    struct Case {
        std::string line;
        bool ran;
        const char* printed;
    } cases[] = {
        {"connect \"\"", false, "bad address\n"},
        {"connect", false, ""},
        // No transport here: the attempt fails at once and says where.
        {"connect example.invalid", true, "connecting\nno example.invalid\n"},
    };
    for (const Case& c : cases) {
        bool ran = false;
        EXPECT_EQ(printed(c.line, &ran), c.printed) << c.line;
        EXPECT_EQ(ran, c.ran) << c.line;
    }
    EXPECT_FALSE(game->disconnect());
    // An address that the connect address cannot hold whole is refused, not cut.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(game->connect(std::string(300, 'h').c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "bad address\n");
}

TEST_F(ConsoleCommands, AClientsServerCommandsDoNotRunOnTheClient) {
    make(false);
    for (const char* line : {"god 1", "pause", "maxconnect 5", "users"}) {
        bool ran = false;
        EXPECT_EQ(printed(line, &ran), "") << line;
        EXPECT_TRUE(ran) << line;
    }
    EXPECT_FALSE(wire_World_isGamePaused(game->world()));
    EXPECT_EQ(game->settings().maxconnect, 0);
    EXPECT_FALSE(game->forwardCommand("god 1"));
}

}  // namespace
