#pragma once
// A relay on the loopback between a client and a server over UDP that keeps
// every datagram it passes either way: what a capture of the network
// between them would hold. The server sees the relay as its client.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class UdpRelay {
public:
    // Relays to the server's port on 127.0.0.1; listens on a port of its
    // own (port() is 0 when it could not).
    explicit UdpRelay(int serverPort);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    int port() const { return port_; }
    // Every byte relayed so far, both ways, datagram after datagram.
    std::string captured() const;

private:
    void run();

    int socket_ = -1;
    int port_ = 0;
    int serverPort_;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::string captured_;
    std::thread thread_;
};
