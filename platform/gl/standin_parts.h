#pragma once
// What the stand-ins share inside the platform layer.
#include "platform/gl/gl_api.h"

namespace plat::gl {

// A driver entry point, null when the driver does not know the name.
void* driverProc(const char* name);
template <class F>
F driverEntry(const char* name) {
    return reinterpret_cast<F>(driverProc(name));
}

// Writes a note to the stand-ins' log.
void standInNote(const char* line);

// Register combiners and texture shaders: `install` binds the driver
// entries they need (false when one is missing); `proc` answers their names
// while installed.
bool installCombinerStandIn();
void uninstallCombinerStandIn();
void* combinerStandInProc(const char* name);

void* swapControlStandInProc(const char* name);

}  // namespace plat::gl
