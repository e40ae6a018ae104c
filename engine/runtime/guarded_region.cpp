#include "engine/runtime/guarded_region.h"

#include "vorn2/runtime.h"

void runGuarded(const std::function<void()>& body) {
    // The crash report's fault handlers are not installed yet: a fault here
    // ends the process without an "exit.log".
    body();
}
