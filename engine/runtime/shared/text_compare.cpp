/*
 * Compares texts character by character after lowering A to Z, stopping at the first difference, a
 * shared NUL or the limit, which is practically absent in the two-argument form.
 */
#include "engine/runtime/shared/text_compare.h"

namespace {

int lowered(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

}  // namespace

int textCompareNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int d = lowered(a[i]) - lowered(b[i]);
        if (d != 0 || a[i] == '\0') return d;
    }
    return 0;
}

int textCompareNoCase(const char* a, const char* b) { return textCompareNoCase(a, b, size_t(-1)); }
