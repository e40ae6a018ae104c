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

#include "tests/support/scratch_folder.h"

namespace {

// A saved 24-bit frame, its pixels from the top left.
struct Frame {
    explicit Frame(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes.size() < 54) return;
        offset = bytes[10] | bytes[11] << 8 | bytes[12] << 16 | size_t(bytes[13]) << 24;
        width = bytes[18] | bytes[19] << 8;
        height = bytes[22] | bytes[23] << 8;
        row = (size_t(width) * 3 + 3) & ~size_t(3);
    }
    bool whole() const { return width > 0 && bytes.size() >= offset + row * size_t(height); }
    // Blue, green, red.
    const uint8_t* at(int x, int y) const { return &bytes[offset + size_t(height - 1 - y) * row + size_t(x) * 3]; }
    // Pixels of the rectangle brighter than a letter's stroke is.
    int lit(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += at(x, y)[0] > 180 && at(x, y)[1] > 180 && at(x, y)[2] > 180;
        return n;
    }
    std::vector<uint8_t> bytes;
    size_t offset = 0, row = 0;
    int width = 0, height = 0;
};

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

    const Frame menu(scratch.file("tvx/vorn20.bmp"));
    ASSERT_TRUE(menu.whole()) << "the main menu's frame was saved";
    ASSERT_EQ(menu.width, 640);
    ASSERT_EQ(menu.height, 480);
    // The menu's lower entries, each a label of letters below the console.
    struct Label {
        const char* text;
        int x, top;
    };
    for (const Label& l : {Label{"Video", 256, 244}, Label{"Audio", 256, 340}, Label{"Exit", 256, 404}}) {
        const int n = menu.lit(l.x, l.top, l.x + 128, l.top + 24);
        EXPECT_GT(n, 40) << l.text << " has its strokes";
        EXPECT_LT(n, 128 * 24 / 2) << l.text << " is letters, not a block";
    }
    EXPECT_EQ(menu.lit(420, 250, 630, 470), 0) << "nothing beside the menu";
    // The console over the top half: its dark blue backing and the line
    // typed into it.
    const uint8_t* back = menu.at(600, 60);
    EXPECT_GT(back[0], back[2] + 16) << "blue backing";
    EXPECT_GT(menu.lit(16, 208, 120, 224), 10) << "the typed line";
    EXPECT_EQ(menu.lit(128, 402, 192, 418), 0) << "no health display over the menu";

    // In the level the menus are gone and the displays show: the health's
    // and the armour's numbers in letters.
    const Frame level(scratch.file("tvx/last.bmp"));
    ASSERT_TRUE(level.whole()) << "the level's last frame was saved";
    EXPECT_EQ(level.lit(256, 404, 384, 428), 0) << "the main menu closed";
    for (const Label& l : {Label{"health", 128, 402}, Label{"armour", 128, 432}}) {
        const int n = level.lit(l.x, l.top, l.x + 64, l.top + 16);
        EXPECT_GT(n, 8) << l.text << " shows";
        EXPECT_LT(n, 64 * 16 / 2) << l.text << " is letters, not a block";
    }
}
