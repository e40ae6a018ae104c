#pragma once
// The kernel's internals shared by the interpreter and the threads.
#include "engine/runtime/script_function.h"
#include "engine/runtime/script_thread.h"

// A new thread holding one strong reference for the caller.
v_ScriptThread* newScriptThread();
