#include "engine/runtime/shared/colour_text.h"

void removeColourCodes(char* dst, const char* src) {
    while (*src) {
        if (src[0] == '^' && src[1] >= '0' && src[1] <= '9') {
            src += 2;
            continue;
        }
        *dst++ = *src++;
    }
    *dst = '\0';
}
