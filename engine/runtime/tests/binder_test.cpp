#include <gtest/gtest.h>

#include "engine/runtime/binder.h"

namespace {

TEST(DllBinder, LoadsLooksUpAndUnloads) {
    u_DllBinder binder;
    EXPECT_EQ(binder.lookup("krell_alloc"), nullptr);
    EXPECT_FALSE(binder.open("no_such_library.dll"));
    EXPECT_EQ(binder.lookup("krell_alloc"), nullptr);
    // The allocator library beside the program, by its Windows name.
    ASSERT_TRUE(binder.open("libheapx.dll"));
    EXPECT_NE(binder.lookup("krell_alloc"), nullptr);
    EXPECT_EQ(binder.lookup("no_such_entry"), nullptr);
    // A failed second open leaves nothing loaded.
    EXPECT_FALSE(binder.open("no_such_library.dll"));
    EXPECT_EQ(binder.lookup("krell_alloc"), nullptr);
    ASSERT_TRUE(binder.open("libheapx.dll"));
    ASSERT_TRUE(binder.open("libm.so.6"));
    EXPECT_EQ(binder.lookup("krell_alloc"), nullptr);
    EXPECT_NE(binder.lookup("cos"), nullptr);
    binder.close();
    EXPECT_EQ(binder.lookup("cos"), nullptr);
}

}  // namespace
