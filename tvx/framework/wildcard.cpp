/*
 * Matches a name against a pattern in one forward pass over both strings, taking each run of
 * wildcards together with the literal character that follows it.
 */
#include "tvx/framework/wildcard.h"

#include <cctype>

namespace {
int lowered(char c) { return std::tolower(static_cast<unsigned char>(c)); }
}  // namespace

bool wildcardMatch(const char* name, const char* pattern) {
    if (!name || !*name) return false;
    if (!pattern || !*pattern) return true;
    const char* n = name;
    const char* p = pattern;
    for (;;) {
        int questions = 0;
        bool star = false;
        for (; *p == '?' || *p == '*'; ++p) {
            if (*p == '?')
                ++questions;
            else
                star = true;
        }
        char literal = *p;  // '\0': the pattern has ended
        for (; questions > 0; --questions, ++n)
            if (!*n) return literal == '\0';
        if (!*n) return literal == '\0';
        if (star) {
            if (literal == '\0') return true;
            while (*n && lowered(*n) != lowered(literal)) ++n;
        }
        if (lowered(*n) != lowered(literal)) return false;
        if (literal == '\0') return true;
        ++n;
        ++p;
    }
}
