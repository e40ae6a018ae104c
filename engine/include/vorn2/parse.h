#pragma once
// The text compiler: description files (mode 0), record files (mode 1) and
// scripts (mode 2) become byte streams through three caller callbacks.
//
// One compile at a time, on the main thread; a callback must not start
// another compile. On failure the callbacks may already hold part of the
// output (everything up to the last commit point): discard it.
#include <stdint.h>

#include "vorn2/api.h"

typedef void (*ParseWriteFn)(void* context, const void* bytes, int32_t count);
typedef int32_t (*ParseTellFn)(void* context);
// Origin 0 counts from the start.
typedef void (*ParseSeekFn)(void* context, int32_t position, int origin);

// Compiles the file at path from startOffset. False when the file cannot be
// opened (no message) or the text does not parse.
VORN2_API bool parseFile(ParseWriteFn write, ParseTellFn tell, ParseSeekFn seek, void* context,
                         const char* path, int32_t startOffset, int32_t firstLine, int32_t mode);
// Compiles length bytes at text; false for a null text or a negative length.
VORN2_API bool parseBuffer(ParseWriteFn write, ParseTellFn tell, ParseSeekFn seek, void* context,
                           const char* text, int32_t length, const char* sourceName,
                           int32_t firstLine, int32_t mode);
// "Parse error! File: %s Line: %d" after a failed compile, empty after a good
// one; valid until the next compile.
VORN2_API const char* parseGetError(void);

// Reads "#define NAME VALUE" lines into the header table used by every later
// compile: -1 for a null or empty path or a file that cannot be opened, else 0.
VORN2_API int32_t parseLoadScriptHeaderFile(const char* path);
// Header table entry name -> value (a null value is the empty text).
VORN2_API void parseAddSymbolTranslation(const char* name, const char* value);
VORN2_API void parseClearScriptHeaders(void);
