#pragma once
// The game module's operations on the engine's file-name class `FilePath`
// (an empty path is FilePath("")).
#include "engine/runtime/shared/file_path.h"
#include "engine/runtime/shared/ref_string.h"

// The folder part with its trailing "\"; empty when the path has none.
RefString filePathDirectory(const FilePath& path);
// Replaces the extension and tells whether that file exists.
bool setExtensionAndCheck(FilePath& path, const char* extension);
