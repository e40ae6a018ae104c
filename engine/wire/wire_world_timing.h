#pragma once
// The replicated world's network pacing (the tick) and its division of the
// total bandwidth among the connected peers.
#include <cstddef>
#include <cstdint>
#include <vector>

// Paces outbound synchronisation to a fixed period of the timer clock.
// Samples are 32-bit tick counts that wrap; every comparison uses their
// signed 32-bit difference.
struct wire_TickPacer {
    uint32_t tickBase = 0;
    uint32_t tickPeriod = 0;  // timer-clock ticks; 0 = every frame syncs
    bool sleepMode = false;
    bool syncFlag = true;

    // `period` in seconds; the tick period is truncated towards zero.
    void setTimer(double period, bool sleep, uint32_t now, double ticksPerSecond);
    // Whether `sleep` has to sample the timer clock at all.
    bool paced() const { return tickPeriod != 0; }
    // Decides the sync flag for the next frame at timer sample `now` and
    // returns how many whole milliseconds to sleep (0 for none). The caller
    // skips the sleep itself during playback; the tick base moves the same.
    unsigned advance(uint32_t now, double secondsPerTick);
};

// The pacer on the timer clock (slot 0): `wire_World_setTimer` and
// `wire_World_sleep`. The sleep blocks the frame loop until the next tick,
// except during journal playback, which runs as fast as it can.
void wire_setTimer(wire_TickPacer& pacer, double period, bool sleep);
void wire_sleep(wire_TickPacer& pacer);

// Max-min fair split of `total` among `demands`: nobody gets more than its
// demand; what is left once every demand is met stays undistributed.
std::vector<int> wire_distributeBandwidth(int total, const std::vector<int>& demands);
