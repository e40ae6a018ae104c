#include <gtest/gtest.h>

#include <vector>

#include "engine/wire/wire_load_order.h"

namespace {

using Names = std::vector<std::vector<int32_t>>;

}  // namespace

TEST(LoadOrder, ObjectsComeAfterWhatTheyNameAndCyclesKeepSaveOrder) {
    struct Case {
        const char* what;
        Names names;
        std::vector<int32_t> order;
    };
    const std::vector<Case> cases = {
        {"nothing named", {{}, {}, {}}, {0, 1, 2}},
        {"only earlier ones named", {{}, {0}, {0, 1}}, {0, 1, 2}},
        {"a later one named", {{2}, {}, {}}, {2, 0, 1}},
        {"a chain forward", {{1}, {2}, {3}, {}}, {3, 2, 1, 0}},
        {"outside the table, repeats, itself", {{-1, 7, 0}, {0, 0}}, {0, 1}},
        {"two naming each other", {{1}, {0}}, {0, 1}},
        {"a cycle saved out of order", {{2}, {0}, {1}}, {0, 1, 2}},
        {"a cycle naming a later one", {{1, 3}, {0}, {}, {}}, {3, 0, 1, 2}},
        {"a chain into a cycle", {{2}, {}, {3}, {4}, {2}}, {2, 3, 4, 0, 1}},
        {"two cycles, the first naming the second", {{1}, {0, 2}, {3}, {2}}, {2, 3, 0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(wire_loadOrder(c.names), c.order) << c.what;
}

// A saved game may hold a very long chain; the order is found without
// recursing once per object.
TEST(LoadOrder, LongChainsAndCycles) {
    const int32_t n = 200000;
    Names chain(static_cast<size_t>(n));
    for (int32_t i = 0; i + 1 < n; ++i) chain[size_t(i)] = {i + 1};
    const std::vector<int32_t> order = wire_loadOrder(chain);
    ASSERT_EQ(order.size(), size_t(n));
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(order[size_t(i)], n - 1 - i);
    chain.back() = {0};
    const std::vector<int32_t> cycle = wire_loadOrder(chain);
    ASSERT_EQ(cycle.size(), size_t(n));
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(cycle[size_t(i)], i);
}
