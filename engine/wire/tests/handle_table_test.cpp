#include <gtest/gtest.h>

#include "engine/wire/handle_table.h"

namespace {

TEST(HandleTable, StaleHandlesResolveToNull) {
    vorn_HandleTable table;
    int a = 0, b = 0;
    vorn_Handle ha = table.add(&a, vorn_HandleKind::Other);
    EXPECT_NE(ha, 0u);
    EXPECT_EQ(table.resolve(ha, vorn_HandleKind::Other), &a);
    EXPECT_EQ(table.resolve(ha, vorn_HandleKind::WireObject), nullptr);
    EXPECT_EQ(table.resolve(0, vorn_HandleKind::Other), nullptr);
    table.remove(ha);
    EXPECT_EQ(table.resolve(ha, vorn_HandleKind::Other), nullptr);
    vorn_Handle hb = table.add(&b, vorn_HandleKind::Other);
    EXPECT_NE(hb, ha);
    EXPECT_EQ(table.resolve(ha, vorn_HandleKind::Other), nullptr);
    EXPECT_EQ(table.resolve(hb, vorn_HandleKind::Other), &b);
    table.remove(ha);  // stale: no effect
    EXPECT_EQ(table.resolve(hb, vorn_HandleKind::Other), &b);
    EXPECT_EQ(table.live(), 1u);
    EXPECT_EQ(table.resolve(0xFFFFFFFFu, vorn_HandleKind::Other), nullptr);
}

}  // namespace
