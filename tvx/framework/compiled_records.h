#pragma once
// The script compiler's output as the game reads it: function records one
// after another, each a kind byte, the 32-bit little-endian offset (from the
// start of the output) just past the record, and the function's body.
#include <cstddef>
#include <vector>

struct CompiledRecord {
    const char* body;
    int length;
};

// The records' bodies, when every record ends after its header and within
// the output; else none and false, with a log line naming the damaged
// record's place.
bool splitCompiledRecords(const char* bytes, size_t size, std::vector<CompiledRecord>& records);
