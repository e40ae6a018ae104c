#pragma once
// Names of animations and tracks compared without regard to ASCII case.
namespace textcase {

// <0, 0 or >0 as a is before, equal to or after b; null is the empty text.
inline int compare(const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y || !x) return int(x) - int(y);
    }
}

}  // namespace textcase
