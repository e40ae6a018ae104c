#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tvx/framework/tests/log_file.h"
#include "tvx/scene/damage_types.h"
#include "vorn2/runtime.h"

namespace {

using Names = std::vector<std::string>;

DamageTypes withNames(int count) {
    DamageTypes types;
    for (int i = 0; i < count; ++i) types.add(("type" + std::to_string(i)).c_str());
    return types;
}

TEST(DamageTypes, MasksOfNameLists) {
    struct Case {
        const char* names;
        uint32_t mask;
        Names after;
    } cases[] = {
        {"", 0xFFFFFFFFu, {}},
        {"|", 0xFFFFFFFFu, {}},
        {"|||", 0xFFFFFFFFu, {}},
        {"A|B", 3, {"A", "B"}},
        {"|B||A|", 3, {"B", "A"}},
        {"A|A", 1, {"A"}},
        {"fire|Fire", 3, {"fire", "Fire"}},
    };
    for (const Case& c : cases) {
        DamageTypes types;
        EXPECT_EQ(types.mask(c.names), c.mask) << c.names;
        EXPECT_EQ(types.entries(), c.after) << c.names;
    }
    DamageTypes types;
    EXPECT_EQ(types.mask(nullptr), 0xFFFFFFFFu);
    EXPECT_TRUE(types.entries().empty());
}

TEST(DamageTypes, BitsFollowFirstMention) {
    DamageTypes types;
    EXPECT_EQ(types.bit("blunt"), 1u);
    EXPECT_EQ(types.mask("fire|blunt"), 3u);
    EXPECT_EQ(types.bit("fire"), 2u);
    EXPECT_EQ(types.add("acid"), 4u);
    EXPECT_EQ(types.mask("acid|cold"), 12u);
    EXPECT_EQ(types.entries(), (Names{"blunt", "fire", "acid", "cold"}));
}

TEST(DamageTypes, NamesOfAMask) {
    DamageTypes types;
    types.mask("A|B");
    struct Case {
        uint32_t mask;
        const char* before;
        const char* after;
    } cases[] = {
        {3, "", "A|B"}, {0, "", "none"}, {1, "X", "X|A"}, {2, "", "B"}, {0xFFFFFFFCu, "", "none"}, {0, "X", "X"},
    };
    for (const Case& c : cases) {
        std::string text = c.before;
        types.names(c.mask, text);
        EXPECT_EQ(text, c.after) << c.mask << " after " << c.before;
    }
}

TEST(DamageTypes, HasMeansTheMasksMeet) {
    DamageTypes types;
    types.mask("A|B");
    struct Case {
        const char* names;
        uint32_t mask;
        bool has;
    } cases[] = {{"", 0, false}, {"", 1, true}, {"A", 2, false}, {"A|B", 2, true}, {"C", 4, true}, {"B", 0, false}};
    for (const Case& c : cases) EXPECT_EQ(types.has(c.names, c.mask), c.has) << c.names << " & " << c.mask;
}

TEST(DamageTypes, TheThirtySecondNameTakesBitThirtyOne) {
    DamageTypes types = withNames(31);
    EXPECT_EQ(types.bit("last"), 0x80000000u);
    EXPECT_EQ(types.bit("last"), 0x80000000u);
    EXPECT_EQ(types.mask("last|type0"), 0x80000001u);
    std::string text;
    types.names(0x80000000u, text);
    EXPECT_EQ(text, "last");
}

TEST(DamageTypes, NoBitBeyondThirtyTwo) {
    LogFile log("damage_types");
    DamageTypes types = withNames(32);
    EXPECT_EQ(types.add("extra"), 0u);
    EXPECT_EQ(types.mask("extra"), 0xFFFFFFFFu);
    EXPECT_EQ(types.mask("extra|type1"), 2u);
    EXPECT_FALSE(types.has("extra", 0));
    EXPECT_EQ(types.entries().size(), 32u);
    EXPECT_EQ(types.bit("type31"), 0x80000000u);
    EXPECT_EQ(log.count("Max number of damage types already reached"), 4);
}

}  // namespace
