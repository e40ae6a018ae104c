// Script function records from arbitrary bytes, run on threads: the first
// byte chooses the argument count, the rest is the record. Calls on self go
// back to the kernel by name, so records may call and spawn themselves.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/runtime/script_bytecode.h"
#include "engine/runtime/shared/script_value.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"

namespace {

std::string gName;
// Every thread that ran, so that the end of an input can break the
// reference cycles a script may build between threads.
std::vector<v_ScriptThread*> gThreads;
std::unordered_set<v_ScriptThread*> gTracked;

void track(v_ScriptThread* t) {
    if (!gTracked.insert(t).second) return;
    u_Refcount_ref(t);
    gThreads.push_back(t);
}

struct FuzzSelf {
    v_ScriptObject script;
    std::map<std::string, v_ScriptValue> values;
};
FuzzSelf* of(v_ScriptObject* o) { return reinterpret_cast<FuzzSelf*>(o); }

void ref(v_ScriptObject*) {}
void deref(v_ScriptObject*) {}
bool isDead(v_ScriptObject*) { return false; }
bool callMethod(v_ScriptObject* o, const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    // Every method name reaches the one fuzzed function, so that calls nest.
    if (std::strcmp(method, "x") == 0) return false;
    track(*thread);
    return v_ScriptKernel_callMethod(*thread, o, gName.c_str(), count, args);
}
bool getValue(v_ScriptObject* o, v_ScriptValue* result, const char* name) {
    auto it = of(o)->values.find(name);
    if (it != of(o)->values.end()) {
        result->assign(it->second);
        return true;
    }
    if (name[0] == 'g') {
        result->setNumber(float(std::strlen(name)));
        return true;
    }
    return false;
}
bool setValue(v_ScriptObject* o, const char* name, v_ScriptValue* value) {
    if (name[0] == 'r' || of(o)->values.size() > 16) return false;
    of(o)->values[name].assign(*value);
    return true;
}
bool isType(v_ScriptObject*, const char* name) { return std::strcmp(name, "Fuzz") == 0; }

const v_ScriptObjectTable kTable = {ref, deref, isDead, callMethod, getValue, setValue, isType};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    v_ScriptKernel_initialize();
    v_ScriptKernel_setLimit("steps", 2000);
    v_ScriptKernel_setLimit("callDepth", 24);
    v_ScriptKernel_setLimit("messages", 8);
    v_ScriptKernel_setLimit("threads", 64);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int count = data[0] % 4;
    FunctionRecordParts parts;
    v_ScriptKernel_newFunction(data + 1, int(size - 1));
    if (!parseFunctionRecord(data + 1, size - 1, parts)) return 0;
    gName = parts.name;

    FuzzSelf self{{&kTable}, {}};
    v_ScriptValue args[3];
    args[0].setNumber(1.5f);
    args[1].setString("text");
    args[2].setVector(1, 2, 3);
    v_ScriptThread* t = *v_ScriptKernel_newThread();
    track(t);
    self.values["me"].setObject(v_ScriptThread_getThisScriptObject(t));
    v_ScriptThread_postMessage(t, 3, &args[0], &args[1]);
    v_ScriptKernel_callMethod(t, &self.script, gName.c_str(), count, args);
    for (int i = 0; i < 4; ++i) v_ScriptKernel_update();
    u_Refcount_deref(t);
    self.values.clear();
    for (v_ScriptThread* k : gThreads) v_ScriptThread_terminate(k, 3);
    for (v_ScriptThread* k : gThreads) v_ScriptThread_getResult(k)->reset();
    v_ScriptKernel_reset();
    for (v_ScriptThread* k : gThreads) u_Refcount_deref(k);
    gThreads.clear();
    gTracked.clear();
    v_ScriptKernel_delFunction(gName.c_str());
    return 0;
}
