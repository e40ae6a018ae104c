#pragma once
// The engine's tick clocks and the cycle-counter clock.
#include <cstdint>

#include "vorn2/clock.h"

// A tick clock. `sample` journals every value it returns.
class u_Clock {
public:
    virtual ~u_Clock() = default;
    virtual u_Time sample() = 0;
    // Prepares the clock; false when its time source does not work here.
    virtual bool init() = 0;

    double ticksPerSecond = 0;
    double secondsPerTick = 0;

protected:
    // Records the real value, or during playback replaces it by the
    // recorded one (the clock-sample record).
    static u_Time journaled(u_Time real);
};

// The performance counter, shifted right until it counts fewer than 10000
// ticks per second.
class u_ClockQueryPerformanceCounter : public u_Clock {
public:
    u_Time sample() override;
    bool init() override;
    // The shift and rate for a counter of this frequency; false for 0.
    bool initFromFrequency(uint64_t countsPerSecond);

    int shift = 0;
};

class u_ClockGetTickCount : public u_Clock {
public:
    u_Time sample() override;
    bool init() override;
};

class u_ClockTimeGetTime : public u_Clock {
public:
    ~u_ClockTimeGetTime() override;
    u_Time sample() override;
    bool init() override;
};

// The three clock slots (timer, application, game). All hold the load-time
// clock; a replicated world puts its own clocks into slots 1 and 2 for its
// lifetime and puts the previous ones back.
extern u_Clock* gClockSlots[3];

// The seconds of a tick difference on this clock.
inline double u_Clock_seconds(const u_Clock& clock, int64_t ticks) {
    return double(ticks) * clock.secondsPerTick;
}

// Interval timer on the processor's cycle counter; running while it has
// been started more often than stopped.
struct CycleTimer {
    int64_t accumulated = 0;
    uint32_t starts = 0;
    uint32_t stops = 0;

    void clear();
    void start();
    void stop();
    bool running() const { return starts != stops; }
    double elapsedSeconds() const;
};

// The cycle clock's calibration, set when the library loads from the rate
// the platform gives its counter. The rate keeps all 64 bits: a counter may
// count 2^32 or more a second.
struct CycleClock {
    uint64_t cyclesPerSecond = 0;
    double secondsPerCycle = 0;
    double secondsPer2to32Cycles = 0;
};
extern CycleClock gCycleClock;

// Milliseconds since the calibration at load, truncated.
uint32_t millisecondsSinceLoad();
