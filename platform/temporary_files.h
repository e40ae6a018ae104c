#pragma once
// Temporary files: a folder for them and new files with unique names.
#include <string>

namespace plat {

// $TMPDIR when set, else /tmp; with a trailing slash.
std::string temporaryFolder();

// Creates a new empty file (owner-only rights) named `prefix`, six unique
// characters and ".tmp" in `folder` (the temporary folder when null or
// empty); its path, or "" when none could be made.
std::string makeTemporaryFile(const char* folder, const char* prefix);

}  // namespace plat
