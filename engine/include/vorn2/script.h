#pragma once
// The script runtime's exports: the value heap, the native registries, the
// threads and the kernel of cooperative script threads. The value and object
// layouts are in engine/runtime/shared/script_value.h, compiled into both
// libraries.
//
// A thread handle (v_ScriptThread**) is the address of the thread's handle
// cell, which holds the thread itself; natives receive it and reach their
// thread through it. The v_ScriptThread_* and v_ScriptKernel_* functions take
// the thread itself, the content of that cell.
#include <stddef.h>
#include <stdint.h>

#include "vorn2/api.h"

typedef struct v_ScriptValue v_ScriptValue;
typedef struct v_ScriptObject v_ScriptObject;
typedef struct v_ScriptThread v_ScriptThread;

typedef bool (*ScriptGlobalFunction)(int count, v_ScriptValue* args, v_ScriptThread** thread);
typedef bool (*ScriptMethodFunction)(v_ScriptObject* self, int count, v_ScriptValue* args,
                                     v_ScriptThread** thread);
typedef bool (*ScriptGetValueFunction)(v_ScriptValue* result);

// Memory for value texts; both libraries allocate and free texts here.
VORN2_API void* v_ScriptValue__alloc(size_t size);
VORN2_API void v_ScriptValue__free(void* block);

// Native registries. The name is kept, not copied: it must stay valid while
// registered. A null function only removes; a null or empty name is ignored.
VORN2_API void v_ScriptObject_registerGlobalFunction(const char* name, ScriptGlobalFunction fn);
// `fullName` is "Class::method".
VORN2_API void v_ScriptObject_registerMethodFunction(const char* fullName, ScriptMethodFunction fn);
VORN2_API void v_ScriptObject_registerGlobalGetValue(const char* name, ScriptGetValueFunction fn);
VORN2_API bool v_ScriptObject__sGlobalCall(const char* name, int count, v_ScriptValue* args,
                                           v_ScriptThread* thread);
VORN2_API bool v_ScriptObject__sGlobalGetValue(v_ScriptValue* result, const char* name);

// Thread states.
enum {
    V_SCRIPT_THREAD_NEW = 0,
    V_SCRIPT_THREAD_RUNNING = 1,
    V_SCRIPT_THREAD_WAITING = 2,
    V_SCRIPT_THREAD_FINISHED = 3,
    V_SCRIPT_THREAD_BROKEN = 4,
};

VORN2_API int v_ScriptThread_getState(v_ScriptThread* thread);
// Natives write their results here.
VORN2_API v_ScriptValue* v_ScriptThread_getResult(v_ScriptThread* thread);
VORN2_API v_ScriptObject* v_ScriptThread_getThisScriptObject(v_ScriptThread* thread);
// Queues copies of both values; ignored for id 0 and for an ended thread.
VORN2_API void v_ScriptThread_postMessage(v_ScriptThread* thread, int id, const v_ScriptValue* first,
                                          const v_ScriptValue* second);
// The parent is held weakly; a thread stops when an ancestor ends or dies.
VORN2_API void v_ScriptThread_setParent(v_ScriptThread* thread, v_ScriptThread* parent);
// Ends the thread with state 3 or 4 (any other value means 4).
VORN2_API void v_ScriptThread_terminate(v_ScriptThread* thread, int endState);

VORN2_API void v_ScriptKernel_initialize(void);
VORN2_API void v_ScriptKernel_shutdown(void);
// Releases every waiting thread; the functions stay.
VORN2_API void v_ScriptKernel_reset(void);
// Resumes the waiting threads once each, in thread-id order.
VORN2_API void v_ScriptKernel_update(void);
// Enters a copy of a compiled function record under its name, replacing a
// function of that name.
VORN2_API void v_ScriptKernel_newFunction(const void* record, int length);
VORN2_API void v_ScriptKernel_delFunction(const char* name);
// A new thread; the caller owns one strong reference (u_Refcount_deref on the
// thread, the content of the returned cell, releases it).
VORN2_API v_ScriptThread** v_ScriptKernel_newThread(void);
// Runs the script function `fullName` on the thread, or else the native
// method of that name; false when the thread cannot run or neither exists.
VORN2_API bool v_ScriptKernel_callMethod(v_ScriptThread* thread, v_ScriptObject* self,
                                         const char* fullName, int count, v_ScriptValue* args);
VORN2_API void v_ScriptKernel_wakeThread(v_ScriptThread* thread);
// A copy of the name kept for the whole process, the same copy for the same
// text; null for a null name, one over 1,024 characters or when 65,536 are
// kept. Callers that pass kept names to v_ScriptKernel_callMethod are found
// by the name's address alone.
VORN2_API const char* v_ScriptKernel_keepName(const char* name);
// Limits that keep a faulty script from freezing or crashing the game:
// "callDepth" (nested script calls and runs), "steps" (instructions run
// without sleeping, counting the runs of threads started meanwhile),
// "messages" (queued messages per thread) and "threads" (living threads
// beyond which a script cannot start another).
// Returns false for an unknown key or a value below 1.
VORN2_API bool v_ScriptKernel_setLimit(const char* key, int value);
