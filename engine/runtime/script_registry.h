#pragma once
// The process-wide registries of native global functions, methods and
// global values that scripts call.
#include "vorn2/script.h"

// Calls the native method `fullName` ("Class::method") on self; false when no
// such method is registered.
bool callNativeMethod(v_ScriptObject* self, const char* fullName, int count, v_ScriptValue* args,
                      v_ScriptThread* thread);
