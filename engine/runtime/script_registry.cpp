// Each registry maps a name to a function and is made on first registration
// and kept for the life of the process. Keys are copies, compared as byte
// strings: a name may live in a module that is unloaded later.
#include "engine/runtime/script_registry.h"

#include <map>
#include <new>
#include <string>
#include <string_view>

#include "engine/runtime/script_thread.h"

namespace {

// std::less<> lets find take a string_view, so a lookup compares the caller's characters without
// building a std::string.
template <typename Fn>
using Registry = std::map<std::string, Fn, std::less<>>;

Registry<ScriptGlobalFunction>* gGlobalFunctions = nullptr;
Registry<ScriptMethodFunction>* gMethods = nullptr;
Registry<ScriptGetValueFunction>* gGlobalValues = nullptr;
void (*gMethodsChanged)() = nullptr;

// A null fn removes the name, and a null or empty name is ignored. The registry is passed by
// reference because the first registration creates it.
template <typename Fn>
void registerIn(Registry<Fn>*& registry, const char* name, Fn fn) {
    if (!name || !*name) return;
    if (!registry) registry = new Registry<Fn>();
    // emplace leaves an existing entry alone, so the old one goes first: registering "f" with A
    // and then B leaves B, and a further null leaves no "f".
    if (auto it = registry->find(std::string_view(name)); it != registry->end()) registry->erase(it);
    if (fn) registry->emplace(name, fn);
}

template <typename Fn>
Fn lookup(const Registry<Fn>* registry, const char* name) {
    if (!registry || !name) return nullptr;
    auto it = registry->find(std::string_view(name));
    return it == registry->end() ? nullptr : it->second;
}

}  // namespace

// Null when memory runs out, instead of an exception.
void* v_ScriptValue__alloc(size_t size) { return ::operator new(size, std::nothrow); }

void v_ScriptValue__free(void* block) {
    if (block) ::operator delete(block);
}

void v_ScriptObject_registerGlobalFunction(const char* name, ScriptGlobalFunction fn) {
    registerIn(gGlobalFunctions, name, fn);
}

void v_ScriptObject_registerMethodFunction(const char* fullName, ScriptMethodFunction fn) {
    registerIn(gMethods, fullName, fn);
    // Called after the map has changed, so that a hook looking names up again gets the new state.
    if (gMethodsChanged) gMethodsChanged();
}

void v_ScriptObject_registerGlobalGetValue(const char* name, ScriptGetValueFunction fn) {
    registerIn(gGlobalValues, name, fn);
}

// False means either that no function has that name or that the function itself returned false.
// The function gets the address of the thread's cell, or null without a thread.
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
