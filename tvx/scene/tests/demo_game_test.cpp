// The demo game played by the launcher (the test module
// tests/modules/tvx/demogame.cpp) on the game folder that
// tools/demo-tvx/make-folder.sh builds: a dedicated server runs the demo
// level with its walker, which a plate's trigger on its way lets open the
// door; a client in a window shows its menu page, joins, shows the level
// with the walker, the open door and the light of the fountain's sparks
// under its game screen (the console's strip and the health and armour
// display) and saves the last frame; both end with exit code 0, over the
// local transport and over UDP, and after one long client frame, which
// ages every spark in flight through the floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tvx/scene/tests/demo_folders.h"

namespace {

// A saved 24-bit frame, pixels from the top left.
struct Frame {
    explicit Frame(const std::string& path) {
        const std::string b = readText(path);
        if (b.size() < 54) return;
        auto u32 = [&](size_t at) {
            return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
                   uint32_t(uint8_t(b[at + 3])) << 24;
        };
        const size_t offset = u32(10);
        width = int(u32(18));
        height = int(u32(22));
        row = (size_t(width) * 3 + 3) / 4 * 4;
        if (width <= 0 || height <= 0 || b.size() < offset + row * size_t(height)) {
            width = height = 0;
            return;
        }
        bytes.assign(b.begin() + long(offset), b.end());
    }
    std::vector<int> rgb(int x, int y) const {
        const size_t at = size_t(height - 1 - y) * row + size_t(x) * 3;
        return {uint8_t(bytes[at + 2]), uint8_t(bytes[at + 1]), uint8_t(bytes[at])};
    }
    int width = 0, height = 0;
    size_t row = 0;
    std::string bytes;
};

bool near(const std::vector<int>& got, const std::vector<int>& want) {
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > 8) return false;
    return true;
}

std::string text(const std::vector<int>& p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

}  // namespace

struct Transport {
    const char* name;
    const char* tp;
    const char* server;  // the client's address of its server
    int stall;           // milliseconds of the client's one long frame
};

class DemoGame : public ::testing::TestWithParam<Transport> {};

INSTANTIATE_TEST_SUITE_P(
    Transports, DemoGame,
    ::testing::Values(Transport{"local", "local", "vorn2demo://x@local::localhost", 0},
                      Transport{"udp", "udp", "vorn2demo://x@udp::127.0.0.1", 0},
                      // Both transports, the default: the limit reaches each.
                      Transport{"local_beside_udp", "local,udp", "vorn2demo://x@local::localhost", 0},
                      Transport{"local_after_a_long_frame", "local", "vorn2demo://x@local::localhost", 1200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(DemoGame, AServerRunsTheLevelAndAClientShowsTheMenuThenTheLevelWithItsWalker) {
    if (!hasDisplay()) GTEST_SKIP() << "no display";
    DemoFolders f("demo_game");
    ASSERT_TRUE(f.build("play"));
    const std::string port = launcherPort();
    const std::string tp = std::string(" --tp ") + GetParam().tp;
    const std::string stall = GetParam().stall ? " --stall " + std::to_string(GetParam().stall) : std::string();
    plat::Process server, client;
    ASSERT_TRUE(f.start("play", "--game demogame --server --tick 0.02 --frames 45 --trace server.txt --dlog server.log" +
                                    tp + " --port " + port,
                        server));
    EXPECT_TRUE(f.waitFor("play", "server.txt", "listening")) << f.file("play", "server.txt");
    ASSERT_TRUE(f.start("play", "--game demogame --windowed --tick 0.02 --menu 10 --frames 40 --save last.bmp "
                                "--menusave menu.bmp --trace client.txt --dlog client.log" + tp + stall + " --connect " +
                                    GetParam().server + " --port " + port,
                        client));
    EXPECT_EQ(plat::waitProcess(client), 0) << f.file("play", "client.log");
    EXPECT_EQ(plat::waitProcess(server), 0) << f.file("play", "server.log");

    // Both end clean: no count released twice, every object destroyed by
    // its owner before the world goes.
    for (const char* log : {"server.log", "client.log"})
        for (const char* line : {"would go below zero", "object not destroyed"})
            EXPECT_FALSE(contains(f.file("play", log), line)) << log << ": " << line << "\n" << f.file("play", log);
    const std::string served = f.file("play", "server.txt"), shown = f.file("play", "client.txt");
    EXPECT_TRUE(contains(served, "level with collision and navigation\n")) << served;
    EXPECT_TRUE(contains(served, "fountain\n")) << served;
    // Walking straight at the west wall, the walker stops with its 30 half
    // width against it; its route then leads round the pillar (x 900..1100,
    // y 400..600) on the south side, and the walker's controller takes it
    // past the pillar.
    EXPECT_TRUE(contains(served, "walker stopped at 30,500\n")) << served;
    EXPECT_TRUE(contains(served, "route 30,500 870,362 1770,362 1799,470\n")) << served;
    EXPECT_TRUE(contains(served, "walker at point 0 30,500\n")) << served;
    // On its way it crossed the plate, whose trigger slid the door open on
    // the server, and the client received the door's movement.
    for (const char* line : {"server door opening with slide\n", "server door open at 260\n"})
        EXPECT_TRUE(contains(served, line)) << line << served;
    for (const char* line : {"client door opening with slide\n", "client door open at 260\n"})
        EXPECT_TRUE(contains(shown, line)) << line << shown;
    EXPECT_TRUE(contains(served, "client joined\n")) << served;
    EXPECT_TRUE(contains(served, "client left\n")) << served;
    for (const char* line : {"menu page\n", "hum playing\n", "menu saved\n", "level read\n", "camera active\n",
                             "game screen with its console and its display\n", "fountain launching\n",
                             "walker arrived with its mesh\n",
                             "frame saved\n", "ended\n"})
        EXPECT_TRUE(contains(shown, line)) << line << shown;
    if (GetParam().stall) {
        EXPECT_TRUE(contains(shown, "stalling ")) << shown;
    }
    // The client saw it on its way to the route's first turn.
    int x = 0, y = 0;
    const size_t seen = shown.find("walker seen at ");
    ASSERT_NE(seen, std::string::npos) << shown;
    ASSERT_EQ(std::sscanf(shown.c_str() + seen, "walker seen at %d,%d", &x, &y), 2) << shown;
    EXPECT_GE(x, 205);
    EXPECT_LE(x, 500) << shown;
    EXPECT_LE(y, 500);
    EXPECT_GE(y, 350) << shown << served;

    // The menu page: its three bars on the panel, the clear colour around.
    Frame menu(f.path("play", "menu.bmp"));
    ASSERT_EQ(menu.width, 640);
    struct Spot {
        int x, y;
        std::vector<int> colour;
    };
    for (const Spot& s : {Spot{20, 20, {0, 0, 0}}, Spot{320, 140, {230, 200, 60}}, Spot{320, 240, {255, 255, 255}},
                          Spot{320, 320, {60, 200, 90}}})
        EXPECT_PRED2(near, menu.rgb(s.x, s.y), s.colour) << s.x << "," << s.y << " " << text(menu.rgb(s.x, s.y));

    // The level: the floor lit below, nothing above the walls, and the
    // walker's orange where it walks (no other surface of the level is).
    Frame level(f.path("play", "last.bmp"));
    ASSERT_EQ(level.width, 640);
    const std::vector<int> floor = level.rgb(320, 460);
    EXPECT_GT(floor[0] + floor[1] + floor[2], 120) << text(floor);
    // The game screen over it: the console's strip of newest lines at the
    // top, as many as the client says it showed (the older ones fade by
    // the game's clock), the line it wrote as it took this frame at the
    // strip's foot, in the letters of its 8-pixel font: each line's band
    // holds glyph pixels, the band below the newest none, and nothing past
    // the lines above the walls; the health (100) and armour (50) bars,
    // 0.94 units a point, the armour's ending half way along the health's.
    int lines = 0;
    const size_t strip = shown.find("console strip of ");
    ASSERT_NE(strip, std::string::npos) << shown;
    ASSERT_EQ(std::sscanf(shown.c_str() + strip, "console strip of %d lines", &lines), 1) << shown;
    ASSERT_GE(lines, 1);
    ASSERT_LE(lines, 4);
    auto glyphPixels = [&](int top) {
        int bright = 0;
        for (int y = top; y < top + 8; ++y)
            for (int x = 0; x < 160; ++x) {
                const std::vector<int> p = level.rgb(x, y);
                bright += p[0] > 160 && p[1] > 160 && p[2] > 160;
            }
        return bright;
    };
    for (int line = 0; line < lines; ++line) EXPECT_GT(glyphPixels(8 * line), 20) << "line " << line;
    EXPECT_EQ(glyphPixels(8 * lines), 0) << "below the newest line";
    for (const Spot& s : {Spot{600, 10, {0, 0, 0}}, Spot{60, 410, {220, 40, 40}}, Spot{90, 410, {220, 40, 40}},
                          Spot{40, 440, {230, 200, 40}}})
        EXPECT_PRED2(near, level.rgb(s.x, s.y), s.colour) << s.x << "," << s.y << " " << text(level.rgb(s.x, s.y));
    EXPECT_FALSE(near(level.rgb(90, 440), {230, 200, 40})) << text(level.rgb(90, 440));
    int orange = 0;
    for (int y = 0; y < level.height; ++y)
        for (int x = 0; x < level.width; ++x) {
            const std::vector<int> p = level.rgb(x, y);
            if (p[0] > p[1] + 40 && p[1] > p[2] + 40) ++orange;
        }
    EXPECT_GT(orange, 16);

    // The open door, blue, stands east of the green sign it covered shut
    // (east is to the left in this view), and the sign shows whole.
    int blue = 0, green = 0, blueRight = -1, greenLeft = level.width;
    for (int y = 0; y < level.height; ++y)
        for (int x = 0; x < level.width; ++x) {
            const std::vector<int> p = level.rgb(x, y);
            if (p[2] > p[0] + 60 && p[2] > p[1] + 60) ++blue, blueRight = std::max(blueRight, x);
            if (p[1] > p[0] + 60 && p[1] > p[2] + 60) ++green, greenLeft = std::min(greenLeft, x);
        }
    EXPECT_GT(blue, 1200);
    EXPECT_GT(green, 1200);
    EXPECT_LT(blueRight, greenLeft);

    // The fountain's sparks light the floor before the pillar blue, where
    // the hall's lamps alone leave it brown; after a long frame, once new
    // sparks fly.
    int sparkLit = 0;
    for (int y = 230; y < 400; ++y)
        for (int x = 0; x < 350; ++x) {
            const std::vector<int> p = level.rgb(x, y);
            if (p[2] > p[0] + 50 && p[2] > p[1] + 20) ++sparkLit;
        }
    EXPECT_GT(sparkLit, 800) << shown;

}
