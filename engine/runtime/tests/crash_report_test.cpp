#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/crash_report.h"
#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/journal.h"

namespace {

std::vector<std::string> reportLines(const plat::FaultInfo& fault) {
    ScratchFolder scratch("crash");
    std::string path = scratch.file("report.txt");
    int fd = plat::openFile(path.c_str(), plat::kOpenWriteOnly | plat::kOpenCreate |
                                              plat::kOpenTruncate);
    plat::beginFaultGuard([](const plat::FaultInfo&) {});
    writeCrashReport(fd, fault);
    plat::endFaultGuard();
    plat::closeFile(fd);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::string printed(const char* format, uint64_t v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, reinterpret_cast<void*>(v));
    return buf;
}

size_t indexOf(const std::vector<std::string>& lines, const std::string& what) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == what) return i;
    return std::string::npos;
}

TEST(CrashReport, SectionsInOrderAndClosingLine) {
    plat::FaultInfo f;
    f.code = plat::kFaultAccessViolation;
    f.address = 0x7f0012345678;
    f.accessKind = 0;
    f.accessAddress = 0x10;
    f.ax = 0x1234;
    f.ip = 0x5555DEADBEEF;  // wider than 32 bits: every digit stays
    f.cs = 0x33;
    uint32_t stack[200];
    for (int i = 0; i < 200; ++i) stack[i] = 0xA0000000u + uint32_t(i);
    f.sp = reinterpret_cast<uint64_t>(stack);
    auto lines = reportLines(f);

    const char* sections[] = {
        "---===Error Information===---",          "---===Context Information===---",
        "---===Stack Information===---",          "---===Operating System Information===---",
        "---===Processor Information===---",      "---===Memory Information===---",
        "---===Application Information===---",   "---===Log Time Information===---",
    };
    size_t last = 0;
    for (const char* s : sections) {
        size_t at = indexOf(lines, s);
        ASSERT_NE(at, std::string::npos) << s;
        EXPECT_GE(at, last) << s;
        last = at;
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "---End of Exception Dump");
    for (const auto& l : lines) EXPECT_LE(l.size(), 255u) << l;

    EXPECT_EQ(lines[1], exceptionText(plat::kFaultAccessViolation));
    EXPECT_EQ(lines[2], "Occured at address: " + printed("%p", f.address));
    EXPECT_EQ(lines[3], "The thread attempted to read the inaccessible data at " +
                            printed("%p", 0x10) + ".");
    size_t ctx = indexOf(lines, "Context Debug Registers");
    EXPECT_EQ(lines[ctx + 2].substr(0, 15), "EAX = 00001234 ");
    EXPECT_EQ(lines[ctx + 3].substr(0, 18), "EIP = 5555DEADBEEF");
    EXPECT_NE(lines[ctx + 3].find(" CS = 0033 SS = 0000"), std::string::npos) << lines[ctx + 3];

    size_t st = indexOf(lines, "---===Stack Information===---");
    EXPECT_EQ(indexOf(lines, "---===Operating System Information===---"), st + 129);
    EXPECT_EQ(lines[st + 1], "A0000000");
    EXPECT_EQ(lines[st + 128], "A000007F");
}

TEST(CrashReport, ErrorLinesByKindOfFault) {
    struct Case {
        uint32_t code;
        int accessKind;
        bool codeLine;
    };
    const Case cases[] = {
        {plat::kFaultAccessViolation, 1, true},  // a write names no address
        {plat::kFaultAccessViolation, 8, true},
        {plat::kFaultIntDivideByZero, -1, true},
        {plat::kFaultStackOverflow, 0, true},
        {plat::kFaultLanguageException, -1, false},
    };
    for (const Case& c : cases) {
        plat::FaultInfo f;
        f.code = c.code;
        f.accessKind = c.accessKind;
        f.sp = 8;  // unreadable: the stack section stays empty
        auto lines = reportLines(f);
        size_t at = 1;
        if (c.codeLine) {
            EXPECT_EQ(lines[at++], exceptionText(c.code)) << std::hex << c.code;
        }
        EXPECT_EQ(lines[at++].rfind("Occured at address: ", 0), 0u) << std::hex << c.code;
        EXPECT_EQ(lines[at], "---===Context Information===---") << std::hex << c.code;
        size_t st = indexOf(lines, "---===Stack Information===---");
        EXPECT_EQ(lines[st + 1], "---===Operating System Information===---");
    }
    EXPECT_EQ(exceptionText(plat::kFaultBreakpoint), nullptr);
    EXPECT_EQ(exceptionText(0xE06D7363), nullptr);
}

TEST(CrashReport, StackLinesEndAtTheFirstUnreadableWord) {
    long page = ::sysconf(_SC_PAGESIZE);
    char* two = static_cast<char*>(
        ::mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(two, MAP_FAILED);
    ASSERT_EQ(::mprotect(two + page, size_t(page), PROT_NONE), 0);
    uint32_t* words = reinterpret_cast<uint32_t*>(two + page - 12);
    words[0] = 1;
    words[1] = 0xFFFFFFFF;
    words[2] = 0xC0DE;
    plat::FaultInfo f;
    f.sp = reinterpret_cast<uint64_t>(words);
    auto lines = reportLines(f);
    size_t st = indexOf(lines, "---===Stack Information===---");
    EXPECT_EQ(lines[st + 1], "00000001");
    EXPECT_EQ(lines[st + 2], "FFFFFFFF");
    EXPECT_EQ(lines[st + 3], "0000C0DE");
    EXPECT_EQ(lines[st + 4], "---===Operating System Information===---");
    ::munmap(two, size_t(page) * 2);
}

TEST(CrashReport, SystemNameByFamilyAndVersion) {
    struct Case {
        int family, major, minor;
        const char* servicePack;
        const char* name;
    };
    const Case cases[] = {
        {plat::kFamilyNT, 4, 0, "", "Microsoft Windows NT"},
        {plat::kFamilyNT, 5, 1, "", "Whistler"},
        {plat::kFamilyNT, 5, 2, "", "Microsoft Windows 2000"},
        {plat::kFamilyNT, 6, 0, "", "Microsoft Windows 2000"},
        {plat::kFamily95, 4, 90, "", "Microsoft Windows ME"},
        {plat::kFamily95, 4, 10, " A", "Microsoft Windows 98 SE"},
        {plat::kFamily95, 4, 10, "", "Microsoft Windows 98"},
        {plat::kFamily95, 4, 0, " C", "Microsoft Windows 95 OSR2"},
        {plat::kFamily95, 4, 0, " B", "Microsoft Windows 95"},
    };
    for (const Case& c : cases) {
        plat::SystemVersion v;
        v.family = c.family;
        v.major = c.major;
        v.minor = c.minor;
        std::snprintf(v.servicePack, sizeof v.servicePack, "%s", c.servicePack);
        EXPECT_STREQ(systemName(v), c.name) << c.major << "." << c.minor;
    }
    plat::SystemVersion unknown;
    EXPECT_EQ(systemName(unknown), nullptr);
    plat::SystemVersion here;
    ASSERT_TRUE(plat::systemVersion(here));
    EXPECT_NE(systemName(here), nullptr);
}

TEST(CrashReport, CivilTimeMatchesTheCLibrary) {
    plat::LocalTime t;
    // 5 March 2004, 9:07:02: written without padding as 5/3/2004 and 9:7:2.
    plat::civilTime(1078477622, t);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.year, 2004);
    EXPECT_EQ(t.hour, 9);
    EXPECT_EQ(t.minute, 7);
    EXPECT_EQ(t.second, 2);
    for (int64_t s : {int64_t(0), int64_t(951782400), int64_t(4107542399), int64_t(1798675200)}) {
        time_t tt = time_t(s);
        std::tm ref;
        gmtime_r(&tt, &ref);
        plat::civilTime(s, t);
        EXPECT_EQ(t.year, ref.tm_year + 1900) << s;
        EXPECT_EQ(t.month, ref.tm_mon + 1) << s;
        EXPECT_EQ(t.day, ref.tm_mday) << s;
        EXPECT_EQ(t.hour * 3600 + t.minute * 60 + t.second,
                  ref.tm_hour * 3600 + ref.tm_min * 60 + ref.tm_sec)
            << s;
    }
}

TEST(CrashReport, MemoryFiguresKeepAllBits) {
    plat::MemoryStatus m;
    ASSERT_TRUE(plat::memoryStatus(m));
    int64_t physical = int64_t(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
    EXPECT_EQ(m.totalPhysical, physical);
    EXPECT_GT(m.totalVirtual, int64_t(1) << 32);
    EXPECT_LE(m.availablePhysical, m.totalPhysical);
    EXPECT_GE(m.load, 0);
    EXPECT_LE(m.load, 100);
}

TEST(CrashReport, FilterSkipsBreakpointsAndClosesTheJournal) {
    ScratchFolder scratch("crash");
    std::string saved = plat::currentDirectory();
    ASSERT_TRUE(plat::setCurrentDirectory(scratch.path().c_str()));
    ASSERT_TRUE(jopen("rec.jrn", 1));

    plat::FaultInfo f;
    f.code = plat::kFaultBreakpoint;
    crashReportFilter(f);
    EXPECT_FALSE(plat::fileExists("exit.log"));
    EXPECT_EQ(jmode, kJournalRecord);

    f.code = plat::kFaultAccessViolation;
    f.sp = 8;
    crashReportFilter(f);
    EXPECT_TRUE(plat::fileExists("exit.log"));
    EXPECT_EQ(jmode, kJournalOff);
    plat::setCurrentDirectory(saved.c_str());
}

}  // namespace
