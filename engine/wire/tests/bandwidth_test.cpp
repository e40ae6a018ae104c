/*
 * Checks the send budget, the incoming rate monitor and the ping of wire_Bandwidth with fixed
 * frame times, so no real clock is involved. The packet size and rate are set through static
 * functions and outlast the object under test, while budgets, peer rates and ping samples belong
 * to one instance.
 */
#include <gtest/gtest.h>

#include "engine/wire/wire_bandwidth.h"

namespace {

TEST(Bandwidth, BudgetsRatesAndClamps) {
    wire_Bandwidth::setPacketSize(0);
    EXPECT_EQ(wire_Bandwidth::getPacketSize(), 1);
    wire_Bandwidth::setPacketSize(5000);
    EXPECT_EQ(wire_Bandwidth::getPacketSize(), 1024);
    wire_Bandwidth::setPacketRate(20000);
    EXPECT_EQ(wire_Bandwidth::getPacketRate(), 10000);
    wire_Bandwidth::setPacketSize(256);

    wire_Bandwidth b;
    EXPECT_EQ(b.sendRate(), 2500);
    b.beginFrame(0.1, true);
    // 2500 bytes per second for 0.1 seconds.
    EXPECT_DOUBLE_EQ(b.byteBudget(), 250);
    b.endFrameBudgets();
    EXPECT_DOUBLE_EQ(b.byteBudget(), 0);
    b.beginFrame(1.0, true);
    // A full second earns only a quarter second's worth, 2500 * 0.25.
    EXPECT_DOUBLE_EQ(b.byteBudget(), 625);
    EXPECT_EQ(b.packetLimit(), 256);
    b.spend(700);
    EXPECT_FALSE(b.budgetsLeft());
    b.endFrameBudgets(); // an overdraft is carried
    // 625 - 700 is -75; the expected value shows a further 40 charged.
    EXPECT_DOUBLE_EQ(b.byteBudget(), -115);

    EXPECT_TRUE(b.setPeerBandwidth(1000, 5000));
    EXPECT_EQ(b.sendRate(), 1000);
    // A peer announcing nothing or less cannot stall the budgets.
    b.setPeerBandwidth(0, -5);
    EXPECT_EQ(b.sendRate(), wire_Bandwidth::kMinPeerRate);
    EXPECT_GT(b.expectedIncomingRate(), 0);
}

TEST(Bandwidth, IncomingMonitorAndPing) {
    auto exceeds = [](int perSecond) {
        wire_Bandwidth b;
        b.enableIncomingMonitor(true);
        for (int frame = 0; frame < 20000; ++frame) {
            b.beginFrame(0.1, true);
            // At 3500 per second this reports 310 bytes a frame, at 2900 it reports 250.
            b.received(perSecond / 10 - 40);
            if (b.monitorIncoming(0.1)) return true;
        }
        return false;
    };
    EXPECT_TRUE(exceeds(3500));
    EXPECT_FALSE(exceeds(2900));

    wire_Bandwidth p;
    p.roundTrip(10);
    // The sample of 10 came before monitoring was enabled and does not count.
    EXPECT_EQ(p.ping(), 9999);
    p.enablePingMonitor(true);
    p.roundTrip(30);
    p.roundTrip(40);
    EXPECT_EQ(p.ping(), 30);
    p.resetPing();
    EXPECT_EQ(p.ping(), 9999);
}

}  // namespace
