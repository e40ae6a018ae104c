#include "platform/environment.h"

#include <cstdlib>
#include <cstring>

namespace plat {

std::string expandEnvironment(const char* text) {
    std::string out;
    if (!text) return out;
    const char* p = text;
    while (*p) {
        const char* close = *p == '%' ? std::strchr(p + 1, '%') : nullptr;
        if (!close) {
            out += *p++;
            continue;
        }
        std::string name(p + 1, size_t(close - p - 1));
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value) {
            out += value;
            p = close + 1;
        } else {
            // The closing sign may open the next name.
            out.append(p, size_t(close - p));
            p = close;
        }
    }
    return out;
}

void setEnvironment(const char* name, const char* value) { ::setenv(name, value, 1); }

}  // namespace plat
