#pragma once
// Marks the engine library's exported C functions and variables. Every
// public header compiles as C as well as C++: C code gets bool from
// stdbool.h, C++ code the C linkage.
#ifdef __cplusplus
#define VORN2_LINKAGE extern "C"
#else
#include <stdbool.h>
#define VORN2_LINKAGE extern
#endif
#if defined(VORN2_BUILDING)
#define VORN2_API VORN2_LINKAGE __attribute__((visibility("default")))
#else
#define VORN2_API VORN2_LINKAGE
#endif
