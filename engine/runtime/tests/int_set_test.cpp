#include <gtest/gtest.h>

#include "engine/runtime/int_set.h"

namespace {

TEST(SortedIntSet, InsertsInOrder) {
    SortedIntSet set;
    EXPECT_EQ(set.insert(5), 0);
    EXPECT_EQ(set.insert(1), 0);
    EXPECT_EQ(set.insert(3), 1);
    EXPECT_EQ(set.insert(3), 1);
    ASSERT_EQ(set.count(), 3);
    EXPECT_EQ(set[0], 1);
    EXPECT_EQ(set[1], 3);
    EXPECT_EQ(set[2], 5);
    EXPECT_EQ(set.capacity(), 16);
    for (int32_t v = 100; set.count() < 16; ++v) set.insert(-v);
    EXPECT_EQ(set.capacity(), 16);
    set.insert(1000);
    EXPECT_EQ(set.capacity(), 32);
    for (int32_t i = 1; i < set.count(); ++i) EXPECT_LT(set[i - 1], set[i]);
}

}  // namespace
