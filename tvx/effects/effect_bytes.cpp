#include "tvx/effects/effect_bytes.h"

#include <cmath>
#include <limits>

#include "vorn2/runtime.h"

namespace effectbytes {

std::int32_t boundedInteger(float value, std::int32_t low, std::int32_t high, const char* key) {
    if (std::isnan(value)) {
        slog("^1%s: not a number, 0 taken", key);
        return low > 0 ? low : (high < 0 ? high : 0);
    }
    const double t = std::trunc(double(value));
    if (t < double(low)) {
        slog("^1%s: %g is below %d, cut to it", key, double(value), low);
        return low;
    }
    if (t > double(high)) {
        slog("^1%s: %g is above %d, cut to it", key, double(value), high);
        return high;
    }
    return std::int32_t(t);
}

std::int32_t secondsToMilliseconds(float seconds, const char* key) {
    // The product in single precision, as the description value is.
    const float ms = seconds * 1000.0f;
    return boundedInteger(ms, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), key);
}

}  // namespace effectbytes
