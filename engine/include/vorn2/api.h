#pragma once
// Marks the engine library's exported C functions and variables.
#if defined(VORN2_BUILDING)
#define VORN2_API extern "C" __attribute__((visibility("default")))
#else
#define VORN2_API extern "C"
#endif
