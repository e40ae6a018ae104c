#pragma once
// Descriptions of the machine for the crash report: operating system,
// processor, memory and local time. After `prepareSystemInfo`, every query
// here is async-signal-safe (no heap, no stdio, no locks).
#include <cstdint>

namespace plat {

void prepareSystemInfo();

enum SystemFamily { kFamilyOther = 0, kFamily95 = 1, kFamilyNT = 2 };

struct SystemVersion {
    int family = kFamilyOther;
    char name[65] = {};         // the system's own name, for other families
    int major = 0, minor = 0;
    int build = 0;
    char servicePack[129] = {};  // the kernel's build text
};
bool systemVersion(SystemVersion& out);

// Each text is empty when it cannot be read; `mhz` is 0 then.
struct ProcessorInfo {
    int mhz = 0;
    char identifier[64] = {};
    char vendor[64] = {};
};
// False when the machine does not describe its processor.
bool processorInfo(ProcessorInfo& out);

struct SystemDescription {
    char systemType[64] = {};
    char biosDate[64] = {};
    char videoBiosDate[64] = {};
};
bool systemDescription(SystemDescription& out);

// Byte counts in full 64 bits.
struct MemoryStatus {
    int load = 0;  // percent of physical memory in use
    int64_t totalPhysical = 0, availablePhysical = 0;
    int64_t totalPageFile = 0, availablePageFile = 0;
    int64_t totalVirtual = 0, availableVirtual = 0;
};
bool memoryStatus(MemoryStatus& out);

struct LocalTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};
// The local time, with the time-zone offset taken at `prepareSystemInfo`.
void localTime(LocalTime& out);
// The civil date and time of seconds since 1970 (UTC plus any offset).
void civilTime(int64_t seconds, LocalTime& out);

}  // namespace plat
