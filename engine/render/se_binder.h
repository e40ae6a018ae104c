#pragma once
// The renderer core's name binder: the rest of the render back end reaches
// the core's operations by name through it, as it would a driver library's.
#include "engine/runtime/binder.h"

class SE_Binder : public u_Binder {
public:
    // There is no library to open: every name is the core's.
    bool open(const char*) override { return true; }
    // The core operation of that name, null for a name it does not know.
    void* lookup(const char* entryName) override;
};

SE_Binder& seBinder();
