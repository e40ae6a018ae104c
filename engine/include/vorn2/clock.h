#pragma once
// The engine's tick clocks, reached by slot: 0 the timer clock, 1 the
// application clock, 2 the game clock. Every sample passes through the
// journal; the rate does not.
#include <stdint.h>

#include "vorn2/api.h"

enum { kClockTimer = 0, kClockApplication = 1, kClockGame = 2 };

// A tick count: unsigned 32 bits that wrap around.
typedef uint32_t u_Time;

// The slot's current tick count. The slot must be 0, 1 or 2.
VORN2_API u_Time u_Clock_sample(int slot);
// The slot's ticks per second. Not journaled.
VORN2_API double u_Clock_freq(int slot);

#ifdef __cplusplus
// `later - earlier` in ticks, modulo 2^32; a difference of 0xC0000000 or
// more counts as negative.
inline int64_t u_Time_diff(u_Time later, u_Time earlier) {
    uint32_t d = later - earlier;
    return d >= 0xC0000000u ? int64_t(int32_t(d)) : int64_t(d);
}
#endif
