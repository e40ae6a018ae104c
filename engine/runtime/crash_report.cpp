#include "engine/runtime/crash_report.h"

#include <atomic>
#include <cstring>

#include "vorn2/journal.h"

namespace {

const char kReportFile[] = "exit.log";
std::atomic<void (*)()> gOutputStop{nullptr};
constexpr int kStackWords = 128;

// One report line, at most 255 characters, formatted by hand: the C
// library's formatting is not safe inside a signal handler.
class Line {
public:
    explicit Line(int fd) : fd_(fd) {}

    Line& text(const char* s) {
        while (*s && n_ < kMax) buf_[n_++] = *s++;
        return *this;
    }
    // Upper-case hexadecimal with at least `digits` digits; wider values
    // keep every digit.
    Line& hex(uint64_t v, int digits) {
        char tmp[16];
        int len = 0;
        do {
            tmp[len++] = "0123456789ABCDEF"[v & 15];
            v >>= 4;
        } while (v);
        while (len < digits) tmp[len++] = '0';
        while (len > 0) put(tmp[--len]);
        return *this;
    }
    Line& dec(int64_t v) {
        if (v < 0) {
            put('-');
            return unsignedDec(0 - uint64_t(v));
        }
        return unsignedDec(uint64_t(v));
    }
    Line& unsignedDec(uint64_t v) {
        char tmp[20];
        int len = 0;
        do {
            tmp[len++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (len > 0) put(tmp[--len]);
        return *this;
    }
    // A pointer the way the C library prints "%p".
    Line& pointer(uint64_t v) {
        if (v == 0) return text("(nil)");
        text("0x");
        char tmp[16];
        int len = 0;
        while (v) {
            tmp[len++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        }
        while (len > 0) put(tmp[--len]);
        return *this;
    }
    void end() {
        buf_[n_++] = '\n';
        plat::writeReportBytes(fd_, buf_, size_t(n_));
        n_ = 0;
    }

private:
    static constexpr int kMax = 255;
    void put(char c) {
        if (n_ < kMax) buf_[n_++] = c;
    }
    int fd_;
    char buf_[kMax + 1];
    int n_ = 0;
};

void line(int fd, const char* s) { Line(fd).text(s).end(); }

struct ExceptionLine {
    uint32_t code;
    const char* text;
};

const ExceptionLine kExceptionLines[] = {
    {0x80000002,
     "DATATYPE MISALIGNMENT : The thread tried to read or write data that is misaligned on "
     "hardware that does not provide alignment. For example, 16-bit values must be aligned on "
     "2-byte boundaries; 32-bit values on 4-byte boundaries, and so on."},
    {0x80000004,
     "SINGLE STEP : A trace trap or other single-instruction mechanism signaled that one "
     "instruction has been executed."},
    {0xC0000005,
     "ACCESS VIOLATION : The thread tried to read from or write to a virtual address for which "
     "it does not have the appropriate access."},
    {0xC0000006,
     "IN PAGE ERROR : The thread tried to access a page that was not present, and the system "
     "was unable to load the page. For example, this exception might occur if a network "
     "connection is lost while running a program over the network."},
    {0xC000001D, "ILLEGAL INSTRUCTION : The thread tried to execute an invalid instruction."},
    {0xC0000025,
     "NONCONTINUABLE EXCEPTION : The thread tried to continue execution after a noncontinuable "
     "exception occurred."},
    {0xC0000026,
     "INVALID DISPOSITION : An exception handler returned an invalid disposition to the "
     "exception dispatcher. Programmers using a high-level language such as C should never "
     "encounter this exception."},
    {0xC000008C,
     "ARRAY BOUNDS EXCEEDED : The thread tried to access an array element that is out of "
     "bounds and the underlying hardware supports bounds checking."},
    {0xC000008D,
     "FLT DENORMAL OPERAND : One of the operands in a floating-point operation is denormal. A "
     "denormal value is one that is too small to represent as a standard floating-point "
     "value."},
    {0xC000008E,
     "FLT DIVIDE BY ZERO : The thread tried to divide a floating-point value by a "
     "floating-point divisor of zero."},
    {0xC000008F,
     "FLT INEXACT RESULT : The result of a floating-point operation cannot be represented "
     "exactly as a decimal fraction."},
    {0xC0000090,
     "FLT INVALID OPERATION : This exception represents any floating-point exception not "
     "included in this list."},
    {0xC0000091,
     "FLT OVERFLOW : The exponent of a floating-point operation is greater than the magnitude "
     "allowed by the corresponding type."},
    {0xC0000092,
     "FLT STACK CHECK : The stack overflowed or underflowed as the result of a floating-point "
     "operation."},
    {0xC0000093,
     "FLT UNDERFLOW : The exponent of a floating-point operation is less than the magnitude "
     "allowed by the corresponding type."},
    {0xC0000094,
     "INT DIVIDE BY ZERO : The thread tried to divide an integer value by an integer divisor "
     "of zero."},
    {0xC0000095,
     "INT OVERFLOW : The result of an integer operation caused a carry out of the most "
     "significant bit of the result."},
    {0xC0000096,
     "PRIV INSTRUCTION : The thread tried to execute an instruction whose operation is not "
     "allowed in the current machine mode."},
    {0xC00000FD, "STACK OVERFLOW : The thread used up its stack."},
};

void errorSection(int fd, const plat::FaultInfo& f) {
    line(fd, "---===Error Information===---");
    if (const char* text = exceptionText(f.code)) line(fd, text);
    Line(fd).text("Occured at address: ").pointer(f.address).end();
    if (f.code == plat::kFaultAccessViolation && f.accessKind == 0)
        Line(fd)
            .text("The thread attempted to read the inaccessible data at ")
            .pointer(f.accessAddress)
            .text(".")
            .end();
}

// A line of registers, "NAME = value" each, one space apart. Register
// values keep all their bits: "%08X" gives at least eight digits.
struct Register {
    const char* name;
    uint64_t value;
    int digits;
};

template <size_t N>
void registerLine(int fd, const Register (&registers)[N]) {
    Line l(fd);
    for (size_t i = 0; i < N; ++i)
        l.text(i ? " " : "").text(registers[i].name).text(" = ").hex(registers[i].value, registers[i].digits);
    l.end();
}

void contextSection(int fd, const plat::FaultInfo& f) {
    line(fd, "---===Context Information===---");
    line(fd, "Context Debug Registers");
    const Register debug[] = {{"DR0", f.dr[0], 8}, {"DR1", f.dr[1], 8}, {"DR2", f.dr[2], 8},
                              {"DR3", f.dr[3], 8}, {"DR6", f.dr[4], 8}, {"DR7", f.dr[5], 8}};
    const Register general[] = {{"EAX", f.ax, 8}, {"EBX", f.bx, 8}, {"ECX", f.cx, 8},
                                {"EDX", f.dx, 8}, {"ESI", f.si, 8}, {"EDI", f.di, 8}};
    const Register control[] = {{"EIP", f.ip, 8},    {"ESP", f.sp, 8}, {"EBP", f.bp, 8},
                                {"EFL", f.flags, 8}, {"CS", f.cs, 4},  {"SS", f.ss, 4}};
    const Register segments[] = {{"GS", f.gs, 4}, {"FS", f.fs, 4}, {"ES", f.es, 4}, {"DS", f.ds, 4}};
    registerLine(fd, debug);
    registerLine(fd, general);
    registerLine(fd, control);
    registerLine(fd, segments);
}

void stackSection(int fd, const plat::FaultInfo& f) {
    line(fd, "---===Stack Information===---");
    for (int i = 0; i < kStackWords; ++i) {
        uint32_t word;
        if (!plat::readWordGuarded(f.sp + uint64_t(i) * 4, word)) break;
        Line(fd).hex(word, 8).end();
    }
}

void systemSection(int fd) {
    line(fd, "---===Operating System Information===---");
    plat::SystemVersion v;
    if (!plat::systemVersion(v)) return;
    if (const char* name = systemName(v)) line(fd, name);
    line(fd, v.servicePack);
    Line(fd).text("Version ").dec(v.major).text(".").dec(v.minor).text(".").dec(v.build).end();
    Line(fd).text("(Build ").dec(v.build & 0xFFFF).text(")").end();
}

void processorSection(int fd) {
    line(fd, "---===Processor Information===---");
    plat::ProcessorInfo cpu;
    if (!plat::processorInfo(cpu)) {
        line(fd, "Unable to retrieve information");
        return;
    }
    if (cpu.mhz) Line(fd).text("CPU Clock Speed:  ").dec(cpu.mhz).text(" Mhz").end();
    if (cpu.identifier[0]) Line(fd).text("Identifier:       ").text(cpu.identifier).end();
    if (cpu.vendor[0]) Line(fd).text("Vendor:           ").text(cpu.vendor).end();
    plat::SystemDescription sys;
    if (!plat::systemDescription(sys)) return;
    if (sys.systemType[0]) Line(fd).text("System Type:      ").text(sys.systemType).end();
    if (sys.biosDate[0]) Line(fd).text("System Bios Date: ").text(sys.biosDate).end();
    if (sys.videoBiosDate[0]) Line(fd).text("Video Bios Date:  ").text(sys.videoBiosDate).end();
}

// Byte counts in full 64 bits: today's machines have more than 2 GB.
void memorySection(int fd) {
    line(fd, "---===Memory Information===---");
    plat::MemoryStatus m;
    if (!plat::memoryStatus(m)) return;
    Line(fd).text("Percentage of Memory Used:    ").dec(m.load).text(" percent").end();
    struct {
        const char* label;
        int64_t value;
    } rows[] = {
        {"Total Physical Memory:        ", m.totalPhysical},
        {"Available Physical Memory:    ", m.availablePhysical},
        {"Paging File Size:             ", m.totalPageFile},
        {"Available Paging File Size:   ", m.availablePageFile},
        {"User Bytes of Address Space:  ", m.totalVirtual},
        {"Free User Bytes:              ", m.availableVirtual},
    };
    for (const auto& row : rows) Line(fd).text(row.label).dec(row.value).text(" bytes").end();
}

void timeSection(int fd) {
    // The application section names the launcher's version from its
    // version block; executables here carry none, so the header stands
    // alone.
    line(fd, "---===Application Information===---");
    line(fd, "---===Log Time Information===---");
    plat::LocalTime t;
    plat::localTime(t);
    Line(fd)
        .text("Date(dd/mm/yyyy): ").dec(t.day).text("/").dec(t.month).text("/").dec(t.year)
        .text(" Time (hh:mm:ss): ").dec(t.hour).text(":").dec(t.minute).text(":").dec(t.second)
        .end();
    line(fd, "---End of Exception Dump");
}

}  // namespace

const char* exceptionText(uint32_t code) {
    for (const ExceptionLine& e : kExceptionLines)
        if (e.code == code) return e.text;
    return nullptr;
}

const char* systemName(const plat::SystemVersion& v) {
    if (v.family == plat::kFamilyNT) {
        if (v.major < 5) return "Microsoft Windows NT";
        return v.minor == 1 ? "Whistler" : "Microsoft Windows 2000";
    }
    if (v.family == plat::kFamily95) {
        if (v.major == 4 && v.minor == 90) return "Microsoft Windows ME";
        if (v.major == 4 && v.minor > 0)
            return v.servicePack[0] && v.servicePack[1] == 'A' ? "Microsoft Windows 98 SE"
                                                                : "Microsoft Windows 98";
        return v.servicePack[0] && v.servicePack[1] == 'C' ? "Microsoft Windows 95 OSR2"
                                                            : "Microsoft Windows 95";
    }
    return v.name[0] ? v.name : nullptr;
}

void writeCrashReport(int fd, const plat::FaultInfo& fault) {
    errorSection(fd, fault);
    contextSection(fd, fault);
    stackSection(fd, fault);
    systemSection(fd);
    processorSection(fd);
    memorySection(fd);
    timeSection(fd);
}

void setCrashOutputStop(void (*stop)()) { gOutputStop = stop; }

void crashReportFilter(const plat::FaultInfo& fault) {
    if (fault.code == plat::kFaultBreakpoint) return;
    // A recording ends cleanly at the fault.
    if (jmode != kJournalOff) jclose();
    int fd = plat::createReportFile(kReportFile);
    if (fd >= 0) {
        writeCrashReport(fd, fault);
        plat::closeReportFile(fd);
    }
    // Last, so that a stop that faults again costs no report.
    if (void (*stop)() = gOutputStop.load()) stop();
}
