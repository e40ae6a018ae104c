#pragma once
// The files of a folder whose names end in a given extension, as the engine
// enumerates its libraries with wildcard searches.
#include <string>
#include <vector>

namespace plat {

// Names (not paths) of the plain files in `folder` (a Windows spelling)
// whose names end with `extension` ignoring case, such as ".mat"; folders,
// hidden files (a leading dot) and other special files are left out. Sorted
// byte-wise, so the order does not depend on the file system.
std::vector<std::string> listFolder(const char* folder, const char* extension);

// The absolute spelling of a path (relative names against the current
// folder); the name itself when it cannot be resolved.
std::string absolutePath(const char* name);

}  // namespace plat
