// Each registry maps a name to a function and is made on first registration
// and kept for the life of the process. Keys are the registering caller's
// own texts, compared as byte strings.
#include "engine/runtime/script_registry.h"

#include <cstring>
#include <map>
#include <new>

#include "engine/runtime/script_thread.h"

namespace {

struct NameLess {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

template <typename Fn>
using Registry = std::map<const char*, Fn, NameLess>;

Registry<ScriptGlobalFunction>* gGlobalFunctions = nullptr;
Registry<ScriptMethodFunction>* gMethods = nullptr;
Registry<ScriptGetValueFunction>* gGlobalValues = nullptr;
void (*gMethodsChanged)() = nullptr;

template <typename Fn>
void registerIn(Registry<Fn>*& registry, const char* name, Fn fn) {
    if (!name || !*name) return;
    if (!registry) registry = new Registry<Fn>();
    registry->erase(name);
    if (fn) registry->emplace(name, fn);
}

template <typename Fn>
Fn lookup(const Registry<Fn>* registry, const char* name) {
    if (!registry || !name) return nullptr;
    auto it = registry->find(name);
    return it == registry->end() ? nullptr : it->second;
}

}  // namespace

void* v_ScriptValue__alloc(size_t size) { return ::operator new(size, std::nothrow); }

void v_ScriptValue__free(void* block) {
    if (block) ::operator delete(block);
}

void v_ScriptObject_registerGlobalFunction(const char* name, ScriptGlobalFunction fn) {
    registerIn(gGlobalFunctions, name, fn);
}

void v_ScriptObject_registerMethodFunction(const char* fullName, ScriptMethodFunction fn) {
    registerIn(gMethods, fullName, fn);
    if (gMethodsChanged) gMethodsChanged();
}

void v_ScriptObject_registerGlobalGetValue(const char* name, ScriptGetValueFunction fn) {
    registerIn(gGlobalValues, name, fn);
}

bool v_ScriptObject__sGlobalCall(const char* name, int count, v_ScriptValue* args,
                                 v_ScriptThread* thread) {
    ScriptGlobalFunction fn = lookup(gGlobalFunctions, name);
    return fn && fn(count, args, thread ? thread->handle() : nullptr);
}

bool v_ScriptObject__sGlobalGetValue(v_ScriptValue* result, const char* name) {
    ScriptGetValueFunction fn = lookup(gGlobalValues, name);
    return fn && fn(result);
}

ScriptMethodFunction findNativeMethod(const char* fullName) { return lookup(gMethods, fullName); }

void scriptMethodsChangedHook(void (*changed)()) { gMethodsChanged = changed; }

bool callNativeMethod(v_ScriptObject* self, const char* fullName, int count, v_ScriptValue* args,
                      v_ScriptThread* thread) {
    ScriptMethodFunction fn = lookup(gMethods, fullName);
    return fn && fn(self, count, args, thread ? thread->handle() : nullptr);
}
