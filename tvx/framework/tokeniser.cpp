#include "tvx/framework/tokeniser.h"

#include <cstring>

#include "tvx/framework/ref_string_ops.h"

Tokeniser::Tokeniser(RefString text, RefString delimiters) {
    const char* p = text.c_str();
    const char* set = delimiters.c_str();
    const char* end = p + text.length();
    while (p < end) {
        while (p < end && *p && std::strchr(set, *p)) ++p;
        const char* start = p;
        while (p < end && !(*p && std::strchr(set, *p))) ++p;
        if (p > start) tokens_.push_back(refstring::fromBuffer(start, int32_t(p - start)));
    }
}

const RefString& Tokeniser::getToken(int32_t i) const {
    if (i < 0 || i >= count()) return RefString::empty();
    return tokens_[size_t(i)];
}
