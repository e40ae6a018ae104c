#pragma once
// Script calls on game objects: a method name that a script gives is looked
// up as "<Class>::<method>" (a script function, else a native method), then
// as a global function. The full name of each class and method is made once
// and kept, so a call builds no text.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "vorn2/script.h"

class ScriptMethodNames {
public:
    // Full names hold at most this many characters, as the scripts' own
    // name buffers did.
    static constexpr size_t kMaxFullName = 255;

    explicit ScriptMethodNames(const char* className);
    ScriptMethodNames(const ScriptMethodNames&) = delete;
    ScriptMethodNames& operator=(const ScriptMethodNames&) = delete;

    // "<Class>::<method>"; null (logged once per name) for a name whose full
    // name would be longer than kMaxFullName.
    const char* fullName(const char* method);
    const std::string& className() const { return className_; }

private:
    // The names seen last, by a hash of their text.
    struct Recent {
        uint32_t hash = 0;
        std::string method;
        const char* full = nullptr;
        // The address the kernel confirmed as its kept copy of the method.
        const char* kept = nullptr;
    };
    // A script gives a method name from its code, at the same address at
    // every call: a front keyed by that address, confirmed by the text,
    // saves hashing it. A name the kernel keeps (scripts' method names are)
    // never changes at its address, so its address alone confirms it, and
    // its full name is kept beside it. A name has two places in the front,
    // so that two names of one script that meet at one place do not push
    // each other out at every call.
    struct Front {
        const char* key = nullptr;
        const Recent* slot = nullptr;
        const char* keptFull = nullptr;
    };
    static constexpr unsigned kFrontBits = 6;
    static const char* frontFull(const Front& front, const char* method);
    const char* fullNameHashed(const char* method, Front& front);
    const char* lookUp(const char* method);

    std::string className_;
    std::array<Front, size_t(1) << kFrontBits> front_{};
    std::array<Recent, 128> recent_{};
    // Full names by method: the kernel's kept copy, which it knows by its
    // address alone, or (when the kernel keeps no more) one of our own;
    // null marks a name refused.
    struct Full {
        std::string own;
        const char* text = nullptr;
    };
    std::unordered_map<std::string, Full> byMethod_;
};

// The call of a script-visible game object: the class's method, else the
// global function of the plain name.
bool callScriptMethod(ScriptMethodNames& names, v_ScriptObject* self, const char* method, int count,
                      v_ScriptValue* args, v_ScriptThread** thread);
