#include "tvx/framework/script_dispatch.h"

#include <cstring>

#include "vorn2/runtime.h"

ScriptMethodNames::ScriptMethodNames(const char* className) : className_(className ? className : "") {}

const char* ScriptMethodNames::fullName(const char* method) {
    if (!method) return nullptr;
    Recent& r = recent_[(reinterpret_cast<uintptr_t>(method) >> 3) % recent_.size()];
    // The text at an address may have changed since (a script reloaded).
    if (r.address == method && r.method == method) return r.full;
    const char* full = lookUp(method);
    r.address = method;
    r.method = method;
    r.full = full;
    return full;
}

const char* ScriptMethodNames::lookUp(const char* method) {
    auto [it, made] = byMethod_.try_emplace(method);
    if (made) {
        size_t length = className_.size() + 2 + it->first.size();
        if (length <= kMaxFullName)
            it->second = className_ + "::" + it->first;
        else
            slog("^1Script method name too long for %s: %.40s...", className_.c_str(), method);
    }
    return it->second.empty() ? nullptr : it->second.c_str();
}

bool callScriptMethod(ScriptMethodNames& names, v_ScriptObject* self, const char* method, int count,
                      v_ScriptValue* args, v_ScriptThread** thread) {
    v_ScriptThread* t = thread ? *thread : nullptr;
    const char* full = names.fullName(method);
    if (full && v_ScriptKernel_callMethod(t, self, full, count, args)) return true;
    return method && v_ScriptObject__sGlobalCall(method, count, args, t);
}
