/*
 * Turns a method name into its full class name and calls it, falling back to a global function. A
 * lookup goes through three stages, each slower than the one before: the front by address, the
 * recent names by text hash, and the map that holds every name asked for. The later stages refill
 * the earlier ones on success.
 */
#include "tvx/framework/script_dispatch.h"

#include <cstring>

#include "vorn2/runtime.h"

ScriptMethodNames::ScriptMethodNames(const char* className) : className_(className ? className : "") {}

const char* ScriptMethodNames::frontFull(const Front& front, const char* method) {
    if (front.key != method) return nullptr;
    if (front.keptFull) return front.keptFull;
    // A slot taken over by another name fails the text comparison.
    return std::strcmp(front.slot->method.c_str(), method) == 0 ? front.slot->full : nullptr;
}

const char* ScriptMethodNames::fullName(const char* method) {
    if (!method) return nullptr;
    // The multiplication spreads the address over the high bits: the top 6 choose the first place
    // and the next 6 the second.
    const uint64_t mixed = uint64_t(reinterpret_cast<uintptr_t>(method)) * 0x9E3779B97F4A7C15ull;
    Front& first = front_[mixed >> (64 - kFrontBits)];
    if (const char* full = frontFull(first, method)) return full;
    Front& second = front_[(mixed >> (64 - 2 * kFrontBits)) & (front_.size() - 1)];
    if (const char* full = frontFull(second, method)) return full;
    // The second place is filled only when another name holds the first.
    return fullNameHashed(method, first.key && first.key != method ? second : first);
}

const char* ScriptMethodNames::fullNameHashed(const char* method, Front& front) {
    uint32_t hash = 2166136261u;
    size_t length = 0;
    for (auto p = reinterpret_cast<const unsigned char*>(method); *p; ++p, ++length) hash = (hash ^ *p) * 16777619u;
    Recent& r = recent_[hash % recent_.size()];
    if (r.full && r.hash == hash && r.method.size() == length && std::memcmp(r.method.data(), method, length) == 0) {
        // Only when the kernel returns this very address is the text there known to be fixed;
        // otherwise the front must compare text at each hit.
        if (r.kept != method && v_ScriptKernel_keepName(method) == method) r.kept = method;
        front = {method, &r, r.kept == method ? r.full : nullptr};
        return r.full;
    }
    const char* full = lookUp(method);
    if (full) {
        r.hash = hash;
        r.method.assign(method, length);
        r.full = full;
        r.kept = v_ScriptKernel_keepName(method) == method ? method : nullptr;
        front = {method, &r, r.kept ? full : nullptr};
    }
    return full;
}

const char* ScriptMethodNames::lookUp(const char* method) {
    // A refused name also gets an entry, with null text, so later lookups neither rebuild it nor
    // log again.
    auto [it, made] = byMethod_.try_emplace(method);
    Full& full = it->second;
    if (made) {
        // The 2 is for "::"; a class name of 11 characters leaves 242 for the method.
        size_t length = className_.size() + 2 + it->first.size();
        if (length <= kMaxFullName) {
            full.own = className_ + "::" + it->first;
            full.text = v_ScriptKernel_keepName(full.own.c_str());
            if (full.text)
                full.own.clear();
            else
                full.text = full.own.c_str();
        } else {
            slog("^1Script method name too long for %s: %.40s...", className_.c_str(), method);
        }
    }
    return full.text;
}

bool callScriptMethod(ScriptMethodNames& names, v_ScriptObject* self, const char* method, int count,
                      v_ScriptValue* args, v_ScriptThread** thread) {
    v_ScriptThread* t = thread ? *thread : nullptr;
    const char* full = names.fullName(method);
    // A refused name or a failed method call goes on to the global function of the plain name.
    if (full && v_ScriptKernel_callMethod(t, self, full, count, args)) return true;
    return method && v_ScriptObject__sGlobalCall(method, count, args, t);
}
