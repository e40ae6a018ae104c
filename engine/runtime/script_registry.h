#pragma once
// The process-wide registries of native global functions, methods and
// global values that scripts call.
#include "vorn2/script.h"

// Calls the native method `fullName` ("Class::method") on self; false when no
// such method is registered.
bool callNativeMethod(v_ScriptObject* self, const char* fullName, int count, v_ScriptValue* args,
                      v_ScriptThread* thread);

// The native method registered under `fullName`, or null.
ScriptMethodFunction findNativeMethod(const char* fullName);
// Sets the function called whenever a native method is registered or
// removed, for the kernel's cache of resolved names.
void scriptMethodsChangedHook(void (*changed)());
