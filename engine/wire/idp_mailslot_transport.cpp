#include "engine/wire/idp_mailslot_transport.h"

#include <cstring>
#include <vector>

#include "engine/runtime/shared/text_compare.h"
#include "engine/wire/idp_clock.h"
#include "engine/wire/idp_handshake.h"
#include "engine/wire/idp_mailslots.h"

namespace {

constexpr double kRetrySeconds = 3.0;
constexpr int kMaxRetries = 6;
constexpr double kRecentSeconds = 2.0;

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
    : applicationName_(applicationName ? applicationName : "") {}

idp_MailSlotTransport::~idp_MailSlotTransport() {
    while (!endpoints_.empty()) closeEndpoint(endpoints_.begin());
}

void idp_MailSlotTransport::setPassword(const char* text) {
    hasPassword_ = text && *text;
    passwordDigest_ = hasPassword_ ? idp_DigestBuilder().add(text, std::strlen(text)).finish() : idp_Digest{};
}

idp_Ref<idp_Buffer> idp_MailSlotTransport::newBuffer(idp_Connection*, int length) {
    return idp_newHeadroomBuffer(length);
}

uint32_t idp_MailSlotTransport::parse(const URL& url) const {
    if (url.scheme && applicationName_ != url.scheme) return 0;
    if (!url.address) return 0;
    if (url.transport && textCompareNoCase(url.transport, "mailslot") != 0) return 0;
    const char* colon = std::strchr(url.address, ':');
    return colon ? numberValue(colon + 1) : defaultNumber_;
}

bool idp_MailSlotTransport::listen(const URL& url, int) {
    uint32_t n = parse(url);
    if (n == 0) return false;
    if (auto it = endpoints_.find(n); it != endpoints_.end()) {
        ++it->second.listenCount;
        return true;
    }
    plat::MailslotHandle h = idp_ms::create(n, kMaxMessage);
    if (h == plat::kInvalidMailslot) return false;
    Endpoint& e = endpoints_[n];
    e.read = h;
    e.listenCount = 1;
    return true;
}

void idp_MailSlotTransport::deafen(const URL& url) {
    uint32_t n = parse(url);
    auto it = endpoints_.find(n);
    if (n == 0 || it == endpoints_.end()) return;
    if (it->second.listenCount > 0) --it->second.listenCount;
    closeIfIdle(n);
}

idp_Connection* idp_MailSlotTransport::accept(const URL& url) {
    uint32_t n = parse(url);
    auto it = endpoints_.find(n);
    if (n == 0 || it == endpoints_.end()) return nullptr;
    Endpoint& e = it->second;
    if (e.listenCount == 0 || e.pending.empty()) return nullptr;
    Connection* c = e.pending.front();
    e.pending.pop_front();
    e.connections[c->peer] = c;
    return c;
}

idp_Connection* idp_MailSlotTransport::connect(const URL& url) {
    if (!url.address) return nullptr;
    const char* colon = std::strchr(url.address, ':');
    std::string host = colon ? std::string(url.address, colon) : std::string(url.address);
    if (host != kLoopbackHost) return nullptr;
    uint32_t n = parse(url);
    if (n == 0) return nullptr;
    plat::MailslotHandle write = idp_ms::open(n);
    if (write == plat::kInvalidMailslot) return nullptr;
    uint32_t own = idp_ms::processId();
    // A second connection of this process shares the endpoint of its own
    // number: its mailslot exists already.
    auto existing = endpoints_.find(own);
    if (existing == endpoints_.end()) {
        plat::MailslotHandle read = idp_ms::create(own, kMaxMessage);
        if (read == plat::kInvalidMailslot) {
            idp_ms::close(write);
            return nullptr;
        }
        existing = endpoints_.emplace(own, Endpoint{}).first;
        existing->second.read = read;
    }
    // Messages name only their sender, so one endpoint holds one
    // connection per peer.
    if (existing->second.connections.count(n)) {
        idp_ms::close(write);
        return nullptr;
    }
    auto* c = new Connection(this, write, n, own);
    existing->second.connections[n] = c;
    return c;
}

void idp_MailSlotTransport::connectStep(Connection& c) { idp_beginConnect(*this, c); }

void idp_MailSlotTransport::sequenceStep(Connection& c) {
    using namespace idp_ConnStatus;
    if (c.status == SEND_REQUEST) {
        idp_Ref<idp_Buffer> b = newBuffer(&c, idp_open::kSize);
        b->setType(idp_BufType::OPEN);
        idp_open::writeRequest(static_cast<uint8_t*>(b->getData()), hasPassword_ ? &passwordDigest_ : nullptr);
        c.send(std::move(b));
        if (c.status == SEND_REQUEST) c.status = AWAIT_REPLY;
    } else if (c.status == AWAIT_REPLY && c.reply) {
        uint32_t refused = idp_open::refusal(c.reply->data());
        c.status = refused ? refused : OK;
    } else if (c.status == AWAIT_REPLY) {
        u_Time now = idp_now();
        if (idp_secondsSince(now, c.stamp) < kRetrySeconds) return;
        if (++c.retries > kMaxRetries) {
            c.status = NO_ANSWER;
            return;
        }
        c.stamp = now;
        c.status = SEND_REQUEST;
    }
}

void idp_MailSlotTransport::flush(Connection& c) {
    while (!c.sendQueue.empty()) {
        idp_Ref<idp_Buffer> b = std::move(c.sendQueue.front());
        c.sendQueue.pop_front();
        if (!(c.status & idp_ConnStatus::SENDABLE)) {
            b->setStatus(idp_BufStatusValue::FAILED);
            return;
        }
        uint32_t length = uint32_t(b->getLength());
        if (length > kMaxMessage - kHeader) {
            b->setStatus(idp_BufStatusValue::FAILED);
            continue;
        }
        uint8_t message[kMaxMessage];
        message[0] = uint8_t(c.own);
        message[1] = uint8_t(c.own >> 8);
        message[2] = uint8_t(c.own >> 16);
        message[3] = uint8_t(c.own >> 24);
        message[4] = uint8_t(b->getType());
        std::memcpy(message + kHeader, b->getData(), length);
        uint32_t written = 0;
        bool ok = idp_ms::write(c.writeHandle, message, length + kHeader, &written);
        if (ok && written == length + kHeader) {
            b->setStatus(idp_BufStatusValue::SENT);
            continue;
        }
        b->setStatus(idp_BufStatusValue::FAILED);
        int error = idp_ms::lastError();
        if (!ok && (error == plat::kMailslotHandleEof || error == plat::kMailslotInvalidHandle))
            c.status = idp_ConnStatus::DISCONNECTED;
    }
}

void idp_MailSlotTransport::disconnectStep(Connection& c) {
    auto it = endpoints_.find(c.own);
    if (it == endpoints_.end()) return;
    Endpoint& e = it->second;
    if (auto m = e.connections.find(c.peer); m != e.connections.end() && m->second == &c)
        e.connections.erase(m);
    if (c.status == idp_ConnStatus::OK) {
        e.recent.push_back({c.peer, idp_now()});
        c.status = idp_ConnStatus::DISCONNECTED;
    } else {
        c.status = idp_ConnStatus::NOT_CONNECTED;
    }
    closeIfIdle(c.own);
}

void idp_MailSlotTransport::closeIfIdle(uint32_t number) {
    auto it = endpoints_.find(number);
    if (it != endpoints_.end() && it->second.listenCount == 0 && it->second.connections.empty())
        closeEndpoint(it);
}

void idp_MailSlotTransport::closeEndpoint(std::map<uint32_t, Endpoint>::iterator it) {
    Endpoint e = std::move(it->second);
    endpoints_.erase(it);
    idp_ms::close(e.read);
    for (Connection* c : e.pending) delete c;
}

void idp_MailSlotTransport::peerName(Connection&, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    size_t n = std::strlen(kLoopbackHost);
    if (n > size_t(size - 1)) n = size_t(size - 1);
    std::memcpy(buffer, kLoopbackHost, n);
    buffer[n] = '\0';
}

idp_MailSlotConnection* idp_MailSlotTransport::findConnection(Endpoint& e, uint32_t peer) {
    if (auto it = e.connections.find(peer); it != e.connections.end()) return it->second;
    for (Connection* c : e.pending)
        if (c->peer == peer) return c;
    return nullptr;
}

int idp_MailSlotTransport::connectionCount() const {
    size_t n = 0;
    for (const auto& [number, e] : endpoints_) n += e.pending.size() + e.connections.size();
    return int(n);
}

void idp_MailSlotTransport::handleMessage(uint32_t number, const uint8_t* data, uint32_t length) {
    auto it = endpoints_.find(number);
    if (it == endpoints_.end() || length < kHeader) return;
    Endpoint& e = it->second;
    uint32_t sender = readU32LE(data);
    int type = int8_t(data[4]);
    const uint8_t* body = data + kHeader;
    uint32_t bodyLength = length - kHeader;
    for (const RecentPeer& r : e.recent)
        if (r.peer == sender) return;
    Connection* c = findConnection(e, sender);

    if (!(type & idp_BufType::OPEN)) {
        if (c) c->deliver(body, int(bodyLength), type);
        return;
    }
    if (c) {
        if ((c->status & idp_ConnStatus::CONNECTING_BIT) && c->status == idp_ConnStatus::AWAIT_REPLY &&
            bodyLength >= idp_open::kSize) {
            c->reply.emplace();
            std::memcpy(c->reply->data(), body, idp_open::kSize);
        }
        return;
    }
    if (bodyLength != uint32_t(idp_open::kSize) || sender == 0) return;
    plat::MailslotHandle write = idp_ms::open(sender);
    if (write == plat::kInvalidMailslot) return;
    auto* created = new Connection(this, write, sender, number);
    created->status = idp_ConnStatus::OK;
    idp_Ref<idp_Buffer> reply = newBuffer(created, idp_open::kSize);
    reply->setType(idp_BufType::OPEN);
    bool accepted = idp_open::writeReply(body, connectionCount(), limit_, hasPassword_ ? &passwordDigest_ : nullptr,
                                         static_cast<uint8_t*>(reply->getData()));
    created->send(std::move(reply));
    if (accepted) {
        e.pending.push_back(created);
    } else {
        // Its disconnect puts the sender on the recent list, so a repeated
        // request is ignored for a while.
        delete created;
    }
}

void idp_MailSlotTransport::poll() {
    lastPollMessages_ = 0;
    bool anyWaiting = false;
    for (const auto& [number, e] : endpoints_) anyWaiting = anyWaiting || !e.recent.empty() || !e.pending.empty();
    if (anyWaiting) {
        u_Time now = idp_now();
        std::vector<Connection*> stale;
        for (auto& [number, e] : endpoints_) {
            while (!e.recent.empty() && idp_secondsSince(now, e.recent.front().when) >= kRecentSeconds)
                e.recent.pop_front();
            idp_takeStalePending(e.pending, now, stale);
        }
        // Their disconnect may close an endpoint: delete them outside the walk.
        for (Connection* c : stale) delete c;
    }

    // Handling a message can close endpoints; walk a list of numbers.
    std::vector<uint32_t> numbers;
    for (const auto& [number, e] : endpoints_) numbers.push_back(number);
    for (uint32_t number : numbers) {
        for (;;) {
            auto it = endpoints_.find(number);
            if (it == endpoints_.end() || lastPollMessages_ >= kMessagesPerPoll) break;
            plat::MailslotHandle h = it->second.read;
            uint32_t size = 0;
            if (!idp_ms::nextSize(h, &size) || size == plat::kNoMessage) break;
            uint32_t got = 0;
            if (!idp_ms::read(h, gMessage, kMaxMessage, &got) || got < size) break;
            ++lastPollMessages_;
            handleMessage(number, gMessage, got);
        }
    }
}
