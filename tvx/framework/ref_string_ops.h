#pragma once
// The game module's operations on the engine's shared string `RefString`,
// beside the class (whose record, sharing and stream form are the engine's).
// Positions and counts are clamped to the text: nothing reads or writes
// outside it.
#include <cstdint>

#include "engine/runtime/shared/ref_string.h"

namespace refstring {

// Texts formatted by format() and appendFormat() are cut to this many bytes
// with their NUL.
constexpr int32_t kFormatBuffer = 16384;

// The first n characters of a buffer.
RefString fromBuffer(const char* buffer, int32_t n);
// The program's string resource of that id; the empty string for none.
RefString fromResource(uint32_t id);

// Formats printf-style into the string; the characters stored. A longer
// text is cut, with a log line.
int32_t format(RefString& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t appendFormat(RefString& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Copies min(length, size - 1) characters and a NUL; the count copied.
int32_t copyTo(const RefString& s, char* buffer, int32_t size);
// At most count characters from pos, no more than remain.
RefString substr(const RefString& s, int32_t pos, int32_t count);
void erase(RefString& s, int32_t pos, int32_t count);
void insert(RefString& s, int32_t pos, int32_t count, char ch);
// -1, 0 or 1 by unsigned bytes; a null text on either side counts as "".
int compare(const RefString& s, const char* text);
// The sign of the comparison ignoring case.
int compareNoCase(const RefString& s, const char* text);

}  // namespace refstring

// A new record of both texts.
RefString& operator+=(RefString& s, const RefString& other);
