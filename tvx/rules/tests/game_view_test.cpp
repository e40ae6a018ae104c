// The white flash and the exhaustion fade drawn over a client's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tvx/rules/tvx_game.h"

namespace {

TEST(GameOverlays, TheFlashFadesWithTheSquareRootOfTheBlindTimeLeft) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const struct {
        float seconds;
        int alpha;
    } cases[] = {
        {14.0f, 255}, {7.01f, 255}, {7.0f, 255}, {1.75f, 127}, {0.07f, 25}, {0.0f, -1}, {-3.0f, -1},
        {inf, -1},    {-inf, -1},   {nan, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(tvx_Game::flashAlpha(c.seconds), c.alpha) << c.seconds;
}

TEST(GameOverlays, TheFadeDeepensAsStaminaFallsTowardsTheTypesLowest) {
    const float nan = std::nanf("");
    const struct {
        float stamina;
        int32_t lowest;
        int alpha;
    } cases[] = {
        {0.0f, -50, -1},   {-49.0f, -50, 255}, {-100.0f, -50, 255}, {-12.25f, -50, 127},
        {-1.0f, -1, -1},   {-1.0f, 0, -1},     {nan, -50, -1},      {-std::numeric_limits<float>::infinity(), -50, -1},
        {-0.5f, -2, 180},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tvx_Game::exhaustionAlpha(c.stamina, c.lowest), c.alpha) << c.stamina << " " << c.lowest;
}

}  // namespace
