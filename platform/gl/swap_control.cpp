// The swap-control call over the driver's own swap interval.
#include <cstring>

#include "platform/gl/standin_parts.h"
#include "platform/gl_driver.h"

namespace plat::gl {
namespace {

// The last interval the driver accepted through swapInterval; 1 until then.
int gInterval = 1;

int swapInterval(int interval) {
    // Returns 0 for failure and keeps the old value: after a successful swapInterval(2),
    // swapInterval(-1) fails and getSwapInterval still answers 2.
    if (interval < 0 || !glDriver().setSwapInterval(interval)) return 0;
    gInterval = interval;
    return 1;
}

int getSwapInterval() { return gInterval; }

}  // namespace

void* swapControlStandInProc(const char* name) {
    if (std::strcmp(name, "wglSwapIntervalEXT") == 0) return reinterpret_cast<void*>(&swapInterval);
    if (std::strcmp(name, "wglGetSwapIntervalEXT") == 0)
        return reinterpret_cast<void*>(&getSwapInterval);
    return nullptr;
}

}  // namespace plat::gl
