#pragma once
// A native script method's answer: the calling thread's result value, which
// a call without a thread (a native called from code) does not have.
#include "engine/runtime/shared/script_value.h"
#include "vorn2/script.h"

inline v_ScriptValue* resultOf(v_ScriptThread** thread) {
    return thread && *thread ? v_ScriptThread_getResult(*thread) : nullptr;
}

// An object, or none when the object is null.
inline void answerObject(v_ScriptThread** thread, v_ScriptObject* object) {
    v_ScriptValue* result = resultOf(thread);
    if (!result) return;
    if (object)
        result->setObject(object);
    else
        *result = v_ScriptValue();
}

inline void answerNumber(v_ScriptThread** thread, float n) {
    if (v_ScriptValue* result = resultOf(thread)) result->setNumber(n);
}
