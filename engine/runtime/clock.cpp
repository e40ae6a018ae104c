// Tick clocks, chosen at library load from the best time source, and the
// cycle-counter clock at the rate the platform gives its counter.
#include "engine/runtime/clock.h"

#include <new>

#include "platform/clock.h"
#include "vorn2/journal.h"
#include "vorn2/runtime.h"

namespace {

// Started once during calibration and not stopped afterwards, so its elapsed time is read from the
// live counter.
CycleTimer gSinceLoad;

// The cycle clock's rate comes from the platform, which knows its counter's
// frequency: loading the library waits for nothing.
void calibrateCycleClock() {
    gCycleClock.cyclesPerSecond = plat::cycleFrequency();
    gCycleClock.secondsPerCycle = 1.0 / double(gCycleClock.cyclesPerSecond);
    // The factor is 2^32: this is the weight of one unit in the upper half of a 64-bit count,
    // which elapsedSeconds converts separately.
    gCycleClock.secondsPer2to32Cycles = gCycleClock.secondsPerCycle * 4294967296.0;
    gSinceLoad.clear();
    gSinceLoad.start();
}

// Returns a clock that is ready for use and owned by the caller, or null when allocation or init
// fails, so that the next source can be tried.
template <class Clock>
u_Clock* tryClock() {
    u_Clock* clock = new (std::nothrow) Clock;
    if (clock && !clock->init()) {
        delete clock;
        clock = nullptr;
    }
    return clock;
}

// Takes the first source that starts and puts the same object into all three slots. The slots and
// gCycleClock are defined further down but are initialized statically, before this constructor
// runs, so nothing overwrites what it stores.
struct ClockLifetime {
    ClockLifetime() {
        u_Clock* clock = tryClock<u_ClockQueryPerformanceCounter>();
        if (!clock) clock = tryClock<u_ClockGetTickCount>();
        if (!clock) clock = tryClock<u_ClockTimeGetTime>();
        for (u_Clock*& slot : gClockSlots) slot = clock;
        calibrateCycleClock();
    }
    ~ClockLifetime() {
        for (int i = 1; i <= 2; ++i)
            if (gClockSlots[i] && gClockSlots[i] != gClockSlots[0]) delete gClockSlots[i];
        delete gClockSlots[0];
        for (u_Clock*& slot : gClockSlots) slot = nullptr;
    }
} gClockLifetime;

}  // namespace

u_Clock* gClockSlots[3];
CycleClock gCycleClock;

u_Time u_Clock::journaled(u_Time real) { return journal::u32(kJournalTagClockSample, real); }

// A frequency of 10000000 is halved 10 times, giving shift 10 and 9765 ticks per second. sample
// must shift the counter by the same amount for this rate to hold.
bool u_ClockQueryPerformanceCounter::initFromFrequency(uint64_t frequency) {
    shift = 0;
    if (frequency == 0) return false;
    while (frequency >= 10000) {
        frequency >>= 1;
        ++shift;
    }
    ticksPerSecond = double(frequency);
    secondsPerTick = 1.0 / ticksPerSecond;
    return true;
}

bool u_ClockQueryPerformanceCounter::init() {
    uint64_t frequency = 0;
    shift = 0;
    if (!plat::performanceFrequency(frequency)) return false;
    return initFromFrequency(frequency);
}

u_Time u_ClockQueryPerformanceCounter::sample() {
    // During playback the counter is not read; the 0 is only a placeholder for the recorded value.
    return journaled(jmode == kJournalPlayback ? 0 : u_Time(plat::performanceCounter() >> shift));
}

bool u_ClockGetTickCount::init() {
    ticksPerSecond = 1000.0;
    secondsPerTick = 0.001;
    return true;
}

u_Time u_ClockGetTickCount::sample() {
    return journaled(jmode == kJournalPlayback ? 0 : plat::tickCount());
}

bool u_ClockTimeGetTime::init() {
    // Paired with the call in the destructor; init cannot fail after it.
    plat::beginTimerPeriod(1);
    ticksPerSecond = 1000.0;
    secondsPerTick = 0.001;
    return true;
}

u_ClockTimeGetTime::~u_ClockTimeGetTime() { plat::endTimerPeriod(1); }

u_Time u_ClockTimeGetTime::sample() {
    return journaled(jmode == kJournalPlayback ? 0 : plat::multimediaTime());
}

namespace {
// The clock of a slot number from outside; null, logged once, for a number
// that names no slot or a slot without a clock.
u_Clock* slotClock(int slot, const char* caller) {
    u_Clock* c = slot >= 0 && slot < 3 ? gClockSlots[slot] : nullptr;
    // One flag serves all callers, so after the first bad slot later ones stay silent, whatever
    // their number.
    static bool logged = false;
    if (!c && !logged) {
        logged = true;
        slog("^1%s: no clock in slot %d", caller, slot);
    }
    return c;
}
}  // namespace

u_Time u_Clock_sample(int slot) {
    u_Clock* c = slotClock(slot, "u_Clock_sample");
    return c ? c->sample() : 0;
}

double u_Clock_freq(int slot) {
    u_Clock* c = slotClock(slot, "u_Clock_freq");
    return c ? c->ticksPerSecond : 0.0;
}

void CycleTimer::clear() {
    accumulated = 0;
    starts = 0;
    stops = 0;
}

void CycleTimer::start() {
    // Subtracting here and adding in stop leaves the difference: started at 1000 and stopped at
    // 1500, the sum grows by 500. Further pairs add to it.
    accumulated -= int64_t(plat::cycleCounter());
    ++starts;
}

void CycleTimer::stop() {
    accumulated += int64_t(plat::cycleCounter());
    ++stops;
}

double CycleTimer::elapsedSeconds() const {
    // While running, the sum still lacks the counter value of the pending stop, so the current one
    // is added without changing the timer.
    int64_t count = running() ? int64_t(plat::cycleCounter()) + accumulated : accumulated;
    uint64_t bits = uint64_t(count);
    // The low half is taken unsigned and the high half signed, so a count of -1 becomes 4294967295
    // - 4294967296 cycles.
    return double(uint32_t(bits)) * gCycleClock.secondsPerCycle +
           double(int32_t(uint32_t(bits >> 32))) * gCycleClock.secondsPer2to32Cycles;
}

uint32_t millisecondsSinceLoad() { return uint32_t(gSinceLoad.elapsedSeconds() * 1000.0); }
