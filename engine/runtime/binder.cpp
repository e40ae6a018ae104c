/*
 * Holds at most one loaded library: opening replaces the previous one, lookups answer null while
 * none is loaded, and destruction unloads it.
 */
#include "engine/runtime/binder.h"

u_DllBinder::~u_DllBinder() { u_DllBinder::close(); }

bool u_DllBinder::open(const char* fileName) {
    if (library_) close();
    library_ = plat::loadModule(fileName);
    return library_ != nullptr;
}

void u_DllBinder::close() {
    if (!library_) return;
    plat::freeModule(library_);
    library_ = nullptr;
}

void* u_DllBinder::lookup(const char* entryName) {
    return library_ ? plat::findSymbol(library_, entryName) : nullptr;
}
