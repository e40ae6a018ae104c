#pragma once
// The local transport between two processes of one machine: each endpoint
// is a numbered mailslot, each message names its sender's number, and the
// server makes the connection as soon as it accepts the open request.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "engine/wire/idp_digest.h"
#include "engine/wire/idp_endpoints.h"
#include "engine/wire/idp_mailslots.h"
#include "engine/wire/idp_open_transport.h"
#include "platform/mailslots.h"
#include "vorn2/clock.h"

class idp_MailSlotTransport;

class idp_MailSlotConnection : public idp_ProxyConnection<idp_MailSlotTransport> {
public:
    idp_MailSlotConnection(idp_MailSlotTransport* transport, plat::MailslotHandle write,
                           uint32_t peer, uint32_t own);
    ~idp_MailSlotConnection() override;

    plat::MailslotHandle writeHandle;
    uint32_t peer;
    uint32_t own;  // the number of the endpoint that receives for us
    int retries = 0;
    u_Time stamp;
    std::optional<std::array<uint8_t, 12>> reply;

    // Every message read names its sender's endpoint, which the system
    // confirmed is the sending process's own (its number or a mailslot it
    // created).
    uint32_t peerProcess() override { return peer; }
};

class idp_MailSlotTransport : public idp_OpenTransport {
public:
    using Connection = idp_MailSlotConnection;
    static constexpr uint32_t kDefaultNumber = 27777;
    static constexpr uint32_t kMaxMessage = 8192;
    static constexpr uint32_t kHeader = 5;  // sender number and type byte
    // The loopback host that a client names.
    static constexpr const char* kLoopbackHost = "localhost";
    // Messages one poll handles at most.
    static constexpr int kMessagesPerPoll = 256;

    explicit idp_MailSlotTransport(const char* applicationName);
    ~idp_MailSlotTransport() override;

    bool listen(const URL& address, int unused) override;
    void deafen(const URL& address) override;
    idp_Connection* accept(const URL& address) override;
    idp_Connection* connect(const URL& address) override;
    void poll() override;
    const char* getTypeName() override { return "mailslot"; }
    int getAddressLength() override { return 16; }

    void connectStep(Connection& c);
    void disconnectStep(Connection& c);
    void flush(Connection& c);
    void sequenceStep(Connection& c);
    void peerName(Connection& c, char* buffer, int size);
    bool isLocal(Connection&) { return true; }

    int lastPollMessages() const { return lastPollMessages_; }

private:
    // By mailslot number; each reads through its own mailslot.
    using Endpoints = idp_Endpoints<uint32_t, uint32_t, Connection, plat::MailslotHandle, plat::kInvalidMailslot, idp_ms::close>;

    // The mailslot number of an address; 0 when it is not one of ours.
    uint32_t parse(const URL& address) const;
    // Handles one message that arrived at endpoint `number`.
    void handleMessage(uint32_t number, const uint8_t* data, uint32_t length);

    Endpoints endpoints_;
    uint32_t defaultNumber_ = kDefaultNumber;
    int lastPollMessages_ = 0;
};
