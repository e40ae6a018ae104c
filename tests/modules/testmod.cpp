// A game module in the least form that exercises the engine's runner: it
// counts frames, stops by returning 2 and logs through `slog`. Every line it
// receives through `rules_log` is kept in "received.log" in its folder.
//   --frames N   frames before the module asks to stop (default 3)
//   --result R   what the frames before the last one return (default 0)
//   --stop S     what the last frame returns (default 2)
//   --fail-init  `rules_init` returns null
//   --dlog F     `rules_init` sets the log file F and writes a line to stderr
//   --dlog2 F    the second frame sets the log file F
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

std::string gSecondLog;

int optionInt(const char* params, const char* name, int fallback) {
    const char* at = std::strstr(params, name);
    return at ? std::atoi(at + std::strlen(name)) : fallback;
}

std::string optionWord(const char* params, const char* name) {
    const char* at = std::strstr(params, name);
    if (!at) return {};
    at += std::strlen(name);
    return std::string(at, std::strcspn(at, " "));
}
}  // namespace

MODULE_API const char* rules_init(const char* parameters) {
    gFrames = optionInt(parameters, "--frames ", 3);
    gResult = optionInt(parameters, "--result ", 0);
    gStop = optionInt(parameters, "--stop ", 2);
    slog("^2testmod: init with %s", parameters);
    std::string log = optionWord(parameters, "--dlog ");
    if (!log.empty()) {
        vorn_set_log_file(log.c_str());
        std::fprintf(stderr, "^4testmod: straight to stderr\n");
        std::fflush(stderr);
    }
    gSecondLog = optionWord(parameters, "--dlog2 ");
    if (std::strstr(parameters, "--fail-init")) return nullptr;
    return "Test module";
}

MODULE_API int rules_run() {
    ++gFrame;
    if (gFrame == 2 && !gSecondLog.empty()) vorn_set_log_file(gSecondLog.c_str());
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
