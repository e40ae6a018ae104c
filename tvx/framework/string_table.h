#pragma once
// An indexed list of strings with the file form of a model folder's
// "STRINGS.BIN": a u32 count, then per string a u32 length and its bytes
// (no terminator), little-endian. Index -1 stands for no string.
#include <cstdint>
#include <vector>

#include "engine/runtime/shared/ref_string.h"
#include "vorn2/streams.h"

class StringTable {
public:
    void clear() { strings_.clear(); }
    // -1 for the empty text; else the first equal string's index, or that
    // of a new last string.
    int32_t findOrAdd(const char* text);
    int32_t count() const { return int32_t(strings_.size()); }
    // String i; the empty string for an index that names none.
    const RefString& get(int32_t i) const;

    // Replaces the table with the stream's. Every count and length is
    // checked against the bytes left before anything is made: a damaged
    // table keeps the strings read before the damage, says why in the log
    // and gives false. A string is its bytes up to a first zero byte.
    bool read(GenericIORef* stream);
    void write(GenericIORef* stream) const;

private:
    std::vector<RefString> strings_;
};
