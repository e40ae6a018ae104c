// The recorded match in its short form: a dedicated server plays the game's
// level headless for 300 frames with 4 bots under a journal, saves the match
// at its end, the journal is played back, and the state lines of the two
// runs agree frame by frame and their saved games byte for byte; the bots,
// asked for once the level is in, grow the world.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace {

struct StateLine {
    unsigned frame = 0, objects = 0;
    std::string digest;
};

std::vector<StateLine> stateLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<StateLine> lines;
    std::string text, word;
    while (std::getline(in, text)) {
        std::istringstream words(text);
        StateLine line;
        if (words >> word >> line.frame >> line.objects >> line.digest && word == "state") lines.push_back(line);
    }
    return lines;
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(MatchReplay, APlaybackOfARecordedBotMatchHasTheSameStateEveryFrameAndSavesTheSameGame) {
    ScratchFolder scratch("tvxmatch");
    constexpr unsigned kFrames = 300;
    const std::string command = "bash " + std::string(VORN_SOURCE_DIR) + "/tools/match.sh " + VORN_BIN_DIR + " " +
                                VORN_GAME_DIR + "/tvx " + scratch.path() + " 4 " + std::to_string(kFrames);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<StateLine> recorded = stateLines(scratch.file("record.txt"));
    const std::vector<StateLine> replayed = stateLines(scratch.file("playback.txt"));
    ASSERT_GE(recorded.size(), kFrames);
    ASSERT_EQ(replayed.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i) {
        ASSERT_EQ(recorded[i].frame, recorded[0].frame + i) << "a line every frame";
        ASSERT_EQ(replayed[i].frame, recorded[i].frame);
        ASSERT_EQ(replayed[i].objects, recorded[i].objects) << "frame " << recorded[i].frame;
        ASSERT_EQ(replayed[i].digest, recorded[i].digest) << "frame " << recorded[i].frame;
    }
    // The bots come once the level has been in for a while: the world
    // grows by their players, controllers and models.
    size_t level = 0;
    while (level < recorded.size() && recorded[level].objects == 0) ++level;
    ASSERT_LT(level, recorded.size()) << "the level is in the world";
    EXPECT_GE(recorded.back().objects, recorded[level].objects + 4 * 3) << "four bots joined";
    // The match saved at its end, the same bytes in both runs.
    const std::string saved = bytesOf(scratch.file("record.sgs"));
    EXPECT_GT(saved.size(), 1000u) << "the recording saved the match";
    EXPECT_TRUE(saved == bytesOf(scratch.file("playback.sgs"))) << "the playback saved the same game";
}
