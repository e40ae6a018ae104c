// The content tool's sounds, made from their descriptions: the WAV's format
// and length, tones at their pitch and level, fades, layers from their own
// starts, the game folder's sounds all made and named, and descriptions it
// cannot make refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tvx/framework/tests/content_tool.h"

namespace {

struct Wave {
    explicit Wave(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    uint32_t u32(size_t at) const {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
    }
    uint16_t u16(size_t at) const { return uint16_t(bytes[at] | bytes[at + 1] << 8); }
    bool whole() const {
        return bytes.size() >= 44 && std::string(bytes.begin(), bytes.begin() + 4) == "RIFF" &&
               std::string(bytes.begin() + 8, bytes.begin() + 16) == "WAVEfmt " && u16(20) == 1 && u16(22) == 1 &&
               u16(34) == 16 && std::string(bytes.begin() + 36, bytes.begin() + 40) == "data" &&
               u32(40) + 44 == bytes.size() && u32(4) + 8 == bytes.size();
    }
    uint32_t rate() const { return u32(24); }
    size_t count() const { return (bytes.size() - 44) / 2; }
    int sample(size_t i) const { return int16_t(u16(44 + 2 * i)); }
    // The largest magnitude over [from, to).
    int peak(size_t from, size_t to) const {
        int most = 0;
        for (size_t i = from; i < to && i < count(); ++i) most = std::max(most, std::abs(sample(i)));
        return most;
    }
    std::vector<uint8_t> bytes;
};

class SoundWave : public ::testing::Test {
protected:
    Wave make(const std::string& text) {
        std::ofstream(scratch.file("s.txt")) << text;
        std::remove(scratch.file("s.wav").c_str());
        status = runLevelbuild(scratch.file("s.txt"), scratch.file("s.wav"));
        return Wave(scratch.file("s.wav"));
    }
    ScratchFolder scratch{"sound"};
    int status = -1;
};

}  // namespace

TEST_F(SoundWave, ATonePlaysAtItsPitchAndLevelAndFades) {
    const Wave w = make("sound\nrate 22050\ntone 441 0.5 0.5\n");
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(w.whole());
    EXPECT_EQ(w.rate(), 22050u);
    EXPECT_EQ(w.count(), 11025u);
    EXPECT_NEAR(w.peak(0, w.count()), 0.5 * 32767, 40);
    int crossings = 0;
    for (size_t i = 1; i < w.count(); ++i) crossings += (w.sample(i - 1) < 0) != (w.sample(i) < 0);
    EXPECT_NEAR(crossings, 441, 2);  // two a cycle, for half a second

    const Wave fading = make("sound\nrate 22050\nnoise 1 0.8 decay 0.1 seed 5\n");
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(fading.whole());
    // e^(-t / 0.1): a tenth of a second in, about 37 % of the start.
    EXPECT_GT(fading.peak(0, 500), 0.7 * 0.8 * 32767);
    EXPECT_LT(fading.peak(2205, 2705), 0.4 * 0.8 * 32767);
    EXPECT_LT(fading.peak(11025, 11525), 0.01 * 0.8 * 32767);
}

TEST_F(SoundWave, LayersStartWhereTheySayAndTheLongestSetsTheLength) {
    const Wave w = make("sound\nrate 8000\ntone 400 0.25 0.3 # a first beep\ntone 400 0.25 0.3 at 0.5\n");
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(w.whole());
    EXPECT_EQ(w.count(), 6000u);
    EXPECT_GT(w.peak(0, 2000), 9000);
    EXPECT_EQ(w.peak(2000, 4000), 0);
    EXPECT_GT(w.peak(4000, 6000), 9000);
    // Two layers at once add, and clip at full scale rather than wrap.
    const Wave loud = make("sound\nrate 8000\nnoise 0.1 1\nnoise 0.1 1 seed 9\ntone 100 0.1 1\n");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(loud.peak(0, loud.count()), 32767);
}

TEST_F(SoundWave, DescriptionsItCannotMakeAreRefused) {
    const char* bad[] = {
        "sound\n",                                      // no layer
        "sound\ntone 440 1 0.5\n",                      // no rate first
        "sound\nrate 4000\ntone 440 1 0.5\n",           // rate too low
        "sound\nrate 22050\nrate 22050\ntone 440 1 0.5\n",
        "sound\nrate 22050\nbuzz 1 0.5\n",              // unknown key
        "sound\nrate 22050\ntone 440 1 1.5\n",          // level over full scale
        "sound\nrate 22050\ntone 0 1 0.5\n",            // no pitch
        "sound\nrate 22050\nnoise 11 0.5\n",            // longer than 10 s
        "sound\nrate 22050\nnoise 2 0.5 at 9\n",        // ends past 10 s
        "sound\nrate 22050\nnoise 1 0.5 sweep 200\n",   // a noise has no pitch to sweep
        "sound\nrate 22050\ntone 440 1 0.5 decay 0\n",  // a fade needs a time
    };
    for (const char* text : bad) {
        const Wave w = make(text);
        EXPECT_NE(status, 0) << text;
        EXPECT_TRUE(w.bytes.empty()) << text;
    }
}

// Every sound of the game folder's sounds.god is a WAV in its sounds
// folder, and every sound its other descriptions name is one of them.
TEST(GameFolderSounds, EverySoundNamedIsMade) {
    const std::string folder = std::string(VORN_GAME_DIR) + "/tvx";
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string sounds = read(folder + "/sounds.god");
    const std::regex block("@Sound \"([^\"]+)\" \\{ filename = \"([^\"]+)\"");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(sounds.begin(), sounds.end(), block); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1].str());
        const Wave w(folder + "/sounds/" + (*it)[2].str());
        EXPECT_TRUE(w.whole()) << (*it)[2];
        EXPECT_GT(w.count(), 0u) << (*it)[2];
    }
    EXPECT_GT(names.size(), 10u);
    const std::regex named("(?:_sound|\\bsound) = \"([^\"]+)\"");
    int uses = 0;
    for (const char* file : {"weapons.god", "playermods.god", "models/players/soldier.god"}) {
        const std::string text = read(folder + "/" + file);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), named); it != std::sregex_iterator(); ++it) {
            ++uses;
            EXPECT_TRUE(names.count((*it)[1].str())) << file << " names " << (*it)[1];
        }
    }
    EXPECT_GT(uses, 10);
}
