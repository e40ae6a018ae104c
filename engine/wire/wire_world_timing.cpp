/*
 * Turns samples of the timer clock into a sync decision for the next frame, and splits a bandwidth
 * total by demand. wire_setTimer sets the period and anchors the tick base; each wire_sleep then
 * hands a sample to advance, which moves that base, sets syncFlag and gives the time to sleep. The
 * split shares no state with the pacer.
 */
#include "engine/wire/wire_world_timing.h"

#include "engine/runtime/clock.h"
#include "platform/sleep.h"
#include "vorn2/journal.h"

namespace {

// Unsigned subtraction wraps, so a later sample of 5 and an earlier one of 0xFFFFFFFB give 10.
int32_t signedDiff(uint32_t later, uint32_t earlier) {
    return static_cast<int32_t>(later - earlier);
}

// Moves the tick base forward by whole periods until it is no longer
// before `now`.
void catchUp(wire_TickPacer& p, uint32_t now) {
    int32_t behind = signedDiff(now, p.tickBase);
    if (behind <= 0) return;
    // Rounds up: 25 ticks behind with a period of 10 moves the base 3 periods, to 5 past now.
    // Callers have ruled out a period of 0.
    uint32_t periods = (static_cast<uint32_t>(behind) + p.tickPeriod - 1) / p.tickPeriod;
    p.tickBase += periods * p.tickPeriod;
}

}  // namespace

void wire_TickPacer::setTimer(double period, bool sleep, uint32_t now, double ticksPerSecond) {
    double ticks = period * ticksPerSecond;
    // A negative or absurd period means no pacing rather than a wrapped one.
    tickPeriod = (ticks >= 1.0 && ticks < 2147483648.0) ? static_cast<uint32_t>(ticks) : 0;
    sleepMode = sleep;
    tickBase = now;
}

unsigned wire_TickPacer::advance(uint32_t now, double secondsPerTick) {
    if (tickPeriod == 0) {
        syncFlag = true;
        return 0;
    }
    if (sleepMode) {
        syncFlag = true;
        // With base 100 and period 10, a sample of 103 leaves 7 ticks to sleep and moves the base
        // to 110.
        int64_t remaining = int64_t(tickPeriod) - signedDiff(now, tickBase);
        if (remaining > 0) {
            tickBase += tickPeriod;
            return static_cast<unsigned>(double(remaining) * secondsPerTick * 1000.0);
        }
        catchUp(*this, now);
        return 0;
    }
    // Without sleeping, frames run freely and one syncs only once the sample has passed the base.
    if (signedDiff(now, tickBase) > 0) {
        catchUp(*this, now);
        syncFlag = true;
    } else {
        syncFlag = false;
    }
    return 0;
}

void wire_setTimer(wire_TickPacer& pacer, double period, bool sleep) {
    u_Clock* timer = gClockSlots[kClockTimer];
    if (!timer) return;
    pacer.setTimer(period, sleep, timer->sample(), timer->ticksPerSecond);
}

void wire_sleep(wire_TickPacer& pacer) {
    if (!pacer.paced()) {
        pacer.advance(0, 0.0);
        return;
    }
    u_Clock* timer = gClockSlots[kClockTimer];
    if (!timer) return;
    unsigned ms = pacer.advance(timer->sample(), timer->secondsPerTick);
    if (ms && jmode != kJournalPlayback) plat::sleepMilliseconds(ms);
}

std::vector<int> wire_distributeBandwidth(int total, const std::vector<int>& demands) {
    std::vector<int> share(demands.size(), 0);
    int64_t left = total;
    int64_t open = static_cast<int64_t>(demands.size());
    while (open != 0 && left >= open) {
        // Total 11 over demands 2, 5 and 9: q = 3 gives 2, 3, 3, then q = 1 gives 2, 4, 4. The
        // last unit goes to the first unmet demand below, ending at 2, 5, 4.
        int64_t q = left / open;
        bool handedOut = false;
        for (size_t i = 0; i < demands.size(); ++i) {
            int64_t gap = int64_t(demands[i]) - share[i];
            if (gap > q) {
                share[i] += static_cast<int>(q);
                left -= q;
                handedOut = handedOut || q > 0;
            } else if (gap > 0) {
                share[i] += static_cast<int>(gap);
                left -= gap;
                --open;
                handedOut = true;
            }
        }
        // Demands of 0 or less are never met and never take anything; once a
        // pass hands out nothing, no later pass would either.
        if (!handedOut) break;
    }
    if (open != 0 && left > 0) {
        for (size_t i = 0; i < demands.size() && left > 0; ++i) {
            if (share[i] < demands[i]) {
                ++share[i];
                --left;
            }
        }
    }
    return share;
}
