#include "engine/runtime/guarded_region.h"

#include "engine/runtime/crash_report.h"
#include "platform/crash_signals.h"
#include "platform/system_info.h"

void runGuarded(const std::function<void()>& body) {
    // What the report cannot safely find out inside a fault (the time
    // zone, the page size) is taken now.
    plat::prepareSystemInfo();
    plat::beginFaultGuard(crashReportFilter);
    body();
    plat::endFaultGuard();
}
