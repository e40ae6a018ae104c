#pragma once
// Our own forms of vendor GL extensions that the driver lacks, built on
// what it has: register combiners and texture shaders over ARB fragment
// programs, vertex array range with fences over a mapped buffer object and
// sync objects, vertex array objects over buffer objects, and the
// swap-control call over the driver's swap interval.
// The renderer's function table asks here for every name it binds, after
// the driver's extension string has been extended with the stand-ins'.
#include <string>

namespace plat::gl {

// Where the stand-ins' one-time notes go (the engine's log); null: stderr.
void setStandInLog(void (*sink)(const char* line));

// Stand-ins serve only while allowed: by default, unless the environment
// variable VORN_GL_STANDINS is "0" or "off".
void allowStandIns(bool allowed);
bool standInsAllowed();

// With a context current: picks the stand-ins for the extensions this
// driver string lacks (each logged once per process), binds the driver
// entry points they are built on, and answers the string with the
// stand-ins' extension names added. Not allowed: the string unchanged.
std::string installStandIns(const char* driverExtensions);
// Drops the installed stand-ins and their GL objects' bookkeeping.
void uninstallStandIns();

// The installed stand-ins' entry point for a GL name, including the core
// entries they watch (enables, client states, array pointers, texture
// environment, display lists, draws);
// null when no installed stand-in serves the name.
void* standInProc(const char* name);

}  // namespace plat::gl
