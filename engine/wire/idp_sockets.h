#pragma once
// The socket calls of the UDP transport, each through the journal: a
// recording keeps every result and output, and a playback takes them from
// the journal without touching the network.
#include <cstdint>

#include "platform/sockets.h"

namespace idp_ws {

int startup(uint16_t version);
int cleanup();
int lastError();
plat::Socket socket(int family, int type, int protocol);
int bind(plat::Socket s, const uint8_t* address, int length);
int closesocket(plat::Socket s);
int ioctlsocket(plat::Socket s, uint32_t command, uint32_t* argument);
int setsockopt(plat::Socket s, int level, int name, int value);
int getsockname(plat::Socket s, uint8_t* address, int* length);
int recvfrom(plat::Socket s, void* buffer, int length, uint8_t* from, int* fromLength);
int sendto(plat::Socket s, const void* buffer, int length, const uint8_t* to, int toLength);
// Sends the datagrams in order and stops after the first that fails, as
// plat::sendtoEach; each is journaled as a sendto of its own, a failed one
// then as the lastError that tells its code, so a recording holds what one
// sendto and lastError per datagram would. Returns how many were handled.
int sendtoEach(plat::Socket s, plat::OutgoingDatagram* list, int count);
int select(plat::SocketSet* read, plat::SocketSet* write, plat::SocketSet* except,
           const plat::Timeout* timeout);
bool gethostbyname(const char* name, plat::HostRecord& out);
bool getservbyname(const char* name, const char* protocol, plat::ServiceRecord& out);

// A host or service record trimmed to what the journal's playback area of
// 2048 bytes holds, so that a recording always replays.
void fitRecord(plat::HostRecord& h);
void fitRecord(plat::ServiceRecord& s);

}  // namespace idp_ws
