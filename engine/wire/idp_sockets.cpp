#include "engine/wire/idp_sockets.h"

#include <string>
#include <vector>

#include "vorn2/journal.h"

namespace idp_ws {
namespace {

// The playback area that host and service records are rebuilt in: the
// strings with terminators and the pointer arrays with their null ends.
constexpr size_t kRecordArea = 2048;
constexpr size_t kPointer = 8;

using journal::live;

// A call with one 32-bit result.
int journaledResult(JournalTag tag, int real) { return journal::i32(tag, real); }

// Texts and lists of a host or service record, charged against the playback
// area; a recording was fitted to it before (fitRecord).
void text(journal::Item& item, std::string& s, size_t& budget) {
    if (item.playing() && budget < 1) {
        journal::endDamaged("socket record too large");
        s.clear();
        return;
    }
    item.text(s, uint32_t(budget - 1), "socket record string");
    budget -= s.size() + 1;
}
void list(journal::Item& item, std::vector<std::string>& l, size_t& budget) {
    if (item.playing() && budget < kPointer) {
        journal::endDamaged("socket record too large");
        l.clear();
        return;
    }
    uint32_t count = uint32_t(l.size());
    item.length(count, uint32_t(budget / kPointer - 1), "socket record list");
    budget -= (count + 1) * kPointer;
    if (item.playing()) l.assign(count, std::string());
    for (std::string& s : l) text(item, s, budget);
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

void socketSet(journal::Item& item, plat::SocketSet* set) {
    if (!set) return;
    item.length(set->count, plat::kSocketSetSize, "select socket count");
    for (uint32_t i = 0; i < set->count; ++i) item.i32(set->sockets[i]);
}

// An address of at most `capacity` bytes and its length; a recording keeps
// the part that fits.
void peerAddress(journal::Item& item, uint8_t* bytes, int* length, int capacity, const char* what) {
    uint32_t n = uint32_t(*length < 0 ? 0 : *length > capacity ? capacity : *length);
    item.block(bytes, n, uint32_t(capacity), what);
    if (item.playing()) *length = int(n);
}

// Whether a lookup found its record: a recording keeps the record fitted to
// the playback area, a playback starts from an empty one.
template <class Record>
bool found(journal::Item& item, bool real, Record& out) {
    if (real) fitRecord(out);
    item.flag(real);
    if (item.playing()) out = Record{};
    return real;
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
    return journaledResult(kJournalTagSocketStartup, live() ? plat::wsaStartup(version) : 0);
}

int cleanup() { return journaledResult(kJournalTagSocketCleanup, live() ? plat::wsaCleanup() : 0); }

int lastError() { return journaledResult(kJournalTagSocketLastError, live() ? plat::wsaGetLastError() : 0); }

plat::Socket socket(int family, int type, int protocol) {
    return journaledResult(kJournalTagSocketOpen, live() ? plat::socket(family, type, protocol) : 0);
}

int bind(plat::Socket s, const uint8_t* address, int length) {
    return journaledResult(kJournalTagSocketBind, live() ? plat::bind(s, address, length) : 0);
}

int closesocket(plat::Socket s) {
    return journaledResult(kJournalTagSocketClose, live() ? plat::closesocket(s) : 0);
}

int ioctlsocket(plat::Socket s, uint32_t command, uint32_t* argument) {
    bool hasValue = command == plat::kFionread || command == plat::kSiocatmark;
    int32_t r = live() ? plat::ioctlsocket(s, command, argument) : 0;
    journal::Item item(kJournalTagSocketIoctl);
    item.i32(r);
    if (hasValue) item.u32(*argument);
    return r;
}

int setsockopt(plat::Socket s, int level, int name, int value) {
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return journaledResult(kJournalTagSocketOption, live() ? plat::setsockopt(s, level, name, bytes, 4) : 0);
}

int getsockname(plat::Socket s, uint8_t* address, int* length) {
    int capacity = *length;
    int32_t r = live() ? plat::getsockname(s, address, length) : 0;
    journal::Item item(kJournalTagSocketName);
    item.i32(r);
    peerAddress(item, address, length, capacity, "getsockname address length");
    return r;
}

int recvfrom(plat::Socket s, void* buffer, int length, uint8_t* from, int* fromLength) {
    int capacity = *fromLength;
    int32_t r = live() ? plat::recvfrom(s, buffer, length, 0, from, fromLength) : 0;
    journal::Item item(kJournalTagSocketRecvFrom);
    item.i32(r);
    if (item.playing() && r > length) {
        journal::endDamaged("recvfrom beyond its buffer");
        return plat::kSocketError;
    }
    if (r > 0) item.bytes(buffer, r);
    peerAddress(item, from, fromLength, capacity, "recvfrom address length");
    return r;
}

int sendto(plat::Socket s, const void* buffer, int length, const uint8_t* to, int toLength) {
    return journaledResult(kJournalTagSocketSendTo, live() ? plat::sendto(s, buffer, length, 0, to, toLength) : 0);
}

int sendtoEach(plat::Socket s, plat::OutgoingDatagram* list, int count) {
    int handled = live() ? plat::sendtoEach(s, list, count) : count;
    for (int i = 0; i < handled; ++i) {
        plat::OutgoingDatagram& d = list[i];
        d.result = journaledResult(kJournalTagSocketSendTo, d.result);
        if (d.result != plat::kSocketError) continue;
        d.error = journaledResult(kJournalTagSocketLastError, d.error);
        return i + 1;
    }
    return handled;
}

int select(plat::SocketSet* read, plat::SocketSet* write, plat::SocketSet* except,
           const plat::Timeout* timeout) {
    int32_t r = live() ? plat::select(read, write, except, timeout) : 0;
    journal::Item item(kJournalTagSocketSelect);
    item.i32(r);
    socketSet(item, read);
    socketSet(item, write);
    socketSet(item, except);
    return r;
}

bool gethostbyname(const char* name, plat::HostRecord& out) {
    journal::Item item(kJournalTagSocketHostByName);
    if (!found(item, live() && plat::gethostbyname(name, out), out)) return false;
    size_t budget = kRecordArea;
    text(item, out.name, budget);
    list(item, out.aliases, budget);
    uint16_t type = uint16_t(out.addressType), length = uint16_t(out.addressLength);
    item.u16(type).u16(length);
    out.addressType = int16_t(type);
    out.addressLength = int16_t(length);
    if (item.playing() && (out.addressLength < 0 || out.addressLength > 16)) {
        journal::endDamaged("host record address length");
        out = plat::HostRecord{};
        return false;
    }
    size_t each = size_t(out.addressLength) + kPointer;
    uint32_t count = uint32_t(out.addresses.size());
    item.length(count, uint32_t(budget / each), "host record addresses");
    if (item.playing()) out.addresses.assign(count, std::string(size_t(out.addressLength), '\0'));
    for (std::string& a : out.addresses) item.bytes(a.data(), int(a.size()));
    return true;
}

bool getservbyname(const char* name, const char* protocol, plat::ServiceRecord& out) {
    journal::Item item(kJournalTagSocketServiceByName);
    if (!found(item, live() && plat::getservbyname(name, protocol, out), out)) return false;
    size_t budget = kRecordArea;
    text(item, out.name, budget);
    list(item, out.aliases, budget);
    item.u16(out.portNetworkOrder);
    text(item, out.protocol, budget);
    return true;
}

}  // namespace idp_ws
