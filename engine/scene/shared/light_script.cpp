// The script type "Light": methods go to script functions or natives named
// "Light::METHOD", then to the global native of the plain name.
#include <cstring>
#include <string>

#include "engine/scene/shared/light.h"

namespace {

void noRef(v_ScriptObject*) {}
bool notDead(v_ScriptObject*) { return false; }

bool callMethod(v_ScriptObject* self, const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    if (!method) return false;
    v_ScriptThread* t = thread ? *thread : nullptr;
    const std::string full = std::string("Light::") + method;
    if (v_ScriptKernel_callMethod(t, self, full.c_str(), count, args)) return true;
    return v_ScriptObject__sGlobalCall(method, count, args, t);
}

bool getValue(v_ScriptObject*, v_ScriptValue* result, const char* name) {
    return name && result && v_ScriptObject__sGlobalGetValue(result, name);
}

bool setValue(v_ScriptObject*, const char*, v_ScriptValue*) { return false; }

bool isType(v_ScriptObject*, const char* typeName) { return typeName && std::strcmp(typeName, "Light") == 0; }

}  // namespace

const v_ScriptObjectTable Light::kScriptTable = {noRef, noRef, notDead, callMethod, getValue, setValue, isType};
