// A game module that faults on purpose in a chosen frame, for the crash
// report. Each frame samples the timer clock, so a recording has data.
//   --crash KIND   segv-write, segv-read, fpe, ill, trap, abort or stack
//   --at N         the frame that faults (default 1)
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn2/clock.h"
#include "vorn2/runtime.h"

#define MODULE_API extern "C" __attribute__((visibility("default")))

namespace {
std::string gKind;
int gAt = 1;
int gFrame = 0;

int* volatile gNull = nullptr;
volatile int gZero = 0;
volatile int gDepthLimit = 1 << 30;

// Deeper and deeper until the stack runs out.
__attribute__((noinline)) int recurse(int depth) {
    volatile char pad[1024];
    pad[0] = char(depth);
    return depth < gDepthLimit ? recurse(depth + 1) + pad[0] : pad[0];
}

// The faults are the point: the undefined-behaviour checks would end the
// process before the signal does.
__attribute__((no_sanitize("null", "integer-divide-by-zero"))) void fault() {
    if (gKind == "segv-write") *gNull = 42;
    if (gKind == "segv-read") slog("read %d", *gNull);
    if (gKind == "fpe") slog("quotient %d", 7 / gZero);
    if (gKind == "ill") __builtin_trap();
    if (gKind == "trap") asm volatile("int3");
    if (gKind == "abort") std::abort();
    if (gKind == "stack") slog("depth %d", recurse(0));
}
}  // namespace

MODULE_API const char* rules_init(const char* parameters) {
    const char* kind = std::strstr(parameters, "--crash ");
    if (kind) {
        kind += 8;
        gKind.assign(kind, std::strcspn(kind, " "));
    }
    const char* at = std::strstr(parameters, "--at ");
    if (at) gAt = std::atoi(at + 5);
    return "Crash module";
}

MODULE_API int rules_run() {
    ++gFrame;
    slog("crashmod: frame %d at %u", gFrame, u_Clock_sample(kClockTimer));
    if (gFrame == gAt) fault();
    return gFrame >= gAt + 2 ? 2 : 0;
}

MODULE_API void rules_uninit() { slog("crashmod: uninit"); }

MODULE_API void rules_log(const char*) {}
