#pragma once
// Loading of shared libraries by their Windows names, and the program's own
// identity.
#include <string>

namespace plat {

using Module = void*;

// Loads a library named as on Windows ("tvx.dll"): the ".dll" suffix becomes
// ".so", and the file is sought in the program's folder, then the working
// directory, then the usual library path. Null when it cannot be loaded.
Module loadModule(const char* name);
// The native file name of a Windows library name (".dll" becomes ".so",
// backslashes become slashes), for loaders that search by themselves.
std::string nativeModuleName(const char* name);
void* findSymbol(Module module, const char* symbol);
void freeModule(Module module);

// Full path of the running executable, and its folder.
const std::string& programPath();
std::string programFolder();

}  // namespace plat
