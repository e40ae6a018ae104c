#pragma once
// The interpreter's entry points and the bounds it enforces.
#include <cstdint>

#include "engine/runtime/script_function.h"
#include "engine/runtime/script_thread.h"

// Bounds that keep a faulty script from overflowing the stack, freezing the
// frame loop or filling memory; far above what real scripts need.
struct ScriptLimits {
    std::uint32_t callDepth = 200;     // frames per thread, and nested runs
    std::uint64_t steps = 10000000;    // instructions of one run, nested runs included
    std::uint32_t messages = 1000;     // queued messages per thread
    std::uint32_t threads = 10000;     // living threads, for scripts that start threads
};
ScriptLimits& scriptLimits();

// Runs a function on a thread in a new frame (binding the arguments), and
// resumes a waiting thread.
void runFunction(v_ScriptThread* thread, v_ScriptObject* self, v_ScriptFunction* function, int count,
                 v_ScriptValue* args);
void resumeThread(v_ScriptThread* thread);
