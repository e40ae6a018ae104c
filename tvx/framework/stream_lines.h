#pragma once
// Text lines of an engine stream, as the game's text files are read.
#include <string>

#include "vorn2/streams.h"

// Reads one line as GenericOI_Gets does (a line feed ends it, carriage
// returns are dropped, at most size - 1 characters). False, with an empty
// buffer, once the stream gives nothing more: at its end, or when a read
// fails, so that a stream that cannot be read never loops.
bool readStreamLine(GenericIORef* stream, char* buffer, int size);

// The same for a line of any length.
bool readStreamLine(GenericIORef* stream, std::string& line);
