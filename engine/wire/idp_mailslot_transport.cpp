#include "engine/wire/idp_mailslot_transport.h"

#include <cstring>
#include <vector>

#include "engine/wire/idp_clock.h"
#include "engine/wire/idp_handshake.h"
#include "engine/wire/idp_mailslots.h"

namespace {

// One read area for every mailslot transport of the process.
uint8_t gMessage[idp_MailSlotTransport::kMaxMessage];

uint32_t readU32LE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The text after a colon as a mailslot number; 0 when it is none.
uint32_t numberValue(const char* text) {
    uint64_t v = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + uint64_t(*p - '0');
        if (v > 0xFFFFFFFFull) return 0;
    }
    return uint32_t(v);
}

}  // namespace

// ---- connection

idp_MailSlotConnection::idp_MailSlotConnection(idp_MailSlotTransport* t, plat::MailslotHandle write,
                                               uint32_t peerNumber, uint32_t ownNumber)
    : idp_ProxyConnection(t), writeHandle(write), peer(peerNumber), own(ownNumber), stamp(idp_now()) {}

idp_MailSlotConnection::~idp_MailSlotConnection() {
    disconnect();
    idp_ms::close(writeHandle);
}

// ---- transport

idp_MailSlotTransport::idp_MailSlotTransport(const char* applicationName)
    : idp_OpenTransport(applicationName) {}

idp_MailSlotTransport::~idp_MailSlotTransport() { endpoints_.closeAll(); }

uint32_t idp_MailSlotTransport::parse(const URL& url) const {
    if (!addressesUs(url, "mailslot")) return 0;
    const char* colon = std::strchr(url.address, ':');
    return colon ? numberValue(colon + 1) : defaultNumber_;
}

bool idp_MailSlotTransport::listen(const URL& url, int) {
    uint32_t n = parse(url);
    if (n == 0) return false;
    return endpoints_.listen(n, [n]() -> std::optional<plat::MailslotHandle> {
        plat::MailslotHandle h = idp_ms::create(n, kMaxMessage);
        if (h == plat::kInvalidMailslot) return std::nullopt;
        return h;
    });
}

void idp_MailSlotTransport::deafen(const URL& url) {
    if (uint32_t n = parse(url)) endpoints_.deafen(n);
}

idp_Connection* idp_MailSlotTransport::accept(const URL& url) {
    uint32_t n = parse(url);
    return n ? endpoints_.accept(n) : nullptr;
}

idp_Connection* idp_MailSlotTransport::connect(const URL& url) {
    if (!url.address) return nullptr;
    if (hostOf(url.address) != kLoopbackHost) return nullptr;
    uint32_t n = parse(url);
    if (n == 0) return nullptr;
    plat::MailslotHandle write = idp_ms::open(n);
    if (write == plat::kInvalidMailslot) return nullptr;
    uint32_t own = idp_ms::processId();
    // A second connection of this process shares the endpoint of its own
    // number: its mailslot exists already.
    Endpoints::Endpoint* existing = endpoints_.find(own);
    if (!existing) {
        plat::MailslotHandle read = idp_ms::create(own, kMaxMessage);
        if (read == plat::kInvalidMailslot) {
            idp_ms::close(write);
            return nullptr;
        }
        existing = &endpoints_.add(own, read, 0);
    }
    // Messages name only their sender, so one endpoint holds one
    // connection per peer.
    if (existing->connections.count(n)) {
        idp_ms::close(write);
        return nullptr;
    }
    auto* c = new Connection(this, write, n, own);
    existing->connections[n] = c;
    return c;
}

void idp_MailSlotTransport::connectStep(Connection& c) { idp_beginConnect(*this, c); }

void idp_MailSlotTransport::sequenceStep(Connection& c) {
    using namespace idp_ConnStatus;
    if (c.status == SEND_REQUEST) {
        sendOpenRequest(c);
    } else if (c.status == AWAIT_REPLY && c.reply) {
        uint32_t refused = idp_open::refusal(c.reply->data());
        c.status = refused ? refused : OK;
    } else if (c.status == AWAIT_REPLY) {
        idp_retryWhenDue(c, SEND_REQUEST);
    }
}

void idp_MailSlotTransport::flush(Connection& c) {
    flushQueue(c, [&](idp_Buffer& b) {
        uint32_t length = uint32_t(b.getLength());
        if (length > kMaxMessage - kHeader) {
            b.setStatus(idp_BufStatusValue::FAILED);
            return;
        }
        uint8_t message[kMaxMessage];
        message[0] = uint8_t(c.own);
        message[1] = uint8_t(c.own >> 8);
        message[2] = uint8_t(c.own >> 16);
        message[3] = uint8_t(c.own >> 24);
        message[4] = uint8_t(b.getType());
        std::memcpy(message + kHeader, b.getData(), length);
        uint32_t written = 0;
        bool ok = idp_ms::write(c.writeHandle, message, length + kHeader, &written);
        if (ok && written == length + kHeader) {
            b.setStatus(idp_BufStatusValue::SENT);
            return;
        }
        b.setStatus(idp_BufStatusValue::FAILED);
        int error = idp_ms::lastError();
        if (!ok && (error == plat::kMailslotHandleEof || error == plat::kMailslotInvalidHandle))
            c.status = idp_ConnStatus::DISCONNECTED;
    });
}

void idp_MailSlotTransport::disconnectStep(Connection& c) { endpoints_.disconnect(c.own, c); }

void idp_MailSlotTransport::peerName(Connection&, char* buffer, int size) {
    copyPeerName(kLoopbackHost, buffer, size);
}

void idp_MailSlotTransport::handleMessage(uint32_t number, const uint8_t* data, uint32_t length) {
    Endpoints::Endpoint* e = endpoints_.find(number);
    if (!e || length < kHeader) return;
    uint32_t sender = readU32LE(data);
    int type = int8_t(data[4]);
    const uint8_t* body = data + kHeader;
    uint32_t bodyLength = length - kHeader;
    if (endpoints_.recentlyGone(*e, sender)) return;
    Connection* c = endpoints_.connection(*e, sender);

    if (!(type & idp_BufType::OPEN)) {
        if (c) c->deliver(body, int(bodyLength), type);
        return;
    }
    if (c) {
        keepReply(*c, body, bodyLength);
        return;
    }
    if (bodyLength != uint32_t(idp_open::kSize) || sender == 0) return;
    plat::MailslotHandle write = idp_ms::open(sender);
    if (write == plat::kInvalidMailslot) return;
    auto* created = new Connection(this, write, sender, number);
    created->status = idp_ConnStatus::OK;
    idp_Ref<idp_Buffer> reply = newBuffer(created, idp_open::kSize);
    reply->setType(idp_BufType::OPEN);
    bool accepted = idp_open::writeReply(body, endpoints_.connectionCount(), limit_, password(),
                                         static_cast<uint8_t*>(reply->getData()));
    created->send(std::move(reply));
    if (accepted) {
        e->pending.push_back(created);
    } else {
        // Its disconnect puts the sender on the recent list, so a repeated
        // request is ignored for a while.
        delete created;
    }
}

void idp_MailSlotTransport::poll() {
    lastPollMessages_ = 0;
    endpoints_.expire();

    // Handling a message can close endpoints; walk a list of numbers.
    std::vector<uint32_t> numbers;
    for (const auto& [number, e] : endpoints_.all()) numbers.push_back(number);
    for (uint32_t number : numbers) {
        for (;;) {
            Endpoints::Endpoint* e = endpoints_.find(number);
            if (!e || lastPollMessages_ >= kMessagesPerPoll) break;
            plat::MailslotHandle h = e->handle;
            uint32_t size = 0;
            if (!idp_ms::nextSize(h, &size) || size == plat::kNoMessage) break;
            uint32_t got = 0;
            if (!idp_ms::read(h, gMessage, kMaxMessage, &got) || got < size) break;
            ++lastPollMessages_;
            handleMessage(number, gMessage, got);
        }
    }
}
