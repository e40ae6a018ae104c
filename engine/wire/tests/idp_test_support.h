#pragma once
// Shared pieces of the transport tests: a game clock that the test moves by
// hand, and free loopback ports.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/runtime/clock.h"
#include "platform/sockets.h"

// Installs itself as the game clock (1000 ticks per second) while it lives.
class idp_TestClock : public u_Clock {
public:
    idp_TestClock() {
        ticksPerSecond = 1000.0;
        secondsPerTick = 0.001;
        saved_ = gClockSlots[kClockGame];
        gClockSlots[kClockGame] = this;
    }
    ~idp_TestClock() override { gClockSlots[kClockGame] = saved_; }
    u_Time sample() override { return now; }
    bool init() override { return true; }
    void advance(double seconds) { now += u_Time(seconds * 1000.0); }

    u_Time now = 1000000;

private:
    u_Clock* saved_;
};

// A UDP port on 127.0.0.1 that nothing is bound to right now.
inline int idp_freeUdpPort() {
    plat::wsaStartup(0x0101);
    plat::Socket s = plat::socket(plat::kAfInet, plat::kSockDgram, plat::kIpProtoUdp);
    uint8_t a[16] = {2, 0, 0, 0, 127, 0, 0, 1};
    plat::bind(s, a, 16);
    int n = 16;
    plat::getsockname(s, a, &n);
    plat::closesocket(s);
    plat::wsaCleanup();
    return a[2] << 8 | a[3];
}

// Runs `frame` until it answers true, at most `seconds` of real time.
inline bool idp_runFrames(const std::function<bool()>& frame, double seconds = 5.0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (frame()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}
