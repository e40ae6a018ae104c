/*
 * Drives a world's clocks from the engine's timer clock and swaps them into the application and
 * game slots, where they stay until restore puts the saved engine clocks back.
 */
#include "engine/wire/wire_clock.h"

namespace {
u_Clock* gSavedApp = nullptr;
u_Clock* gSavedGame = nullptr;
bool gInstalled = false;
}  // namespace

bool wire_Clock::init() {
    u_Clock* timer = gClockSlots[kClockTimer];
    ticksPerSecond = timer->ticksPerSecond;
    secondsPerTick = timer->secondsPerTick;
    advance();
    return true;
}

void wire_Clock::advance() { current = gClockSlots[kClockTimer]->sample() + u_Time(offset); }

bool wire_ClockSlots::install(wire_Clock* app, wire_Clock* game) {
    // A second install would save the first world's clocks as if they were the engine's, and
    // restore would then put those back.
    if (gInstalled) return false;
    gSavedApp = gClockSlots[kClockApplication];
    gSavedGame = gClockSlots[kClockGame];
    gClockSlots[kClockApplication] = app;
    gClockSlots[kClockGame] = game;
    gInstalled = true;
    return true;
}

void wire_ClockSlots::restore() {
    if (!gInstalled) return;
    gClockSlots[kClockApplication] = gSavedApp;
    gClockSlots[kClockGame] = gSavedGame;
    gInstalled = false;
}

bool wire_ClockSlots::installed() { return gInstalled; }
