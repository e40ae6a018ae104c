// The lines of the sound system's debug displays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sound/sound_display.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_system.h"
#include "engine/sound/tests/sound_test_support.h"
#include "platform/device_forms.h"

using soundtest::GameFolder;

namespace {

// Alpha has to be 255 as well, so a line in the right colour that is not fully opaque fails too.
bool colored(const SoundDisplayLine& l, uint8_t r, uint8_t g, uint8_t b) {
    return l.color[0] == r && l.color[1] == g && l.color[2] == b && l.color[3] == 255;
}

TEST(SoundDisplays, ChannelsAndInstanceCounts) {
    plat::selectDeviceForm(plat::DeviceForm::null);
    GameFolder folder;
    const std::string longName(300, 'n');
    std::string table = "@Sound \"" + longName + "\" { filename = \"a.wav\" max_channels = 1 }\n";
    // With the long-named sound this makes 31 table entries, enough to overflow one column of the
    // instance counts.
    for (int i = 0; i < 30; ++i) table += "@Sound \"s" + std::to_string(i) + "\" { filename = \"a.wav\" }\n";
    folder.write("sounds.god", table);
    folder.write("sounds/a.wav", soundtest::wave8(std::vector<int>(1000, 10)));
    qx_SoundSystem* system = soundtest::startedClient();
    system->active = true;

    qx_SoundInstance* playing = system->newInstance(system->sounds()[0]);
    playing->setVolume(0.5f);
    system->play(playing);
    // The long name comes first in the table, so index 3 is "s2".
    qx_SoundInstance* stopped = system->newInstance(system->sounds()[3]);
    system->play(stopped);
    stopped->playing = false;  // on its channel, no longer marked playing

    std::vector<SoundDisplayLine> lines = channelDisplayLines(*system);
    ASSERT_EQ(lines.size(), 16u);
    // All 300 letters have to come through uncut, and the volume of 0.5 prints as 50.
    EXPECT_EQ(lines[0].text, "0 + " + longName + " Vol 50 Rat 22050 Pri 500 MCh 1");
    EXPECT_TRUE(colored(lines[0], 255, 100, 100));  // at its limit of one channel
    // The sign follows the playing flag: an instance still holding its channel shows a minus once
    // the flag is cleared.
    EXPECT_EQ(lines[1].text, "1 - s2");
    EXPECT_TRUE(colored(lines[1], 100, 100, 255));
    EXPECT_EQ(lines[2].text, "3 -");
    EXPECT_TRUE(colored(lines[2], 255, 255, 255));
    EXPECT_EQ(lines[15].y, -48 + 12 * 15);
    EXPECT_EQ(lines[15].x, -250);

    std::vector<SoundDisplayLine> counts = instanceCountLines(*system, 0);
    // One heading, 31 sounds and one total: a minimum of 0 lists sounds without instances as well.
    ASSERT_EQ(counts.size(), 1u + 31u + 1u);
    EXPECT_EQ(counts[0].text, "INSTANCE COUNTS");
    EXPECT_EQ(counts[1].text, longName + "-1");
    EXPECT_TRUE(colored(counts[1], 255, 255, 255));
    EXPECT_TRUE(colored(counts[2], 225, 225, 225));
    EXPECT_EQ(counts[1].depth, 320);
    // A column holds 24 rows, 7 apart, so its last row sits at -225 + 161 = -64.
    EXPECT_EQ(counts[24].y, -225 + 7 * 23);
    EXPECT_EQ(counts[25].x, -315 + 210);  // the 25th starts the next column
    EXPECT_EQ(counts[25].y, -225);
    EXPECT_EQ(counts.back().text, "Total 2");
    std::vector<SoundDisplayLine> some = instanceCountLines(*system, 1);
    // A minimum of 1 leaves the two sounds that have an instance, between the heading and the
    // total.
    ASSERT_EQ(some.size(), 4u);
    EXPECT_EQ(some.back().text, "Total 2");  // counts every sound

    playing->deref();
    stopped->deref();
    system->deref();
    plat::selectDeviceForm(plat::DeviceForm::automatic);
}

}  // namespace
