// A game module in the least form that exercises the engine's runner: it
// counts frames, stops by returning 2 and logs through `slog`. Every line it
// receives through `rules_log` is kept in "received.log" in its folder.
//   --frames N   frames before the module asks to stop (default 3)
//   --result R   what the frames before the last one return (default 0)
//   --stop S     what the last frame returns (default 2)
//   --fail-init  `rules_init` returns null
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn2/runtime.h"

#define MODULE_API extern "C" __attribute__((visibility("default")))

namespace {
int gFrames = 3;
int gResult = 0;
int gStop = 2;
int gFrame = 0;
FILE* gReceived = nullptr;

int optionInt(const char* params, const char* name, int fallback) {
    const char* at = std::strstr(params, name);
    return at ? std::atoi(at + std::strlen(name)) : fallback;
}
}  // namespace

MODULE_API const char* rules_init(const char* parameters) {
    gFrames = optionInt(parameters, "--frames ", 3);
    gResult = optionInt(parameters, "--result ", 0);
    gStop = optionInt(parameters, "--stop ", 2);
    slog("^2testmod: init with %s", parameters);
    if (std::strstr(parameters, "--fail-init")) return nullptr;
    return "Test module";
}

MODULE_API int rules_run() {
    ++gFrame;
    slog("^3testmod: frame %d", gFrame);
    return gFrame >= gFrames ? gStop : gResult;
}

MODULE_API void rules_uninit() { slog("^1testmod: uninit after %d frames", gFrame); }

MODULE_API void rules_log(const char* line) {
    if (!gReceived) gReceived = std::fopen("received.log", "w");
    if (!gReceived) return;
    std::fprintf(gReceived, "%s\n", line);
    std::fflush(gReceived);
}
