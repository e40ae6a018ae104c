#pragma once
// What the framework's tools read of the program's surroundings: values of
// INI-style files (as the profile-string calls read them), temporary files
// and the version of the program's files.
#include <cstddef>
#include <cstdint>

#include "engine/runtime/shared/ref_string.h"

// The value of key in section of the file, or the default; cut to size - 1
// characters. The characters copied.
int32_t iniReadString(const char* section, const char* key, const char* defaultValue, char* buffer, size_t size,
                      const char* file);
int32_t iniReadInt(const char* section, const char* key, int32_t defaultValue, const char* file);
// Sets a value (a null value removes the key, a null key the section);
// false when the file cannot be written.
bool iniWriteString(const char* section, const char* key, const char* value, const char* file);
// Forgets any cached copy of the file, so that the next read sees it anew.
void iniRefresh(const char* file);

// A new empty file in the temporary folder whose name begins with the
// prefix; "" when none could be made.
RefString makeTemporaryFile(const char* prefix);

// The version words of one of the program's files: the most significant
// holds major and minor number (high and low half), the least significant
// the build and revision. False when the file has no version.
bool fileVersionWords(const char* fileName, uint32_t& mostSignificant, uint32_t& leastSignificant);
