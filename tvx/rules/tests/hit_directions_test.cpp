#include "tvx/rules/hit_directions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HitDirections, MasksFromText) {
    const struct {
        const char* text;
        int mask;
    } cases[] = {
        {"F|B", 33}, {"x|y", 255}, {"", 255}, {nullptr, 255}, {"n", 64}, {"f|l|r|u|d|b", 63},
        {"ff|l", 2}, {"|u|", 8},   {"D", 16},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDirectionMask(c.text), c.mask) << (c.text ? c.text : "null");
}

TEST(HitDirections, MasksAsText) {
    const struct {
        uint32_t mask;
        const char* text;
    } cases[] = {
        {0, "none"}, {255, "f|l|r|u|d|b|n"}, {0x120, "b"}, {33, "f|b"}, {128, "none"}, {64, "n"},
    };
    for (const auto& c : cases) {
        std::string text;
        directionMaskToString(c.mask, text);
        EXPECT_EQ(text, c.text) << c.mask;
    }
    std::string appended = "x=";
    directionMaskToString(4, appended);
    EXPECT_EQ(appended, "x=r");
}

TEST(HitDirections, ClassifiesAgainstTheAxes) {
    const vec3 forward{0, 1, 0}, right{1, 0, 0}, up{0, 0, 1};
    const struct {
        vec3 direction;
        int bit;
    } cases[] = {
        {vec3{0, 1, 0}, kHitFront},   {vec3{1, 0, 0}, kHitRight},   {vec3{0, 0, 1}, kHitUp},
        {vec3{0, -1, 0}, kHitBack},   {vec3{-1, 0, 0}, kHitLeft},   {vec3{0, 0, -1}, kHitDown},
        {vec3{0, 0, 0}, kHitFront},   {vec3{1, 1, 0}, kHitFront},   {vec3{1, 0, 1}, kHitRight},
        {vec3{0, -3, 0}, kHitBack},   {vec3{-1, -1, 0}, kHitBack},  {vec3{0.2f, -5, 0.1f}, kHitBack},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyHitDirection(c.direction, forward, right, up), c.bit)
            << c.direction.x << "," << c.direction.y << "," << c.direction.z;
}

TEST(HitDirections, BodyParts) {
    const struct {
        const char* name;
        int part;
    } cases[] = {
        {"body", 0}, {"HEAD", 1}, {"Left Leg", 2}, {"right leg", 3}, {"left arm", 4},
        {"Right Arm", 5}, {"leg", -1}, {"", -1}, {nullptr, -1}, {"left  leg", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(parseBodyPart(c.name), c.part) << (c.name ? c.name : "null");
}

}  // namespace
