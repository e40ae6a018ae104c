/*
 * Catches fatal signals, describes them as FaultInfo and hands them to a filter, then lets the
 * signal take its default course. beginFaultGuard installs onFault, which calls describe, the
 * filter and passOn in that order; endFaultGuard puts the earlier handlers back. The state is
 * global, so one guard serves the process at a time, for the thread that began it. The word probe
 * and the report file functions use plain system calls, so a filter can call them during a fault.
 */
#include "platform/crash_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>

namespace plat {
namespace {

// gPrevious is indexed in step with this list, so each signal gets its own old handler back.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

FaultFilter gFilter = nullptr;
pid_t gGuardedThread = 0;
struct sigaction gPrevious[kSignalCount];
stack_t gPreviousStack;
// Set when the filter starts and cleared only by beginFaultGuard, so a fault inside the filter
// skips it and is passed on instead of recursing.
volatile sig_atomic_t gInFilter = 0;
alignas(16) char gAltStack[64 * 1024];
// A pipe through which a word is copied: the kernel reports an unreadable
// source as an error instead of a fault.
int gProbe[2] = {-1, -1};

pid_t threadId() { return pid_t(::syscall(SYS_gettid)); }

uint32_t codeOf(int sig, const siginfo_t* info, uint64_t sp) {
    switch (sig) {
        case SIGSEGV: {
            uint64_t at = uint64_t(info->si_addr);
            // Takes the distance in whichever direction avoids unsigned wrap. With sp at
            // 0x70000000, a fault at 0x6FFFFF00 is 256 bytes away and counts as a stack overflow;
            // one at address 0 is far beyond 64 KiB and is an access violation.
            uint64_t distance = at > sp ? at - sp : sp - at;
            return distance <= 64 * 1024 ? kFaultStackOverflow : kFaultAccessViolation;
        }
        case SIGBUS:
            return info->si_code == BUS_ADRALN ? kFaultMisalignment : kFaultInPageError;
        case SIGILL:
            return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG
                       ? kFaultPrivInstruction
                       : kFaultIllegalInstruction;
        case SIGFPE:
            switch (info->si_code) {
                case FPE_INTDIV: return kFaultIntDivideByZero;
                case FPE_INTOVF: return kFaultIntOverflow;
                case FPE_FLTDIV: return kFaultFltDivideByZero;
                case FPE_FLTOVF: return kFaultFltOverflow;
                case FPE_FLTUND: return kFaultFltUnderflow;
                case FPE_FLTRES: return kFaultFltInexact;
                case FPE_FLTSUB: return kFaultArrayBounds;
                default: return kFaultFltInvalid;
            }
        case SIGTRAP:
            return info->si_code == TRAP_TRACE ? kFaultSingleStep : kFaultBreakpoint;
        default:
            return kFaultLanguageException;
    }
}

void describe(int sig, const siginfo_t* info, const ucontext_t* uc, FaultInfo& f) {
    const greg_t* r = uc->uc_mcontext.gregs;
    f.ax = uint64_t(r[REG_RAX]);
    f.bx = uint64_t(r[REG_RBX]);
    f.cx = uint64_t(r[REG_RCX]);
    f.dx = uint64_t(r[REG_RDX]);
    f.si = uint64_t(r[REG_RSI]);
    f.di = uint64_t(r[REG_RDI]);
    f.ip = uint64_t(r[REG_RIP]);
    f.sp = uint64_t(r[REG_RSP]);
    f.bp = uint64_t(r[REG_RBP]);
    f.flags = uint64_t(r[REG_EFL]);
    // cs, gs, fs and (on newer kernels) ss share one word; es and ds are
    // not saved on x86-64.
    uint64_t segments = uint64_t(r[REG_CSGSFS]);
    // Sixteen bits each, lowest first: 0x002B000000000033 gives cs 0x33, gs 0, fs 0 and ss 0x2B.
    f.cs = uint16_t(segments);
    f.gs = uint16_t(segments >> 16);
    f.fs = uint16_t(segments >> 32);
    f.ss = uint16_t(segments >> 48);
    // Needs f.sp, which must be filled in before this call.
    f.code = codeOf(sig, info, f.sp);
    f.address = f.ip;
    if (sig == SIGSEGV) {
        uint64_t err = uint64_t(r[REG_ERR]);
        // In the x86 page-fault error code, bit 4 marks an instruction fetch and bit 1 a write. So
        // 0x14 gives 8, 0x6 gives 1 and 0x4 gives 0; the fetch is tested first.
        f.accessKind = (err & 0x10) ? 8 : (err & 0x2) ? 1 : 0;
        f.accessAddress = uint64_t(info->si_addr);
    }
}

// Back to the disposition the platform would have used, and the signal
// raised again: it is delivered as soon as the handler returns.
void passOn(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

void onFault(int sig, siginfo_t* info, void* context) {
    int savedErrno = errno;
    // The handlers cover the whole process, so a fault of another thread arrives here too and goes
    // straight to passOn.
    if (gFilter && !gInFilter && threadId() == gGuardedThread) {
        gInFilter = 1;
        FaultInfo fault;
        describe(sig, info, static_cast<ucontext_t*>(context), fault);
        gFilter(fault);
    }
    errno = savedErrno;
    passOn(sig);
}

}  // namespace

void beginFaultGuard(FaultFilter filter) {
    // The pipe is made once and kept for later guards. Non-blocking ends keep a probe from hanging
    // inside a fault handler.
    if (gProbe[0] < 0 && ::pipe2(gProbe, O_CLOEXEC | O_NONBLOCK) != 0) gProbe[0] = gProbe[1] = -1;
    stack_t alt{};
    alt.ss_sp = gAltStack;
    alt.ss_size = sizeof gAltStack;
    ::sigaltstack(&alt, &gPreviousStack);
    // Thread, filter and flag are set before the handlers go in, so that a fault right after
    // sigaction finds them ready. Guards do not nest: a second begin would save onFault itself as
    // the previous handler.
    gGuardedThread = threadId();
    gFilter = filter;
    gInFilter = 0;
    struct sigaction sa {};
    sa.sa_sigaction = onFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &sa, &gPrevious[i]);
}

void endFaultGuard() {
    // Handlers go back first, while the alternate stack and the filter they rely on are still in
    // place.
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    ::sigaltstack(&gPreviousStack, nullptr);
    gFilter = nullptr;
    gGuardedThread = 0;
}

bool readWordGuarded(uint64_t address, uint32_t& word) {
    if (gProbe[1] < 0) return false;
    // Raw system calls: a checking runtime that wraps `write` would
    // inspect the source itself and fault on it.
    if (::syscall(SYS_write, gProbe[1], address, 4) != 4) return false;
    // Takes the four bytes out again, which also leaves the pipe empty for the next probe.
    return ::syscall(SYS_read, gProbe[0], &word, 4) == 4;
}

int createReportFile(const char* plainName) {
    // A file already there is emptied, and a symbolic link under this name makes the open fail.
    return ::open(plainName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Continues after partial writes and interruptions; any other failure ends the writing without
// telling the caller.
void writeReportBytes(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        count -= size_t(n);
    }
}

void closeReportFile(int fd) { ::close(fd); }

}  // namespace plat
