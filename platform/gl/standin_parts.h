#pragma once
// What the stand-ins share inside the platform layer.
#include <cstring>

#include "platform/gl/gl_api.h"

namespace plat::gl {

// One entry point a stand-in serves, by its name.
struct NamedEntry {
    const char* name;
    void* proc;
};

template <class F>
void* entryOf(F f) {
    return reinterpret_cast<void*>(f);
}

// The entry of that name in a stand-in's table, null when it has none.
template <size_t N>
void* findEntry(const NamedEntry (&entries)[N], const char* name) {
    for (const NamedEntry& e : entries)
        if (std::strcmp(e.name, name) == 0) return e.proc;
    return nullptr;
}

// A driver entry point, null when the driver does not know the name.
void* driverProc(const char* name);
template <class F>
F driverEntry(const char* name) {
    return reinterpret_cast<F>(driverProc(name));
}

// The entry that a call made by one stand-in reaches: another stand-in's
// where one serves the name, else the driver's.
void* topProc(const char* name);
template <class F>
F topEntry(const char* name) {
    return reinterpret_cast<F>(topProc(name));
}

// Writes a note to the stand-ins' log.
void standInNote(const char* line);

// Register combiners and texture shaders: `install` binds the driver
// entries they need (false when one is missing); `proc` answers their names
// while installed.
// `next` answers the entries below the stand-in (other stand-ins, then
// the driver).
bool installCombinerStandIn(void* (*next)(const char*));
void uninstallCombinerStandIn();
void* combinerStandInProc(const char* name);

void* swapControlStandInProc(const char* name);

// Vertex array range and fences over buffer objects and sync objects.
bool installRangeStandIn(void* (*next)(const char*), bool syncObjects, bool bufferStorage);
void uninstallRangeStandIn();
void* rangeStandInProc(const char* name);

// Vertex array objects (with element arrays, mapping and attribute arrays)
// over buffer objects.
bool installArrayObjectStandIn(void* (*next)(const char*));
void uninstallArrayObjectStandIn();
void* arrayObjectStandInProc(const char* name);

}  // namespace plat::gl
