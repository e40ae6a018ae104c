#pragma once
// The compiler's entry over any stream; parseFile and parseBuffer open one.
#include <cstdint>

#include "vorn2/parse.h"

class GenericIO;

// Modes of compileText; any other mode compiles nothing and succeeds.
enum CompileMode : int32_t { kModeDescription = 0, kModeRecord = 1, kModeScript = 2 };

// Compiles `input` from its position to its end in `mode`. True when no
// parse error occurred; errors are logged and kept for parseGetError.
bool compileText(ParseWriteFn write, ParseTellFn tell, ParseSeekFn seek, void* context, GenericIO& input,
                 const char* sourceName, int32_t firstLine, int32_t mode);
