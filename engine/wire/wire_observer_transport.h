#pragma once
// What an observer needs of the transport connection under it: the
// connection's life, its status word and one datagram at a time each way.
#include <cstdint>
#include <vector>

class wire_ObserverTransport {
public:
    virtual ~wire_ObserverTransport() = default;
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual uint32_t getStatus() = 0;
    virtual bool isLocal() = 0;
    // One packet; `type` holds the buffer type bits.
    virtual void send(std::vector<uint8_t>&& data, int type) = 0;
    // The next received packet; false when none is waiting.
    virtual bool receive(std::vector<uint8_t>& data, int& type) = 0;
    virtual void doneSending() = 0;
    virtual void getName(char* out, int size) = 0;
};
