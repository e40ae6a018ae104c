#pragma once
// What both transports share besides their endpoints: the application name
// that an address must carry, the connection limit, the password digest, the
// buffers they send, the open request a client sends and the reply it
// keeps, the walk over a connection's send queue and the peer name's copy.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/wire/idp_buffer.h"
#include "engine/wire/idp_connection.h"
#include "engine/wire/idp_digest.h"
#include "engine/wire/idp_handshake.h"
#include "engine/wire/idp_transport.h"

class URL;

class idp_OpenTransport : public idp_Transport {
public:
    explicit idp_OpenTransport(const char* applicationName);

    void setMaxConnections(int limit) override { limit_ = limit; }
    int getMaxConnections() override { return limit_; }
    void setPassword(const char* text) override;
    const char* getPassword() override { return nullptr; }
    idp_Ref<idp_Buffer> newBuffer(idp_Connection* connection, int length);

protected:
    // The digest an open request carries and a reply checks; null without
    // a password.
    const idp_Digest* password() const { return hasPassword_ ? &passwordDigest_ : nullptr; }
    // Sends a client's open request; the connection then waits for the
    // reply, unless the send reset it.
    template <class C>
    void sendOpenRequest(C& c) {
        idp_Ref<idp_Buffer> b = newBuffer(&c, idp_open::kSize);
        b->setType(idp_BufType::OPEN);
        idp_open::writeRequest(static_cast<uint8_t*>(b->getData()), password());
        c.send(std::move(b));
        if (c.status == idp_ConnStatus::SEND_REQUEST) c.status = idp_ConnStatus::AWAIT_REPLY;
    }

    // A client waiting for the reply to its open request keeps the first
    // one that is long enough.
    template <class C>
    static void keepReply(C& c, const uint8_t* body, uint32_t length) {
        if (c.status != idp_ConnStatus::AWAIT_REPLY || length < uint32_t(idp_open::kSize)) return;
        c.reply.emplace();
        std::memcpy(c.reply->data(), body, idp_open::kSize);
    }
    // Hands the connection's queued buffers in order to `send`. While the
    // connection cannot send, the next buffer fails and the rest wait.
    template <class C, class Send>
    static void flushQueue(C& c, Send send) {
        while (!c.sendQueue.empty()) {
            idp_Ref<idp_Buffer> b = std::move(c.sendQueue.front());
            c.sendQueue.pop_front();
            if (!(c.status & idp_ConnStatus::SENDABLE)) {
                b->setStatus(idp_BufStatusValue::FAILED);
                return;
            }
            send(*b);
        }
    }
    // Whether an address may be one of this transport's: its application
    // name, where it gives one, is ours; it has an address part; its
    // transport, where it gives one, is `transportName`.
    bool addressesUs(const URL& url, const char* transportName) const;
    // The part of an address before its colon.
    static std::string hostOf(const char* address);
    // A peer's name into the caller's buffer of `size` bytes, cut to fit.
    static void copyPeerName(const char* name, char* buffer, int size);

    std::string applicationName_;
    int limit_ = 1;

private:
    idp_Digest passwordDigest_;
    bool hasPassword_ = false;
};
