// The targets one replay binary holds, by name, ending with a row of nulls.
#pragma once
#include <cstddef>
#include <cstdint>

struct ReplayTarget {
    const char* name;
    int (*testOneInput)(const uint8_t* data, size_t size);
    // Set-up a target may have, run once first as libFuzzer does; null if none.
    int (*initialize)(int* argc, char*** argv);
};

extern const ReplayTarget kReplayTargets[];
