/*
 * Forwards datagrams between a client and a server on one loopback socket, telling the direction
 * by the sender's address. The constructor binds the socket and starts the thread that runs run(),
 * which appends to captured_ under lock_ until the destructor sets stop_.
 */
#include "tests/support/udp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    return a;
}

}  // namespace

UdpRelay::UdpRelay(int serverPort) : serverPort_(serverPort) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socket_ < 0) return;
    // Port 0 lets the system choose a free one, which getsockname then reads back.
    sockaddr_in any = loopback(0);
    socklen_t length = sizeof any;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&any), &length) != 0) {
        ::close(socket_);
        socket_ = -1;
        return;
    }
    port_ = ntohs(any.sin_port);
    thread_ = std::thread([this] { run(); });
}

UdpRelay::~UdpRelay() {
    stop_ = true;
    // The join comes before the close because run() uses the socket until it returns; an idle poll
    // notices stop_ within about 20 ms.
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) ::close(socket_);
}

std::string UdpRelay::captured() const {
    std::lock_guard<std::mutex> hold(lock_);
    return captured_;
}

void UdpRelay::run() {
    const sockaddr_in server = loopback(serverPort_);
    sockaddr_in client{};
    bool clientKnown = false;
    char datagram[65536];
    while (!stop_) {
        pollfd p{socket_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(socket_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) continue;
        const bool fromServer = from.sin_port == server.sin_port && from.sin_addr.s_addr == server.sin_addr.s_addr;
        if (!fromServer) {
            // The latest sender other than the server becomes the client, so replies follow a
            // client that changes its port.
            client = from;
            clientKnown = true;
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            captured_.append(datagram, size_t(n));
        }
        // Such a datagram has nowhere to go yet: it stays in the capture but is not forwarded.
        if (fromServer && !clientKnown) continue;
        const sockaddr_in& to = fromServer ? client : server;
        ::sendto(socket_, datagram, size_t(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
}
