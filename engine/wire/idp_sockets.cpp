#include "engine/wire/idp_sockets.h"

#include <string>
#include <vector>

#include "vorn2/journal.h"

namespace idp_ws {
namespace {

enum Tag : int {
    kDiskSpace = 8,
    kBind = 33,
    kCloseSocket = 34,
    kIoctlSocket = 36,
    kGetSockName = 38,
    kRecvFrom = 42,
    kSelect = 43,
    kSendTo = 45,
    kSetSockOpt = 46,
    kSocket = 48,
    kGetHostByName = 50,
    kGetServByName = 53,
    kStartup = 56,
    kCleanup = 57,
    kLastError = 59,
};

// The playback area that host and service records are rebuilt in: the
// strings with terminators and the pointer arrays with their null ends.
constexpr size_t kRecordArea = 2048;
constexpr size_t kPointer = 8;

bool live() { return jmode != kJournalPlayback; }
bool recording() { return jmode == kJournalRecord; }
bool playing() { return jmode == kJournalPlayback; }

// A call with one 32-bit result.
int journaledResult(int tag, int real) {
    if (recording()) {
        jwriteType(tag);
        journal::writeI32(real);
    } else if (playing()) {
        jreadType();
        real = journal::readI32();
    }
    return real;
}

void writeString(const std::string& s) {
    journal::writeU32(uint32_t(s.size()));
    jwrite(s.data(), int(s.size()));
}
std::string readString(size_t& budget) {
    if (budget < 1) journal::endDamaged("socket record too large");
    uint32_t n = journal::readLength(uint32_t(budget - 1), "socket record string");
    std::string s(n, '\0');
    jread(s.data(), int(n));
    budget -= n + 1;
    return s;
}

void writeList(const std::vector<std::string>& list) {
    journal::writeU32(uint32_t(list.size()));
    for (const auto& s : list) writeString(s);
}
std::vector<std::string> readList(size_t& budget) {
    if (budget < kPointer) journal::endDamaged("socket record too large");
    uint32_t count = journal::readLength(uint32_t(budget / kPointer - 1), "socket record list");
    budget -= (count + 1) * kPointer;
    std::vector<std::string> list;
    for (uint32_t i = 0; i < count; ++i) list.push_back(readString(budget));
    return list;
}

size_t stringCost(const std::string& s) { return s.size() + 1; }
size_t listCost(const std::vector<std::string>& l) {
    size_t n = (l.size() + 1) * kPointer;
    for (const auto& s : l) n += stringCost(s);
    return n;
}
size_t hostCost(const plat::HostRecord& h) {
    size_t n = stringCost(h.name) + listCost(h.aliases) + (h.addresses.size() + 1) * kPointer;
    for (const auto& a : h.addresses) n += a.size();
    return n;
}
size_t serviceCost(const plat::ServiceRecord& s) {
    return stringCost(s.name) + listCost(s.aliases) + stringCost(s.protocol);
}

void trim(std::string& s, size_t max) {
    if (s.size() > max) s.resize(max);
}

void writeSocketSet(const plat::SocketSet* set) {
    if (!set) return;
    journal::writeU32(set->count);
    for (uint32_t i = 0; i < set->count; ++i) journal::writeI32(set->sockets[i]);
}
void readSocketSet(plat::SocketSet* set) {
    if (!set) return;
    set->count = journal::readLength(plat::kSocketSetSize, "select socket count");
    for (uint32_t i = 0; i < set->count; ++i) set->sockets[i] = journal::readI32();
}

}  // namespace

void fitRecord(plat::HostRecord& h) {
    trim(h.name, 255);
    for (auto& a : h.aliases) trim(a, 255);
    if (h.addressLength < 0 || h.addressLength > 16) h.addressLength = 0;
    for (auto& a : h.addresses) a.resize(size_t(h.addressLength));
    while (hostCost(h) > kRecordArea && !h.aliases.empty()) h.aliases.pop_back();
    while (hostCost(h) > kRecordArea && !h.addresses.empty()) h.addresses.pop_back();
}

void fitRecord(plat::ServiceRecord& s) {
    trim(s.name, 255);
    trim(s.protocol, 255);
    for (auto& a : s.aliases) trim(a, 255);
    while (serviceCost(s) > kRecordArea && !s.aliases.empty()) s.aliases.pop_back();
}

int startup(uint16_t version) {
    return journaledResult(kStartup, live() ? plat::wsaStartup(version) : 0);
}

int cleanup() { return journaledResult(kCleanup, live() ? plat::wsaCleanup() : 0); }

int lastError() { return journaledResult(kLastError, live() ? plat::wsaGetLastError() : 0); }

plat::Socket socket(int family, int type, int protocol) {
    return journaledResult(kSocket, live() ? plat::socket(family, type, protocol) : 0);
}

int bind(plat::Socket s, const uint8_t* address, int length) {
    return journaledResult(kBind, live() ? plat::bind(s, address, length) : 0);
}

int closesocket(plat::Socket s) {
    return journaledResult(kCloseSocket, live() ? plat::closesocket(s) : 0);
}

int ioctlsocket(plat::Socket s, uint32_t command, uint32_t* argument) {
    bool hasValue = command == plat::kFionread || command == plat::kSiocatmark;
    int r = live() ? plat::ioctlsocket(s, command, argument) : 0;
    if (recording()) {
        jwriteType(kIoctlSocket);
        journal::writeI32(r);
        if (hasValue) journal::writeU32(*argument);
    } else if (playing()) {
        jreadType();
        r = journal::readI32();
        if (hasValue) *argument = journal::readU32();
    }
    return r;
}

int setsockopt(plat::Socket s, int level, int name, int value) {
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return journaledResult(kSetSockOpt, live() ? plat::setsockopt(s, level, name, bytes, 4) : 0);
}

int getsockname(plat::Socket s, uint8_t* address, int* length) {
    int capacity = *length;
    int r = live() ? plat::getsockname(s, address, length) : 0;
    if (recording()) {
        jwriteType(kGetSockName);
        journal::writeI32(r);
        int n = *length < 0 ? 0 : *length > capacity ? capacity : *length;
        journal::writeU32(uint32_t(n));
        jwrite(address, n);
    } else if (playing()) {
        jreadType();
        r = journal::readI32();
        *length = int(journal::readLength(uint32_t(capacity), "getsockname address length"));
        jread(address, *length);
    }
    return r;
}

int recvfrom(plat::Socket s, void* buffer, int length, uint8_t* from, int* fromLength) {
    int capacity = *fromLength;
    int r = live() ? plat::recvfrom(s, buffer, length, 0, from, fromLength) : 0;
    if (recording()) {
        jwriteType(kRecvFrom);
        journal::writeI32(r);
        if (r > 0) jwrite(buffer, r);
        int n = *fromLength < 0 ? 0 : *fromLength > capacity ? capacity : *fromLength;
        journal::writeU32(uint32_t(n));
        jwrite(from, n);
    } else if (playing()) {
        jreadType();
        r = journal::readI32();
        if (r > length) journal::endDamaged("recvfrom beyond its buffer");
        if (r > 0) jread(buffer, r);
        *fromLength = int(journal::readLength(uint32_t(capacity), "recvfrom address length"));
        jread(from, *fromLength);
    }
    return r;
}

int sendto(plat::Socket s, const void* buffer, int length, const uint8_t* to, int toLength) {
    return journaledResult(kSendTo, live() ? plat::sendto(s, buffer, length, 0, to, toLength) : 0);
}

int select(plat::SocketSet* read, plat::SocketSet* write, plat::SocketSet* except,
           const plat::Timeout* timeout) {
    int r = live() ? plat::select(read, write, except, timeout) : 0;
    if (recording()) {
        jwriteType(kSelect);
        journal::writeI32(r);
        writeSocketSet(read);
        writeSocketSet(write);
        writeSocketSet(except);
    } else if (playing()) {
        jreadType();
        r = journal::readI32();
        readSocketSet(read);
        readSocketSet(write);
        readSocketSet(except);
    }
    return r;
}

bool gethostbyname(const char* name, plat::HostRecord& out) {
    bool found = false;
    if (live()) {
        found = plat::gethostbyname(name, out);
        if (found) fitRecord(out);
    }
    if (recording()) {
        jwriteType(kGetHostByName);
        journal::writeU8(found ? 1 : 0);
        if (found) {
            writeString(out.name);
            writeList(out.aliases);
            journal::writeU16(uint16_t(out.addressType));
            journal::writeU16(uint16_t(out.addressLength));
            journal::writeU32(uint32_t(out.addresses.size()));
            for (const auto& a : out.addresses) jwrite(a.data(), int(a.size()));
        }
    } else if (playing()) {
        jreadType();
        found = journal::readU8() == 1;
        out = plat::HostRecord{};
        if (found) {
            size_t budget = kRecordArea;
            out.name = readString(budget);
            out.aliases = readList(budget);
            out.addressType = int16_t(journal::readU16());
            out.addressLength = int16_t(journal::readU16());
            if (out.addressLength < 0 || out.addressLength > 16)
                journal::endDamaged("host record address length");
            size_t each = size_t(out.addressLength) + kPointer;
            uint32_t count = journal::readLength(uint32_t(budget / each), "host record addresses");
            for (uint32_t i = 0; i < count; ++i) {
                std::string a(size_t(out.addressLength), '\0');
                jread(a.data(), out.addressLength);
                out.addresses.push_back(a);
            }
        }
    }
    return found;
}

bool getservbyname(const char* name, const char* protocol, plat::ServiceRecord& out) {
    bool found = false;
    if (live()) {
        found = plat::getservbyname(name, protocol, out);
        if (found) fitRecord(out);
    }
    if (recording()) {
        jwriteType(kGetServByName);
        journal::writeU8(found ? 1 : 0);
        if (found) {
            writeString(out.name);
            writeList(out.aliases);
            journal::writeU16(out.portNetworkOrder);
            writeString(out.protocol);
        }
    } else if (playing()) {
        jreadType();
        found = journal::readU8() == 1;
        out = plat::ServiceRecord{};
        if (found) {
            size_t budget = kRecordArea;
            out.name = readString(budget);
            out.aliases = readList(budget);
            out.portNetworkOrder = journal::readU16();
            out.protocol = readString(budget);
        }
    }
    return found;
}

void diskSpace(plat::DiskSpace& out) {
    if (live()) plat::diskSpace(out);
    if (recording()) {
        jwriteType(kDiskSpace);
        journal::writeU32(out.sectorsPerCluster);
        journal::writeU32(out.bytesPerSector);
        journal::writeU32(out.freeClusters);
        journal::writeU32(out.totalClusters);
    } else if (playing()) {
        jreadType();
        out.sectorsPerCluster = journal::readU32();
        out.bytesPerSector = journal::readU32();
        out.freeClusters = journal::readU32();
        out.totalClusters = journal::readU32();
    }
}

}  // namespace idp_ws
