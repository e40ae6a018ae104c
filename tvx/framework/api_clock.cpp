#include "tvx/framework/api_clock.h"

u_APIClock<kClockTimer>& timerClock() {
    static u_APIClock<kClockTimer> clock;
    return clock;
}

u_APIClock<kClockApplication>& applicationClock() {
    static u_APIClock<kClockApplication> clock;
    return clock;
}

u_APIClock<kClockGame>& gameClock() {
    static u_APIClock<kClockGame> clock;
    return clock;
}
