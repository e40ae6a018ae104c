#include "platform/clock.h"

#include <time.h>

namespace plat {
namespace {
uint64_t monotonicNanoseconds() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}
}  // namespace

bool performanceFrequency(uint64_t& countsPerSecond) {
    timespec res;
    if (::clock_getres(CLOCK_MONOTONIC, &res) != 0) return false;
    countsPerSecond = 1000000000u;
    return true;
}

uint64_t performanceCounter() { return monotonicNanoseconds(); }

uint32_t tickCount() { return uint32_t(monotonicNanoseconds() / 1000000u); }

uint32_t multimediaTime() { return uint32_t(monotonicNanoseconds() / 1000000u); }

// The monotonic clock already runs at nanoseconds: there is no timer rate
// to raise or give back.
bool beginTimerPeriod(unsigned) { return true; }
void endTimerPeriod(unsigned) {}

// The monotonic clock stands in for the processor's cycle counter: the
// kernel already turns that counter into nanoseconds at a known rate, so
// nothing has to be timed against another clock at start-up.
uint64_t cycleCounter() { return monotonicNanoseconds(); }

uint64_t cycleFrequency() { return 1000000000u; }

}  // namespace plat
