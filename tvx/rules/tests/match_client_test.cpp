// The game's client as the main job runs it, under the debug console, on a
// virtual X server of its own and played through that server's keyboard
// (tools/client-keys.sh): the intro gives way to the main menu under the
// console, the frame it saves shows both in letters, the debug console
// shows the client's log, and the client ends with exit code 0.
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

TEST(MatchClient, TheMainMenuShowsUnderTheConsoleAndTheClientEndsWithZero) {
    ScratchFolder scratch("tvxmatchclient");
    const std::string copy = "cp -r " + std::string(VORN_GAME_DIR) + "/tvx " + scratch.path() + "/tvx";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    // A runtime folder of its own: the debug console's pipe has one name.
    const std::string runtime = scratch.file("runtime");
    ASSERT_EQ(std::system(("mkdir -m 700 " + runtime).c_str()), 0);
    const std::string command = "XDG_RUNTIME_DIR=" + runtime + " bash " + std::string(VORN_SOURCE_DIR) +
                                "/tools/client-keys.sh " + VORN_BIN_DIR + " " + scratch.path() + " frame >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(scratch.file("client.log"));
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(log.find("Varnholt (ver "), std::string::npos) << "the debug console shows the log";
    const Frame frame(scratch.file("tvx/vorn20.bmp"));
    ASSERT_TRUE(frame.whole()) << "the frame was saved";
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);
    // The menu's lower entries, each a label of letters below the console.
    struct Label {
        const char* text;
        int top;
    };
    for (const Label& l : {Label{"Video", 244}, Label{"Audio", 340}, Label{"Exit", 404}}) {
        const int n = frame.lit(256, l.top, 384, l.top + 24);
        EXPECT_GT(n, 40) << l.text << " has its strokes";
        EXPECT_LT(n, 128 * 24 / 2) << l.text << " is letters, not a block";
    }
    EXPECT_EQ(frame.lit(420, 250, 630, 470), 0) << "nothing beside the menu";
    // The console over the top half: its dark blue backing and the line
    // typed into it.
    const uint8_t* back = frame.at(600, 60);
    EXPECT_GT(back[0], back[2] + 16) << "blue backing";
    EXPECT_GT(frame.lit(16, 208, 120, 224), 10) << "the typed line";
}
