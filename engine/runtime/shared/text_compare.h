#pragma once
// Case-insensitive comparison of texts, ASCII letters only (what the C
// locale does), so that the result and the order it gives do not depend on
// the machine's locale. Compiled into both libraries.
#include <cstddef>

// Negative, zero or positive as a sorts before, equals or after b.
int textCompareNoCase(const char* a, const char* b);
// The same over at most n characters.
int textCompareNoCase(const char* a, const char* b, size_t n);
