// The kernel of cooperative script threads: the table of compiled functions
// and the set of waiting threads, resumed once per frame in id order.
#include "engine/runtime/script_kernel.h"

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "engine/runtime/script_interpreter.h"
#include "engine/runtime/script_registry.h"
#include "engine/runtime/word_hash.h"
#include "vorn2/runtime.h"
#include "vorn2/script.h"

namespace {

struct NameLess {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// Waiting threads in id order. Ids wrap, so two threads may share one; the
// creation serial keeps both entries apart.
struct WaitKey {
    std::int32_t id;
    std::uint64_t serial;
    bool operator<(const WaitKey& o) const { return id != o.id ? id < o.id : serial < o.serial; }
};

using WaitingSet = std::map<WaitKey, v_ScriptThread*>;
using FunctionTable = std::map<const char*, v_ScriptFunction*, NameLess>;

WaitingSet* gWaiting = nullptr;
// Counts the changes of the waiting set: a walk whose count did not move
// while a thread ran knows the entry it saw next is still there.
std::uint64_t gWaitingChanges = 0;
FunctionTable* gFunctions = nullptr;

// Calls resolve a full method name to a script function, else to a native
// method. Both tables change rarely, so each name resolved is kept in a
// small table hashed by the name's text; any change of either clears it.
struct Resolved {
    std::uint64_t hash = 0;
    std::string name;
    // The kept copy of the name (see v_ScriptKernel_keepName) once the slot
    // was reached through it: its address alone confirms the slot.
    const char* kept = nullptr;
    bool used = false;
    v_ScriptFunction* fn = nullptr;
    ScriptMethodFunction native = nullptr;
};
constexpr std::size_t kResolvedSlots = 256;
Resolved* gResolved = nullptr;

// A name usually sits at one address of its caller's code or buffer: a
// front keyed by that address, confirmed by the text, saves the hash. A
// name has two places in it, so that two names met in turn that share one
// place do not push each other out at every call.
struct Front {
    const char* key = nullptr;
    Resolved* slot = nullptr;
};
constexpr unsigned kFrontBits = 6;
constexpr std::size_t kFrontSlots = std::size_t(1) << kFrontBits;
Front gFront[kFrontSlots];

// Names kept for the process by v_ScriptKernel_keepName: one copy per text,
// never freed, so that callers holding one may be known by its address.
// Bounded, so that code made of ever new names cannot grow it for ever.
struct KeptNames {
    static constexpr std::size_t kMaxNames = 65536;
    static constexpr std::size_t kMaxLength = 1024;
    std::unordered_set<std::string_view> byText;
    std::unordered_set<const char*> byAddress;
};
KeptNames& keptNames() {
    static KeptNames* names = new KeptNames();  // outlives every static that holds a kept name
    return *names;
}

bool isKeptName(const char* name) {
    const KeptNames& k = keptNames();
    return k.byAddress.count(name) != 0;
}

void clearCache() {
    if (gResolved)
        for (std::size_t i = 0; i < kResolvedSlots; ++i) gResolved[i] = Resolved();
    for (Front& f : gFront) f = Front();
}

std::uint64_t hashName(const char* name, std::size_t& length) {
    length = std::strlen(name);
    return hashNameWords(reinterpret_cast<const std::uint8_t*>(name), length, [](std::uint64_t w) { return w; });
}

// The name's entry when the front has it, else through the hashed table
// (kept out of line, so that a call that finds its name saves few registers).
[[gnu::noinline]] const Resolved& resolveHashed(const char* name, Front& front) {
    if (!gResolved) {
        gResolved = new Resolved[kResolvedSlots];
        scriptMethodsChangedHook(clearCache);
    }
    std::size_t length = 0;
    std::uint64_t h = hashName(name, length);
    Resolved& slot = gResolved[h % kResolvedSlots];
    front = {name, &slot};
    if (slot.used && slot.hash == h && slot.name.size() == length && std::memcmp(slot.name.data(), name, length) == 0) {
        if (!slot.kept && isKeptName(name)) slot.kept = name;
        return slot;
    }
    auto it = gFunctions->find(name);
    slot.hash = h;
    slot.name.assign(name, length);
    slot.used = true;
    slot.kept = isKeptName(name) ? name : nullptr;
    slot.fn = it == gFunctions->end() ? nullptr : it->second;
    slot.native = slot.fn ? nullptr : findNativeMethod(name);
    return slot;
}

// A front with a key points at a slot in use (both are cleared together).
// A slot taken over by another name since fails both tests.
bool frontHolds(const Front& front, const char* name) {
    return front.key == name && (front.slot->kept == name || std::strcmp(front.slot->name.c_str(), name) == 0);
}

const Resolved& resolve(const char* name) {
    // Buffers on the native stack differ by the stride of a call level, so
    // the address is mixed before it picks a place.
    std::uint64_t mixed = std::uint64_t(reinterpret_cast<std::uintptr_t>(name)) * 0x9E3779B97F4A7C15ull;
    Front& first = gFront[mixed >> (64 - kFrontBits)];
    if (frontHolds(first, name)) return *first.slot;
    Front& second = gFront[(mixed >> (64 - 2 * kFrontBits)) & (kFrontSlots - 1)];
    if (frontHolds(second, name)) return *second.slot;
    return resolveHashed(name, first.key && first.key != name ? second : first);
}

WaitKey keyOf(const v_ScriptThread* t) { return {t->id, t->serial}; }

void enterWaiting(v_ScriptThread* t) {
    if (!gWaiting || t->inWaitingSet) return;
    gWaiting->emplace(keyOf(t), t);
    ++gWaitingChanges;
    t->inWaitingSet = true;
    t->ref();
}

// True when the thread was in the set.
bool leaveWaiting(v_ScriptThread* t) {
    if (!gWaiting || !t->inWaitingSet) return false;
    gWaiting->erase(keyOf(t));
    ++gWaitingChanges;
    t->inWaitingSet = false;
    t->deref();
    return true;
}

// Releases every waiting thread; a release may run script code that
// touches the set again, so it is emptied first.
void releaseWaiting() {
    if (!gWaiting) return;
    ++gWaitingChanges;
    WaitingSet threads;
    threads.swap(*gWaiting);
    for (auto& [key, t] : threads) {
        t->inWaitingSet = false;
        t->deref();
    }
}

void removeFunction(FunctionTable::iterator it) {
    v_ScriptFunction* fn = it->second;
    gFunctions->erase(it);
    clearCache();
    fn->retire();
}

bool keyIs(const char* key, const char* name) { return std::strcmp(key, name) == 0; }

}  // namespace

v_ScriptThread* newScriptThread() {
    v_ScriptThread* t = new v_ScriptThread();
    // The first reference makes it live; it is the caller's.
    t->ref();
    return t;
}

void v_ScriptKernel_initialize() {
    if (!gWaiting) {
        gWaiting = new WaitingSet();
        ++gWaitingChanges;
    }
    if (!gFunctions) gFunctions = new FunctionTable();
}

void v_ScriptKernel_shutdown() {
    releaseWaiting();
    delete gWaiting;
    gWaiting = nullptr;
    if (gFunctions) {
        FunctionTable functions;
        functions.swap(*gFunctions);
        delete gFunctions;
        gFunctions = nullptr;
        clearCache();
        for (auto& [name, fn] : functions) fn->retire();
    }
    releaseFramePool();
}

void v_ScriptKernel_reset() { releaseWaiting(); }

void v_ScriptKernel_update() {
    if (!gWaiting) return;
    auto it = gWaiting->begin();
    while (it != gWaiting->end()) {
        v_ScriptThread* t = it->second;
        // The walk goes on from the entry that followed this one before it
        // ran. When the run changed the set (more than this thread leaving
        // it), that entry is found again by key, and after the last entry
        // the walk goes on with any that entered meanwhile.
        WaitKey key = it->first;
        auto next = std::next(it);
        bool more = next != gWaiting->end();
        WaitKey nextKey = more ? next->first : WaitKey{};
        std::uint64_t unchanged = gWaitingChanges;
        if (t->state == 2) {
            t->ref();
            resumeThread(t);
            if (t->state != 2 && leaveWaiting(t)) ++unchanged;
            t->deref();
        }
        if (!gWaiting) return;
        if (gWaitingChanges == unchanged)
            it = next;
        else
            it = more ? gWaiting->lower_bound(nextKey) : gWaiting->upper_bound(key);
    }
}

void v_ScriptKernel_newFunction(const void* record, int length) {
    if (!gFunctions) {
        slog("^1Error: script function given before the script kernel was initialized");
        return;
    }
    v_ScriptFunction* fn =
        length > 0 ? v_ScriptFunction::create(static_cast<const std::uint8_t*>(record), std::size_t(length))
                   : nullptr;
    if (!fn) {
        slog("^1Error: damaged script function record (%d bytes) ignored", length);
        return;
    }
    fn->ref();  // the table's reference
    auto it = gFunctions->find(fn->name);
    if (it != gFunctions->end()) removeFunction(it);
    gFunctions->emplace(fn->name, fn);
    clearCache();
}

void v_ScriptKernel_delFunction(const char* name) {
    if (!gFunctions || !name) return;
    auto it = gFunctions->find(name);
    if (it != gFunctions->end()) removeFunction(it);
}

v_ScriptThread** v_ScriptKernel_newThread() { return newScriptThread()->handle(); }

const char* v_ScriptKernel_keepName(const char* name) {
    if (!name) return nullptr;
    KeptNames& k = keptNames();
    std::string_view text(name);
    auto it = k.byText.find(text);
    if (it != k.byText.end()) return it->data();
    if (k.byText.size() >= KeptNames::kMaxNames || text.size() > KeptNames::kMaxLength) return nullptr;
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, name, text.size() + 1);
    k.byText.emplace(copy, text.size());
    k.byAddress.insert(copy);
    return copy;
}

namespace {

// Runs what the name resolved to; a thread that sleeps in it starts waiting.
[[gnu::always_inline]] inline bool callResolved(v_ScriptThread* thread, v_ScriptObject* self, const Resolved& found,
                                                int count, v_ScriptValue* args) {
    bool handled = true;
    if (found.fn)
        runFunction(thread, self, found.fn, count, args);
    else
        handled = found.native && found.native(self, count, args, thread->handle());
    if (handled && thread->state == 2) enterWaiting(thread);
    return handled;
}

// A call before the kernel has its table of functions: native methods only.
[[gnu::noinline]] bool callUnresolved(v_ScriptThread* thread, v_ScriptObject* self, const char* fullName, int count,
                                      v_ScriptValue* args) {
    bool handled = callNativeMethod(self, fullName, count, args, thread);
    if (handled && thread->state == 2) enterWaiting(thread);
    return handled;
}

// A call with no run of the thread further up the native stack: the call
// holds the thread itself.
[[gnu::noinline]] bool callHeld(v_ScriptThread* thread, v_ScriptObject* self, const char* fullName, int count,
                                v_ScriptValue* args) {
    thread->ref();
    bool handled = gFunctions ? callResolved(thread, self, resolve(fullName), count, args)
                              : callUnresolved(thread, self, fullName, count, args);
    thread->deref();
    return handled;
}

}  // namespace

bool v_ScriptKernel_callMethod(v_ScriptThread* thread, v_ScriptObject* self, const char* fullName, int count,
                               v_ScriptValue* args) {
    if (!thread || !fullName || (thread->state != 0 && thread->state != 1)) return false;
    if (thread->activeRuns == 0) return callHeld(thread, self, fullName, count, args);
    // A run of the thread further up the native stack holds it already.
    if (!gFunctions) return callUnresolved(thread, self, fullName, count, args);
    return callResolved(thread, self, resolve(fullName), count, args);
}

void v_ScriptKernel_wakeThread(v_ScriptThread* thread) {
    // A run of the thread further up the native stack resumes it itself.
    if (!thread || thread->state != 2 || thread->activeRuns > 0) return;
    thread->ref();
    resumeThread(thread);
    leaveWaiting(thread);
    thread->deref();
}

bool v_ScriptKernel_setLimit(const char* key, int value) {
    if (!key || value < 1) return false;
    if (keyIs(key, "callDepth"))
        scriptLimits().callDepth = std::uint32_t(value);
    else if (keyIs(key, "steps"))
        scriptLimits().steps = std::uint64_t(value);
    else if (keyIs(key, "messages"))
        scriptLimits().messages = std::uint32_t(value);
    else if (keyIs(key, "threads"))
        scriptLimits().threads = std::uint32_t(value);
    else
        return false;
    return true;
}
