#pragma once
// What both transports share besides their endpoints: the application name
// that an address must carry, the connection limit, the password digest, the
// buffers they send and the open request a client sends.
#include <cstdint>
#include <string>

#include "engine/wire/idp_buffer.h"
#include "engine/wire/idp_digest.h"
#include "engine/wire/idp_handshake.h"
#include "engine/wire/idp_transport.h"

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

    std::string applicationName_;
    int limit_ = 1;

private:
    idp_Digest passwordDigest_;
    bool hasPassword_ = false;
};
