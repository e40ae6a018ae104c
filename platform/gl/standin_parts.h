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

// Points each entry of (entry, name) pairs at the entry of that name that
// `next` answers; false at the first name it answers none for.
template <class F, class... Rest>
bool nextEntries(void* (*next)(const char*), F& entry, const char* name, Rest&... rest) {
    entry = reinterpret_cast<F>(next(name));
    if (!entry) return false;
    if constexpr (sizeof...(Rest) > 0)
        return nextEntries(next, rest...);
    else
        return true;
}

// Binds `buffer` to `target` (the array or the element array buffer) for
// the length of `use`, then binds again what was bound before. `driver`
// holds the stand-in's getIntegerv and bindBuffer entries.
template <class Driver, class Use>
void withBuffer(const Driver& driver, GLenum target, GLuint buffer, Use use) {
    GLint previous = 0;
    driver.getIntegerv(target == GL_ARRAY_BUFFER_ARB ? GL_ARRAY_BUFFER_BINDING_ARB
                                                     : GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB,
                       &previous);
    driver.bindBuffer(target, buffer);
    use();
    driver.bindBuffer(target, static_cast<GLuint>(previous));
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
