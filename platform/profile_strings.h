#pragma once
// Values of INI-style files ("[section]" lines, then "key=value" lines), read
// and written the way the game's profile-string calls behave: sections and
// keys match ignoring case, values lose the blanks around them and one pair
// of enclosing quotes, and a write rewrites the file in one step (a
// temporary file renamed over it) keeping every other line. Nothing is
// cached, so every read sees the file as it is.
#include <cstddef>

namespace plat {

// Copies the value of key in section (or the default when either is
// missing; null counts as "") into the buffer, cut to size - 1 characters;
// the number of characters copied. A null key lists the section's keys and
// a null section the file's sections, each ended by a NUL, the list by one
// more (cut to size - 2 characters then).
size_t profileString(const char* section, const char* key, const char* defaultValue, char* buffer, size_t size,
                     const char* file);

// The value as a whole number (decimal, or hexadecimal after "0x"; an
// optional sign; what follows the digits is ignored, no digits give 0); the
// default when the key is missing or its value empty.
int profileInt(const char* section, const char* key, int defaultValue, const char* file);

// Sets key in section to value, adding section and key where missing and
// creating the file. A null value removes the key, a null key the whole
// section; null section, key and value only ask to forget a cached copy
// (there is none). False when the file cannot be written.
bool writeProfileString(const char* section, const char* key, const char* value, const char* file);

}  // namespace plat
