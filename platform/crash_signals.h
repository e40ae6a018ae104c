#pragma once
// Faults of the guarded thread, described the way the crash report reads
// them: an exception code, the faulting address and the processor context.
// Everything here that runs inside a fault is async-signal-safe.
#include <cstddef>
#include <cstdint>

namespace plat {

enum FaultCode : uint32_t {
    kFaultMisalignment = 0x80000002,
    kFaultBreakpoint = 0x80000003,
    kFaultSingleStep = 0x80000004,
    kFaultAccessViolation = 0xC0000005,
    kFaultInPageError = 0xC0000006,
    kFaultIllegalInstruction = 0xC000001D,
    kFaultArrayBounds = 0xC000008C,
    kFaultFltDivideByZero = 0xC000008E,
    kFaultFltInexact = 0xC000008F,
    kFaultFltInvalid = 0xC0000090,
    kFaultFltOverflow = 0xC0000091,
    kFaultFltUnderflow = 0xC0000093,
    kFaultIntDivideByZero = 0xC0000094,
    kFaultIntOverflow = 0xC0000095,
    kFaultPrivInstruction = 0xC0000096,
    kFaultStackOverflow = 0xC00000FD,
    // A language-level exception nobody caught (the process aborted).
    kFaultLanguageException = 0xE06D7363,
};

struct FaultInfo {
    uint32_t code = 0;
    uint64_t address = 0;  // the faulting instruction
    // For an access violation: 0 read, 1 write, 8 execute; -1 when the
    // fault carries no access parameters.
    int accessKind = -1;
    uint64_t accessAddress = 0;
    // Debug registers 0-3, 6 and 7; user mode cannot read them here, so
    // they stay 0.
    uint64_t dr[6] = {};
    uint64_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    uint64_t ip = 0, sp = 0, bp = 0, flags = 0;
    uint16_t cs = 0, ss = 0, gs = 0, fs = 0, es = 0, ds = 0;
};

using FaultFilter = void (*)(const FaultInfo& fault);

// Until `endFaultGuard`, a fault of the calling thread runs `filter` on an
// alternate stack (so that a stack overflow can still be reported) and is
// then passed on: the process ends by its signal as it would without the
// guard. Faults of other threads pass on without the filter.
void beginFaultGuard(FaultFilter filter);
void endFaultGuard();

// Copies a 32-bit word that may not be readable; false when it is not.
bool readWordGuarded(uint64_t address, uint32_t& word);

// A report file in the current folder, created anew and owner-only;
// -1 when it cannot be created.
int createReportFile(const char* plainName);
void writeReportBytes(int fd, const char* bytes, size_t count);
void closeReportFile(int fd);

}  // namespace plat
