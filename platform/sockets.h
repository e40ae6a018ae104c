#pragma once
// Datagram sockets shaped like the Windows-sockets-1.1 calls the UDP
// transport makes (and journals): the same constants, socket-address bytes,
// fd_set-shaped socket sets, SOCKET_ERROR results and socket-style error
// codes from wsaGetLastError.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

using Socket = int32_t;
constexpr Socket kInvalidSocket = -1;
constexpr int kSocketError = -1;

// Address family, socket type and protocol numbers.
constexpr int kAfInet = 2;
constexpr int kSockDgram = 2;
constexpr int kIpProtoUdp = 17;

// Socket options.
constexpr int kSolSocket = 0xFFFF;
constexpr int kSoReuseAddr = 0x0004;
constexpr int kSoBroadcast = 0x0020;
constexpr int kSoSndBuf = 0x1001;
constexpr int kSoRcvBuf = 0x1002;

// ioctlsocket commands.
constexpr uint32_t kFionbio = 0x8004667E;
constexpr uint32_t kFionread = 0x4004667F;
constexpr uint32_t kSiocatmark = 0x40047307;

// Error codes of wsaGetLastError.
enum SocketErrorCode : int {
    kWsaEintr = 10004,
    kWsaEbadf = 10009,
    kWsaEacces = 10013,
    kWsaEfault = 10014,
    kWsaEinval = 10022,
    kWsaEmfile = 10024,
    kWsaEwouldblock = 10035,
    kWsaEnotsock = 10038,
    kWsaEmsgsize = 10040,
    kWsaEprotonosupport = 10043,
    kWsaEopnotsupp = 10045,
    kWsaEafnosupport = 10047,
    kWsaEaddrinuse = 10048,
    kWsaEaddrnotavail = 10049,
    kWsaEnetdown = 10050,
    kWsaEnetunreach = 10051,
    kWsaEconnaborted = 10053,
    kWsaEconnreset = 10054,
    kWsaEnobufs = 10055,
    kWsaEisconn = 10056,
    kWsaEnotconn = 10057,
    kWsaEtimedout = 10060,
    kWsaEconnrefused = 10061,
    kWsaEhostunreach = 10065,
    kWsaEusers = 10068,
    kWsaNotinitialised = 10093,
    kWsaHostNotFound = 11001,
    kWsaNoData = 11004,
};

// A socket address as its 16 bytes: family (2 bytes, little-endian), port
// (2 bytes, network order), IPv4 address (4 bytes, network order), 8 zero.
constexpr int kSocketAddressLength = 16;
using SocketAddress = uint8_t[kSocketAddressLength];

// A set of at most 64 sockets, as select takes and returns them.
constexpr int kSocketSetSize = 64;
struct SocketSet {
    uint32_t count = 0;
    Socket sockets[kSocketSetSize] = {};
};

struct Timeout {
    int32_t seconds = 0;
    int32_t microseconds = 0;
};

struct HostRecord {
    std::string name;
    std::vector<std::string> aliases;
    int16_t addressType = 0;
    int16_t addressLength = 0;
    std::vector<std::string> addresses;  // each addressLength raw bytes
};

struct ServiceRecord {
    std::string name;
    std::vector<std::string> aliases;
    uint16_t portNetworkOrder = 0;  // as stored: the two bytes in network order
    std::string protocol;
};

// Version 1.1 is 0x0101. 0 on success.
int wsaStartup(uint16_t version);
int wsaCleanup();
// The code of the calling thread's last failed call.
int wsaGetLastError();

Socket socket(int family, int type, int protocol);
int bind(Socket s, const uint8_t* address, int length);
int closesocket(Socket s);
// FIONREAD reports a non-zero count while any datagram waits, also an
// empty one.
int ioctlsocket(Socket s, uint32_t command, uint32_t* argument);
int setsockopt(Socket s, int level, int name, const void* value, int length);
// `length` holds the capacity on entry and the address length on return.
int getsockname(Socket s, uint8_t* address, int* length);
// A datagram larger than `length` is consumed, its head stored and the
// result is kSocketError with kWsaEmsgsize, as Windows sockets do.
int recvfrom(Socket s, void* buffer, int length, int flags, uint8_t* from, int* fromLength);
int sendto(Socket s, const void* buffer, int length, int flags, const uint8_t* to, int toLength);

// One datagram of sendtoEach: what sendto takes, then what it answered (the
// length sent or kSocketError) and, for kSocketError, the error code.
struct OutgoingDatagram {
    const void* buffer = nullptr;
    int length = 0;
    const uint8_t* to = nullptr;
    int toLength = 0;
    int result = 0;
    int error = 0;
};
// Sends the datagrams in order, each as sendto would, with as few system
// calls as the system allows, and stops after the first that fails (the
// thread's last error is then its code). Returns how many were handled.
int sendtoEach(Socket s, OutgoingDatagram* list, int count);
// Each given set is replaced by its sockets that are ready; the result is
// their total count, 0 on time-out or kSocketError. A null time-out waits.
int select(SocketSet* read, SocketSet* write, SocketSet* except, const Timeout* timeout);

// Name look-ups; false when nothing was found (wsaGetLastError tells why).
bool gethostbyname(const char* name, HostRecord& out);
bool getservbyname(const char* name, const char* protocol, ServiceRecord& out);

// Dotted decimal to an IPv4 address in network order; false when the text
// is not one.
bool inetAddr(const char* text, uint32_t& addressNetworkOrder);
std::string inetNtoa(uint32_t addressNetworkOrder);

// The socket-style code of an errno value.
int socketErrorCode(int errnoValue);

}  // namespace plat
