/*
 * Pins the printable names of statuses and the packing of an error code into a status word.
 */
#include <gtest/gtest.h>

#include "engine/wire/wire_observer_status.h"

namespace {

TEST(ObserverStatus, NamesAndErrors) {
    EXPECT_STREQ(wire_status::name(wire_status::UNCONNECTED), "UNCONNECTED");
    EXPECT_STREQ(wire_status::name(wire_status::CHALLENGE_WAIT), "[Unknown status]");
    EXPECT_STREQ(wire_status::name(wire_status::INVALID), "INVALID");
    EXPECT_STREQ(wire_status::name(wire_status::ABORTED), "[Unknown status]");
    // 10053 is 0x2745, the low half of the result; `errorCode` takes that half back out.
    EXPECT_EQ(wire_status::withError(wire_status::CANNED, 10053) , 0xC0002745u);
    EXPECT_EQ(wire_status::errorCode(0xA0002748u), 10056);
    EXPECT_EQ(wire_status::errorCode(wire_status::OK), 0);
}

}  // namespace
