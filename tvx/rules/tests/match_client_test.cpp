// The game's client as the main job runs it where no display exists
// (tools/play-alone.sh): under the debug console, on a virtual X server of
// its own, played through that server's mouse and keyboard. The main menu
// shows under the console in letters; Play, the Yard and Start play the
// level on the client's own background server, whose settings add bots;
// the level's frames show the displays; the debug console shows the
// client's log, and both processes end with exit code 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/saved_frame.h"
#include "tests/support/scratch_folder.h"

namespace {

bool bright(const uint8_t* p) { return p[0] > 180 && p[1] > 180 && p[2] > 180; }
// Pixels of the rectangle brighter than a letter's stroke is.
int lit(const SavedFrame& f, int x0, int y0, int x1, int y1) { return f.count(x0, y0, x1, y1, bright); }

}  // namespace

TEST(MatchClient, TheMainJobsClientPlaysTheYardAndBothProcessesEndWithZero) {
    ScratchFolder scratch("tvxmatchclient");
    const std::string copy = "cp -r " + std::string(VORN_GAME_DIR) + "/tvx " + scratch.path() + "/tvx";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    // A runtime folder of its own: the debug console's pipe and the
    // background server's lock have one name each.
    const std::string runtime = scratch.file("runtime");
    ASSERT_EQ(std::system(("mkdir -m 700 " + runtime).c_str()), 0);
    const std::string command = "XDG_RUNTIME_DIR=" + runtime + " PLAY_ALONE_FRAMES=2 bash " +
                                std::string(VORN_SOURCE_DIR) + "/tools/play-alone.sh " + VORN_BIN_DIR + " " +
                                scratch.path() + " >/dev/null";
    // Both exit codes: the client's, and its server's, which the client logs.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(scratch.file("client.log"));
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(log.find("Varnholt (ver "), std::string::npos) << "the debug console shows the log";
    EXPECT_NE(log.find("Launching process server"), std::string::npos) << "Start played the level alone";
    EXPECT_NE(log.find("The background server process ended with exit code 0"), std::string::npos);
    EXPECT_NE(log.find("addbot: Ash joins once a level is in"), std::string::npos) << "its settings add bots";

    const SavedFrame menu(scratch.file("tvx/vorn20.bmp"));
    ASSERT_TRUE(menu.whole()) << "the main menu's frame was saved";
    ASSERT_EQ(menu.width, 640);
    ASSERT_EQ(menu.height, 480);
    // The menu's lower entries, each a label of letters below the console.
    struct Label {
        const char* text;
        int x, top;
    };
    for (const Label& l : {Label{"Video", 256, 244}, Label{"Audio", 256, 340}, Label{"Exit", 256, 404}}) {
        const int n = lit(menu, l.x, l.top, l.x + 128, l.top + 24);
        EXPECT_GT(n, 40) << l.text << " has its strokes";
        EXPECT_LT(n, 128 * 24 / 2) << l.text << " is letters, not a block";
    }
    EXPECT_EQ(lit(menu, 420, 250, 630, 470), 0) << "nothing beside the menu";
    // The console over the top half: its dark blue backing and the line
    // typed into it.
    const uint8_t* back = menu.at(600, 60);
    EXPECT_GT(back[0], back[2] + 16) << "blue backing";
    EXPECT_GT(lit(menu, 16, 208, 120, 224), 10) << "the typed line";
    EXPECT_EQ(lit(menu, 128, 402, 192, 418), 0) << "no health display over the menu";

    // In the level the menus are gone and the displays show: the health's
    // and the armour's numbers in letters.
    const SavedFrame level(scratch.file("tvx/last.bmp"));
    ASSERT_TRUE(level.whole()) << "the level's last frame was saved";
    EXPECT_EQ(lit(level, 256, 404, 384, 428), 0) << "the main menu closed";
    // Just after the spawn the health display reads "100": three letters,
    // the last two alike, nothing after them.
    const SavedFrame spawned(scratch.file("tvx/vorn21.bmp"));
    ASSERT_TRUE(spawned.whole()) << "the level's first frame was saved";
    const auto health = spawned.cells(130, 402, 4);
    const std::vector<bool> blank(8 * 16, false);
    EXPECT_NE(health[0], blank) << "health's first letter";
    EXPECT_NE(health[1], blank) << "health's second letter";
    EXPECT_NE(health[0], health[1]) << "1 then 0";
    EXPECT_EQ(health[1], health[2]) << "0 then 0";
    EXPECT_EQ(health[3], blank) << "nothing after 100";
    for (const Label& l : {Label{"health", 128, 402}, Label{"armour", 128, 432}}) {
        const int n = lit(level, l.x, l.top, l.x + 64, l.top + 16);
        EXPECT_GT(n, 8) << l.text << " shows";
        EXPECT_LT(n, 64 * 16 / 2) << l.text << " is letters, not a block";
    }
}
