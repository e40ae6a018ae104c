#pragma once
// The game clock as the transports read it: every sample goes through the
// journal.
#include "engine/runtime/clock.h"

inline u_Time idp_now() { return gClockSlots[kClockGame]->sample(); }

// Seconds from `earlier` to `later` on the game clock; a wrapped difference
// of 0xC0000000 ticks or more counts as negative.
inline double idp_secondsSince(u_Time later, u_Time earlier) {
    return u_Clock_seconds(*gClockSlots[kClockGame], u_Time_diff(later, earlier));
}
