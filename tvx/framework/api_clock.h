#pragma once
// The engine's three clock slots as objects of the game module: each holds
// its slot's rate, read from the engine when the clock is first used, and
// samples the slot through the journal.
#include "vorn2/clock.h"

template <int Slot>
class u_APIClock {
public:
    u_APIClock() : ticksPerSecond(u_Clock_freq(Slot)), secondsPerTick(ticksPerSecond > 0 ? 1.0 / ticksPerSecond : 0.0) {}
    virtual ~u_APIClock() = default;
    virtual u_Time sample() { return u_Clock_sample(Slot); }
    virtual bool init() { return true; }

    double ticksPerSecond;
    double secondsPerTick;
};

u_APIClock<kClockTimer>& timerClock();
u_APIClock<kClockApplication>& applicationClock();
// Game code samples the game clock through this one.
u_APIClock<kClockGame>& gameClock();
