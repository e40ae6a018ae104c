// A game module that samples the three clock slots every frame and keeps
// what it saw in "clocks.txt" in its folder, so that a recorded run and its
// playback can be compared. It stops once the timer clock has advanced by
// the given time, so the number of frames depends on the clock.
//   --ms N   milliseconds of timer-clock time to run (default 40)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "vorn2/clock.h"
#include "vorn2/runtime.h"

#define MODULE_API extern "C" __attribute__((visibility("default")))

namespace {
FILE* gOut = nullptr;
int gFrame = 0;
double gRunTicks = 0;
u_Time gStart = 0;
}  // namespace

MODULE_API const char* rules_init(const char* parameters) {
    gOut = std::fopen("clocks.txt", "w");
    if (!gOut) return nullptr;
    const char* ms = std::strstr(parameters, "--ms ");
    gRunTicks = (ms ? std::atof(ms + 5) : 40.0) / 1000.0 * u_Clock_freq(kClockTimer);
    std::fprintf(gOut, "parameters: %s\n", parameters);
    gStart = u_Clock_sample(kClockTimer);
    return "Clock module";
}

MODULE_API int rules_run() {
    ++gFrame;
    u_Time t0 = u_Clock_sample(kClockTimer);
    u_Time t1 = u_Clock_sample(kClockApplication);
    u_Time t2 = u_Clock_sample(kClockGame);
    std::fprintf(gOut, "frame %d: %u %u %u\n", gFrame, t0, t1, t2);
    std::fflush(gOut);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return double(u_Time_diff(t0, gStart)) >= gRunTicks ? 2 : 0;
}

MODULE_API void rules_uninit() {
    slog("clockmod: %d frames", gFrame);
    std::fclose(gOut);
}

MODULE_API void rules_log(const char*) {}
