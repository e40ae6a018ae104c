#pragma once
// Connections: the interface that observers and transport connections
// share, the status words of transport connections, and the common base of
// the transports' connections.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "engine/wire/idp_buffer.h"
#include "engine/wire/idp_clock.h"
#include "engine/wire/wire_observer_status.h"
#include "vorn2/runtime.h"

class idp_Connection {
public:
    virtual ~idp_Connection() = default;
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual void send(idp_Ref<idp_Buffer> buffer) = 0;
    // The oldest buffer received, null when nothing waits.
    virtual idp_Ref<idp_Buffer> receive() = 0;
    // Called after the frame's sends; advances a connect sequence.
    virtual void doneSending() = 0;
    virtual void getName(char* buffer, int size) = 0;
    virtual void* extra() { return nullptr; }
    virtual idp_Ref<idp_Buffer> newBuffer(int length) = 0;
    virtual wire_ObserverStatus getStatus() = 0;
    virtual bool isLocal() { return false; }
    // The process at the other end as the system vouches for it; 0 where
    // the transport does not know it.
    virtual uint32_t peerProcess() { return 0; }
    // Puts this connection on top of `below`.
    virtual bool attach(idp_Connection* below) = 0;
};

// Status words of transport connections.
namespace idp_ConnStatus {
constexpr uint32_t UNCONNECTED = wire_status::UNCONNECTED;
constexpr uint32_t SEND_REQUEST = 0x02000000;   // connecting: the open request goes out next
constexpr uint32_t AWAIT_REPLY = 0x02010000;    // request sent (UDP: or echo to resend)
constexpr uint32_t AWAIT_DATA = 0x02020000;     // UDP: cookie echo sent
constexpr uint32_t CONNECTING_BIT = 0x02000000;
constexpr uint32_t OK = wire_status::OK;
constexpr uint32_t DISCONNECTED = wire_status::DISCONNECTED;
constexpr uint32_t SENDABLE = wire_status::SENDABLE;
constexpr uint32_t ALREADY_CONNECTED = 0x80002748;  // 10056
constexpr uint32_t NOT_CONNECTED = 0x80002749;      // 10057
constexpr uint32_t NO_ANSWER = 0xC0002745;          // 10053
constexpr uint32_t SERVER_FULL = 0xC0002754;        // 10068
constexpr uint32_t BAD_PASSWORD = 0xC0000080;       // 128
constexpr uint32_t BAD_VERSION = 0xC0000081;        // 129 + the server's version
constexpr uint32_t REFUSED = 0xC000274D;            // 10061
}  // namespace idp_ConnStatus

// The common base of a transport's connections: both queues and the status
// live here, every operation is the transport's. `T` names its connection
// class as T::Connection and implements, for it: connectStep,
// disconnectStep, flush, sequenceStep, peerName, isLocal and newBuffer.
template <class T>
class idp_ProxyConnection : public idp_Connection {
public:
    explicit idp_ProxyConnection(T* transport) : transport_(transport), linked_(transport->liveness()) {}

    void connect() override {
        if (linked()) transport_->connectStep(self());
    }
    void disconnect() override {
        if (linked()) transport_->disconnectStep(self());
    }
    void send(idp_Ref<idp_Buffer> buffer) override {
        if (!buffer || !linked()) return;
        sendQueue.push_back(std::move(buffer));
        transport_->flush(self());
    }
    idp_Ref<idp_Buffer> receive() override {
        if (receiveQueue.empty()) return nullptr;
        idp_Ref<idp_Buffer> b = std::move(receiveQueue.front());
        receiveQueue.pop_front();
        queuedBytes -= std::min(queuedBytes, size_t(b->getLength()));
        return b;
    }
    void doneSending() override {
        if (linked() && (status & idp_ConnStatus::CONNECTING_BIT)) transport_->sequenceStep(self());
    }
    void getName(char* buffer, int size) override {
        if (linked())
            transport_->peerName(self(), buffer, size);
        else if (size > 0)
            buffer[0] = '\0';
    }
    idp_Ref<idp_Buffer> newBuffer(int length) override {
        return linked() ? transport_->newBuffer(this, length) : idp_newBuffer(length);
    }
    wire_ObserverStatus getStatus() override { return linked() ? status : idp_ConnStatus::DISCONNECTED; }
    bool isLocal() override { return linked() && transport_->isLocal(self()); }
    // A transport connection carries nothing below it.
    bool attach(idp_Connection* below) override { return below == nullptr; }

    // Datagrams (and their bytes) that wait to be read at most; past it a
    // peer's datagrams are dropped and counted, as a lossy link would lose
    // them.
    static constexpr size_t kMaxReceiveQueue = 1024;
    static constexpr size_t kMaxReceiveBytes = 1 << 20;

    // Delivers a received payload: a new buffer with a copy, status 4.
    void deliver(const uint8_t* data, int length, int type) {
        heard = true;
        if (receiveQueue.size() >= kMaxReceiveQueue || queuedBytes + size_t(length) > kMaxReceiveBytes) {
            if (dropped++ == 0) {
                char name[64] = "";
                getName(name, sizeof name);
                slog("idp: receive queue of %s is full, dropping what it sends", name);
            }
            return;
        }
        idp_Ref<idp_Buffer> b = idp_newBuffer(length);
        if (length > 0) std::copy(data, data + length, static_cast<uint8_t*>(b->getData()));
        b->setType(type);
        b->setStatus(idp_BufStatusValue::RECEIVED);
        queuedBytes += size_t(length);
        receiveQueue.push_back(std::move(b));
    }

    std::deque<idp_Ref<idp_Buffer>> receiveQueue;
    std::deque<idp_Ref<idp_Buffer>> sendQueue;
    uint32_t status = idp_ConnStatus::UNCONNECTED;
    bool heard = false;  // the peer sent data since the handshake
    size_t dropped = 0;  // datagrams dropped on a full receive queue
    size_t queuedBytes = 0;  // the bytes of receiveQueue

protected:
    T* transport() const { return transport_; }

private:
    auto& self() { return static_cast<typename T::Connection&>(*this); }
    bool linked() const { return *linked_; }
    T* transport_;
    std::shared_ptr<bool> linked_;
};

// How every transport begins a connect: an open connection answers that it
// is already connected, an unconnected one starts its open sequence.
template <class T>
void idp_beginConnect(T& transport, typename T::Connection& c) {
    if (c.status == idp_ConnStatus::OK) {
        c.status = idp_ConnStatus::ALREADY_CONNECTED;
    } else if (c.status == idp_ConnStatus::UNCONNECTED) {
        c.status = idp_ConnStatus::SEND_REQUEST;
        c.retries = 0;
        c.stamp = idp_now();
        transport.sequenceStep(c);
    }
}

// Seconds that a connection made for a peer's open request waits in a
// transport to be accepted before it is dropped.
constexpr double idp_kPendingSeconds = 10.0;

// Takes the connections that waited longer than that out of `pending` and
// logs each; the caller deletes them once it is done with its tables.
template <class C>
void idp_takeStalePending(std::deque<C*>& pending, u_Time now, std::vector<C*>& stale) {
    for (auto it = pending.begin(); it != pending.end();) {
        if (idp_secondsSince(now, (*it)->stamp) < idp_kPendingSeconds) {
            ++it;
            continue;
        }
        char name[64] = "";
        (*it)->getName(name, sizeof name);
        slog("idp: connection from %s was not accepted within %g s, dropped", name, idp_kPendingSeconds);
        stale.push_back(*it);
        it = pending.erase(it);
    }
}
