#pragma once
// The crash report "exit.log": what faulted, the processor context, the
// stack and a description of the machine. Written from inside the fault,
// so everything here is async-signal-safe: no heap, no stdio, no locks.
#include <cstdint>

#include "platform/crash_signals.h"
#include "platform/system_info.h"

// The exception filter of the game module's guarded region: leaves a
// breakpoint alone; otherwise closes the journal and writes "exit.log" into
// the current folder. The fault passes on afterwards in every case.
void crashReportFilter(const plat::FaultInfo& fault);

// Output that must not go on once the process faults (the sound device's
// pump thread) registers its stop here; the filter runs it after the report
// is written. Null takes it away.
void setCrashOutputStop(void (*stop)());

// Writes every section of the report for `fault` to an open file.
void writeCrashReport(int fd, const plat::FaultInfo& fault);

// The error line of an exception code; null for a code without one.
const char* exceptionText(uint32_t code);
// The operating-system line; null when the family has none.
const char* systemName(const plat::SystemVersion& version);
