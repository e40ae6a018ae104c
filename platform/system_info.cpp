#include "platform/system_info.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace plat {
namespace {

long gTimeZoneOffset = 0;
long gPageSize = 4096;
// The top of the user address space of an x86-64 process.
constexpr int64_t kUserAddressSpace = 0x7FFFFFFFF000;

// Reads the start of a small file into `buf`, terminated; its length, or
// -1 when it cannot be read.
long readSmallFile(const char* path, char* buf, long size) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    long total = 0;
    while (total < size - 1) {
        ssize_t n = ::read(fd, buf + total, size_t(size - 1 - total));
        if (n <= 0) break;
        total += n;
    }
    ::close(fd);
    buf[total] = '\0';
    return total;
}

void copyText(char* dst, size_t size, const char* src, size_t length) {
    if (length >= size) length = size - 1;
    std::memcpy(dst, src, length);
    dst[length] = '\0';
}

// The value of "key<blanks>: value" in a /proc text, or null.
const char* field(const char* text, const char* key, size_t& length) {
    size_t keyLen = std::strlen(key);
    for (const char* line = text; *line;) {
        const char* end = std::strchr(line, '\n');
        if (!end) end = line + std::strlen(line);
        if (std::strncmp(line, key, keyLen) == 0) {
            const char* p = line + keyLen;
            while (p < end && (*p == ' ' || *p == '\t')) ++p;
            if (p < end && *p == ':') {
                ++p;
                while (p < end && *p == ' ') ++p;
                length = size_t(end - p);
                return p;
            }
        }
        line = *end ? end + 1 : end;
    }
    return nullptr;
}

int64_t parseNumber(const char* p, const char* end = nullptr) {
    int64_t v = 0;
    while ((!end || p < end) && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
    return v;
}

// A "N kB" field of /proc/meminfo in bytes; -1 when absent.
int64_t meminfoBytes(const char* text, const char* key) {
    size_t length;
    const char* v = field(text, key, length);
    return v ? parseNumber(v, v + length) * 1024 : -1;
}

}  // namespace

void prepareSystemInfo() {
    time_t now = ::time(nullptr);
    struct tm local;
    if (::localtime_r(&now, &local)) gTimeZoneOffset = local.tm_gmtoff;
    long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) gPageSize = page;
}

bool systemVersion(SystemVersion& out) {
    struct utsname u;
    if (::uname(&u) != 0) return false;
    out.family = kFamilyOther;
    copyText(out.name, sizeof out.name, u.sysname, std::strlen(u.sysname));
    copyText(out.servicePack, sizeof out.servicePack, u.version, std::strlen(u.version));
    // "6.1.0-18-amd64": major, minor and the third number as the build.
    const char* p = u.release;
    int* parts[3] = {&out.major, &out.minor, &out.build};
    for (int i = 0; i < 3; ++i) {
        *parts[i] = int(parseNumber(p));
        while (*p >= '0' && *p <= '9') ++p;
        if (*p != '.') break;
        ++p;
    }
    return true;
}

bool processorInfo(ProcessorInfo& out) {
    static char text[8192];
    if (readSmallFile("/proc/cpuinfo", text, sizeof text) <= 0) return false;
    size_t length;
    if (const char* v = field(text, "cpu MHz", length)) out.mhz = int(parseNumber(v, v + length));
    if (const char* v = field(text, "model name", length))
        copyText(out.identifier, sizeof out.identifier, v, length);
    if (const char* v = field(text, "vendor_id", length))
        copyText(out.vendor, sizeof out.vendor, v, length);
    return true;
}

bool systemDescription(SystemDescription& out) {
    struct utsname u;
    if (::uname(&u) != 0) return false;
    copyText(out.systemType, sizeof out.systemType, u.machine, std::strlen(u.machine));
    char date[64];
    long n = readSmallFile("/sys/class/dmi/id/bios_date", date, sizeof date);
    while (n > 0 && (date[n - 1] == '\n' || date[n - 1] == ' ')) --n;
    if (n > 0) copyText(out.biosDate, sizeof out.biosDate, date, size_t(n));
    return true;
}

bool memoryStatus(MemoryStatus& out) {
    struct sysinfo si;
    if (::sysinfo(&si) != 0) return false;
    int64_t unit = si.mem_unit ? int64_t(si.mem_unit) : 1;
    out.totalPhysical = int64_t(si.totalram) * unit;
    out.availablePhysical = int64_t(si.freeram + si.bufferram) * unit;
    static char text[4096];
    if (readSmallFile("/proc/meminfo", text, sizeof text) > 0) {
        int64_t available = meminfoBytes(text, "MemAvailable");
        if (available >= 0) out.availablePhysical = available;
    }
    int64_t totalSwap = int64_t(si.totalswap) * unit;
    int64_t freeSwap = int64_t(si.freeswap) * unit;
    out.totalPageFile = out.totalPhysical + totalSwap;
    out.availablePageFile = out.availablePhysical + freeSwap;
    out.load = out.totalPhysical > 0
                   ? int((out.totalPhysical - out.availablePhysical) * 100 / out.totalPhysical)
                   : 0;

    struct rlimit limit;
    out.totalVirtual = kUserAddressSpace;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        int64_t(limit.rlim_cur) < kUserAddressSpace)
        out.totalVirtual = int64_t(limit.rlim_cur);
    char statm[128];
    int64_t used = 0;
    if (readSmallFile("/proc/self/statm", statm, sizeof statm) > 0)
        used = parseNumber(statm) * gPageSize;
    out.availableVirtual = used < out.totalVirtual ? out.totalVirtual - used : 0;
    return true;
}

void civilTime(int64_t seconds, LocalTime& out) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    out.hour = int(rest / 3600);
    out.minute = int(rest / 60 % 60);
    out.second = int(rest % 60);
    // Days to a civil date (proleptic Gregorian), era by era of 400 years.
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    out.day = int(doy - (153 * mp + 2) / 5 + 1);
    out.month = int(mp < 10 ? mp + 3 : mp - 9);
    out.year = int(yoe + era * 400 + (out.month <= 2));
}

void localTime(LocalTime& out) {
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    civilTime(int64_t(ts.tv_sec) + gTimeZoneOffset, out);
}

}  // namespace plat
