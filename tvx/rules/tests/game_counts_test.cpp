// The object-count histograms: a bar of dashes per type name against the
// highest count seen, cut and shown in red past fifty, and the rows of
// types whose objects have gone.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tvx/rules/tvx_game.h"

namespace {

const tvx_CountDraw* findAt(const std::vector<tvx_CountDraw>& draws, int32_t x, int32_t y) {
    for (const tvx_CountDraw& d : draws)
        if (d.x == x && d.y == y) return &d;
    return nullptr;
}

}  // namespace

TEST(ObjectCounts, ACountOfSixtyDrawsFiftyOneDashesAndTheNumberInRed) {
    std::map<std::string, int32_t> peaks{{"spark", 3}};
    const auto draws = tvx_Game::countHistogram("T", {{"spark", 60}}, peaks, 16);
    ASSERT_EQ(draws.front().text, "T");
    EXPECT_EQ(draws.front().y, -235);
    const tvx_CountDraw* bar = findAt(draws, -148, -226);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text, std::string(51, '-'));
    EXPECT_EQ(bar->colour[0], 255);
    EXPECT_EQ(bar->colour[1], 0);
    const tvx_CountDraw* count = findAt(draws, 262, -226);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text, "60");
    // The peak rises to the count and is past fifty: its number in yellow.
    EXPECT_EQ(peaks["spark"], 60);
    const tvx_CountDraw* peak = findAt(draws, 292, -226);
    ASSERT_NE(peak, nullptr);
    EXPECT_EQ(peak->text, "60");
}

TEST(ObjectCounts, AGoneTypeKeepsItsRowAndMarkAndANewOneShowsFromTheNextDrawing) {
    std::map<std::string, int32_t> peaks{{"dust", 4}};
    const auto draws = tvx_Game::countHistogram("T", {{"ember", 2}}, peaks, 16);
    const tvx_CountDraw* bar = findAt(draws, -148, -226);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text, "");
    // The marks stand at the peak's place along the bar.
    const tvx_CountDraw* mark = findAt(draws, 4 * 16 / 2 - 148, -226);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->text, "O");
    EXPECT_EQ(findAt(draws, -300, -217), nullptr);
    EXPECT_EQ(peaks["ember"], 2);
    const auto next = tvx_Game::countHistogram("T", {{"ember", 2}}, peaks, 16);
    const tvx_CountDraw* row = findAt(next, -300, -217);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text, "ember");
    EXPECT_EQ(findAt(next, -148, -217)->text, "--");
}
