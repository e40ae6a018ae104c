#pragma once
// Time sources of the engine's clocks: the high-resolution performance
// counter, the millisecond tick count, the multimedia timer and the
// interval counter of the cycle clock.
#include <cstdint>

namespace plat {

// The performance counter and its rate in counts per second; false when
// the machine has none.
bool performanceFrequency(uint64_t& countsPerSecond);
uint64_t performanceCounter();

// Milliseconds since an arbitrary start; wraps after about 49.7 days.
uint32_t tickCount();

// The multimedia timer's milliseconds and its resolution requests.
uint32_t multimediaTime();
bool beginTimerPeriod(unsigned milliseconds);
void endTimerPeriod(unsigned milliseconds);

// The interval counter of the cycle clock and its exact rate in counts per
// second, known without measuring.
uint64_t cycleCounter();
uint64_t cycleFrequency();

}  // namespace plat
