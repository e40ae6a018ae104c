#pragma once
// A text split at every character of a delimiter set: runs of delimiters
// count as one, and leading or trailing ones make no empty tokens.
#include <cstdint>
#include <vector>

#include "engine/runtime/shared/ref_string.h"

class Tokeniser {
public:
    Tokeniser(RefString text, RefString delimiters);
    virtual ~Tokeniser() = default;

    int32_t count() const { return int32_t(tokens_.size()); }
    // Token i; the empty string for an index that names none.
    const RefString& getToken(int32_t i) const;

private:
    std::vector<RefString> tokens_;
};
