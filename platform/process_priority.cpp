/*
 * Maps each priority to a scheduling policy and, from normal up, a nice value counted from a base
 * that is read once, before the first change.
 */
#include "platform/process_priority.h"

#include <sched.h>
#include <sys/resource.h>

#include <cerrno>

namespace plat {
namespace {

// The nice value the thread had before the first change.
int baseNice() {
    static const int base = [] {
        // -1 is a valid nice value, so only errno tells an error, and it must be cleared first.
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, 0);
        return errno == 0 ? nice : 0;
    }();
    return base;
}

bool setPolicy(int policy) {
    sched_param param{};
    param.sched_priority = 0;
    return sched_setscheduler(0, policy, &param) == 0;
}

}  // namespace

bool setProcessPriority(ProcessPriority priority) {
    const int base = baseNice();
    switch (priority) {
        case ProcessPriority::idle: return setPolicy(SCHED_IDLE);
        case ProcessPriority::belowNormal: return setPolicy(SCHED_BATCH);
        case ProcessPriority::normal:
            return setPolicy(SCHED_OTHER) && (getpriority(PRIO_PROCESS, 0) == base || setpriority(PRIO_PROCESS, 0, base) == 0);
        case ProcessPriority::aboveNormal:
            // With a base of 0 this asks for -5, and high for -10.
            return setPolicy(SCHED_OTHER) && setpriority(PRIO_PROCESS, 0, base - 5) == 0;
        case ProcessPriority::high:
            return setPolicy(SCHED_OTHER) && setpriority(PRIO_PROCESS, 0, base - 10) == 0;
    }
    return false;
}

}  // namespace plat
