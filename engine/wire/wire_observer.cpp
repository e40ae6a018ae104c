#include "engine/wire/wire_observer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/wire/wire_messages.h"
#include "engine/wire/wire_world.h"
#include "vorn2/runtime.h"

using namespace wire_status;

class wire_Observer::Sink : public wire_PacketLayer::Sink {
public:
    explicit Sink(idp_Connection& t) : t_(t) {}
    void sendPacket(std::vector<uint8_t>&& data, int type) override {
        idp_Ref<idp_Buffer> b = t_.newBuffer(static_cast<int>(data.size()));
        if (!b) return;
        std::copy(data.begin(), data.end(), static_cast<uint8_t*>(b->getData()));
        b->setType(type);
        t_.send(std::move(b));
    }

private:
    idp_Connection& t_;
};

namespace {
int gObserversMade = 0;
}  // namespace

wire_Observer::wire_Observer() : serial_(++gObserversMade) {
    appNow();
    timerNow();
}

wire_Observer::~wire_Observer() = default;

double wire_Observer::clockNow(int slot, Clock& c) {
    u_Time t = u_Clock_sample(slot);
    double freq = u_Clock_freq(slot);
    if (!c.started) {
        c.started = true;
        c.last = t;
        return c.seconds;
    }
    if (freq > 0) c.seconds += double(u_Time_diff(t, c.last)) / freq;
    c.last = t;
    return c.seconds;
}

double wire_Observer::appNow() { return clockNow(kClockApplication, app_); }
double wire_Observer::timerNow() { return clockNow(kClockTimer, timer_); }

wire_ObserverStatus wire_Observer::statusFromTransport(uint32_t base) const {
    uint32_t t = transport_->getStatus();
    return base | ((t & ERROR_BIT) ? (t & 0xFFFF) : 0);
}

// ---- connection ---------------------------------------------------------

void wire_Observer::connect() {
    if (dummy_) return;
    if (!transport_ || (transport_->getStatus() & CLOSING)) {
        status_ = BAD_CONNECTION;
        return;
    }
    if (wire_status::state(status_) == UNCONNECTED) {
        if (transport_->getStatus() & UNCONNECTED) transport_->connect();
        status_ = CONNECTING;
        connectStart_ = appNow();
    } else if (wire_status::state(status_) == OK) {
        status_ = ALREADY_CONNECTED;
    } else {
        status_ = (status_ & CANNED) ? CANNED_NO_MEANING : NO_MEANING;
    }
}

void wire_Observer::disconnect() {
    if (dummy_) {
        status_ = DISCONNECTED;
        return;
    }
    if (!transport_) {
        status_ = NO_MEANING;
        return;
    }
    if (!(status_ & CLOSING) && (transport_->getStatus() & CONNECTED)) {
        queueGoodbye();
        _sendPacket(wire_packet::IGNORE_BUDGETS);
        status_ = DISCONNECTING;
        disconnectStart_ = appNow();
        return;
    }
    status_ = (status_ & CANNED) ? CANNED_NO_MEANING : NO_MEANING;
}

void wire_Observer::getName(char* out, int size) {
    if (!out || size <= 0) return;
    if (transport_) {
        transport_->getName(out, size);
        out[size - 1] = 0;
        return;
    }
    std::snprintf(out, static_cast<size_t>(size), "%s", dummy_ ? "Dummy" : "Unknown");
}

bool wire_Observer::attach(idp_Connection* transport) {
    transport_.reset(transport);
    isLocal_ = transport_ && transport_->isLocal();
    return true;
}

void wire_Observer::doneSending() {
    if (transport_) transport_->doneSending();
}

bool wire_Observer::makeDummyConnection() {
    if (id_ != 0 || transport_) return false;
    status_ = OK;
    dummy_ = true;
    return true;
}

void wire_Observer::_validate() {
    uint32_t s = wire_status::state(status_);
    if (s != CONNECTING && s != CHALLENGE_WAIT) return;
    queueHello();
    queueBandwidth();
    _sendPacket(wire_packet::IGNORE_BUDGETS);
    connectStart_ = appNow();
    status_ = VALIDATING;
}

void wire_Observer::_disconnect() {
    if (transport_ && (transport_->getStatus() & SENDABLE)) transport_->disconnect();
}

void wire_Observer::_abortConnection(const char* reason) {
    status_ = ABORTED;
    _disconnect();
    if (reason) {
        char name[129];
        getName(name, sizeof name);
        // An observer that the world has not given an id yet (one still in
        // its handshake) is numbered by the negative of its serial.
        slog("Client #%d: %s aborted. %s", id_ ? id_ : -serial_, name, reason);
    }
}

void wire_Observer::printStatus(wire_ObserverStatus s) { std::fputs(name(s), stdout); }

void wire_Observer::finalize() {
    if ((status_ & CONNECTED) && transport_ && (transport_->getStatus() & CONNECTED)) {
        queueSystemMessage(wire_msg::CANNED);
        _sendPacket(wire_packet::IGNORE_BUDGETS);
    }
    _disconnect();
    transport_.reset();
    for (wire_ObserverObject*& r : bySlot_) r = nullptr;
    byId_.clear();
    recordIndex_.clear();
    live_.clear();
    netStatic_.clear();
    pendingCreations_.clear();
    pendingDeletions_.clear();
    layer_.failAll();
    incoming_.clear();
    plan_.clear();
}

// ---- per-frame state machine ------------------------------------------

void wire_Observer::updateConnectionState() {
    if (!transport_) return;
    const uint32_t t = transport_->getStatus();
    const double now = appNow();
    const double quiet = now - layer_.lastProcessed();
    switch (wire_status::state(status_)) {
    case OK:
        if (t & CLOSING) {
            status_ = ABORTED;
            return;
        }
        if (quiet > kFailingSeconds) status_ = FAILING;
        if (paused_ && !syncedAnnounced_ && isFullySynced() && layer_.inFlight().empty()) {
            syncedAnnounced_ = true;
            queueSystemMessage(wire_msg::PEER_SYNCED);
        }
        return;
    case FAILING:
        if (t & CLOSING) {
            status_ = ABORTED;
            return;
        }
        if (quiet > kFailedSeconds) {
            _abortConnection("FAILING timed out.");
            return;
        }
        if (quiet <= kFailingSeconds) status_ = OK;
        return;
    case CONNECTING:
        if (now - connectStart_ > kSequenceSeconds) {
            _abortConnection("CONNECTING timed out.");
            hello_.reset();
            peerHello_.reset();
        }
        if (t & CONNECTED) {
            if (clientSequence_) return;
            if (_challenge())
                status_ = CHALLENGE_WAIT;
            else
                _validate();
        } else if (!(t & ANY_CONNECTING)) {
            status_ = statusFromTransport(0xC0000000);
        }
        return;
    case VALIDATING:
        if (!(t & CONNECTED)) {
            status_ = statusFromTransport(0xC0000000);
            return;
        }
        if (clientSequence_ || (hello_ && hello_->getStatus() == wire_packet::ACKED && peerHello_)) {
            hello_.reset();
            peerHello_.reset();
            status_ = OK;
            return;
        }
        if (now - connectStart_ > kSequenceSeconds || (!peerHello_ && now - connectStart_ > kHelloSeconds)) {
            _abortConnection("VALIDATING timed out.");
            hello_.reset();
            peerHello_.reset();
        }
        return;
    case CHALLENGE_WAIT:
        if (!(t & CONNECTED)) {
            status_ = statusFromTransport(0xC0000000);
            return;
        }
        if (now - connectStart_ > kSequenceSeconds) {
            _abortConnection("CHALLENGE_WAIT timed out.");
            hello_.reset();
            peerHello_.reset();
        }
        return;
    case DISCONNECTING:
        if (!(t & CONNECTED)) {
            status_ = statusFromTransport(0xA0000000);
            return;
        }
        if (peerGoodbyeReceived_) {
            goodbyeBuffer_.reset();
            _sendPacket(wire_packet::IGNORE_BUDGETS | wire_packet::FORCE_ONE);
            status_ = DISCONNECTED;
            _disconnect();
        } else if (goodbyeBuffer_) {
            if (goodbyeBuffer_->getStatus() == wire_packet::ACKED) {
                goodbyeBuffer_.reset();
                status_ = DISCONNECTED;
                _disconnect();
            } else if (now - disconnectStart_ > 3.0) {
                goodbyeBuffer_.reset();
                peerGoodbyeReceived_ = false;
                status_ = GOODBYE_TIMED_OUT;
                _disconnect();
            }
        }
        return;
    default:
        return;
    }
}

// ---- control messages ---------------------------------------------------

idp_Ref<idp_Buffer> wire_Observer::queueSystemMessage(uint32_t type) { return layer_.queueMessage(type, nullptr, 0); }

void wire_Observer::queueHello() {
    auto payload = wire_msg::hello(appCode_, greeting_);
    hello_ = layer_.queueMessage(wire_msg::HELLO, payload.data(), payload.size());
}

void wire_Observer::queueGoodbye() {
    auto payload = wire_msg::goodbye(goodbye_);
    goodbyeBuffer_ = layer_.queueMessage(wire_msg::GOODBYE, payload.data(), payload.size());
}

void wire_Observer::queueBandwidth() {
    auto payload = wire_msg::bandwidth(bw_.incomingLimit(), bw_.outgoingLimit());
    layer_.queueMessage(wire_msg::BANDWIDTH, payload.data(), payload.size());
}

void wire_Observer::requestRemotePauseGame() {
    if (status_ & CONNECTED && !(status_ & ERROR_BIT)) queueSystemMessage(wire_msg::REQUEST_PAUSE);
}
void wire_Observer::requestRemoteResumeGame() {
    if (status_ & CONNECTED && !(status_ & ERROR_BIT)) queueSystemMessage(wire_msg::REQUEST_RESUME);
}
void wire_Observer::requestRemoteResetGame() {
    if (status_ & CONNECTED && !(status_ & ERROR_BIT)) queueSystemMessage(wire_msg::REQUEST_RESET);
}

void wire_Observer::onGamePaused() {
    if (status_ & CONNECTED && !(status_ & ERROR_BIT)) queueSystemMessage(wire_msg::PEER_PAUSED);
    paused_ = true;
}

void wire_Observer::onGameResumed() {
    if (status_ & CONNECTED && !(status_ & ERROR_BIT)) {
        if (syncedAnnounced_) {
            syncedAnnounced_ = false;
            queueSystemMessage(wire_msg::PEER_UNSYNCED);
        }
        queueSystemMessage(wire_msg::PEER_RESUMED);
    }
    paused_ = false;
}

void wire_Observer::onGameReset() {
    if (syncedAnnounced_) {
        syncedAnnounced_ = false;
        queueSystemMessage(wire_msg::PEER_UNSYNCED);
    }
}

bool wire_Observer::processMessage(uint32_t type, const uint8_t* data, size_t length) {
    return _processBuffer(type, length, data);
}

bool wire_Observer::_processBuffer(uint32_t type, size_t length, const uint8_t* data) {
    if (!wire_msg::lengthFits(type, length)) return false;
    switch (type) {
    case wire_msg::DATA:
        if (incoming_.size() >= kMaxIncomingMessages || incomingBytes_ + length > kMaxIncomingBytes) {
            slog("*** wire_Observer: Error - peer sent more messages than are read (%zu waiting).",
                 incoming_.size());
            return false;
        }
        incoming_.push_back(layer_.copyMessage(type, data, length));
        incomingBytes_ += length;
        return true;
    case wire_msg::HELLO:
        if (peerHello_) {
            status_ = ABORTED;
            return true;
        }
        peerHello_ = layer_.copyMessage(type, data, length);
        wire_msg::readHello(data, peerAppCode_, peerGreeting_);
        _validate();
        return true;
    case wire_msg::GOODBYE: {
        std::string text = wire_msg::readGoodbye(data);
        if (!text.empty()) peerGoodbye_ = text;
        disconnect();
        peerGoodbyeReceived_ = true;
        return true;
    }
    case wire_msg::BANDWIDTH: {
        int32_t in, out;
        wire_msg::readBandwidth(data, in, out);
        bw_.setPeerBandwidth(in, out);
        return true;
    }
    case wire_msg::CANNED: status_ = CANNED; return true;
    case wire_msg::REQUEST_PAUSE: if (world_) world_->onPauseGameRequest(this); return true;
    case wire_msg::REQUEST_RESUME: if (world_) world_->onResumeGameRequest(this); return true;
    case wire_msg::REQUEST_RESET: if (world_) world_->onResetGameRequest(this); return true;
    case wire_msg::PEER_PAUSED: remotePaused_ = true; return true;
    case wire_msg::PEER_RESUMED: remotePaused_ = false; return true;
    case wire_msg::PEER_SYNCED: peerSynced_ = true; return true;
    case wire_msg::PEER_UNSYNCED: peerSynced_ = false; return true;
    default: return true;
    }
}

void wire_Observer::send(idp_Ref<idp_Buffer> buffer) {
    if (dummy_ || !(status_ & CONNECTED)) return;
    _send(std::move(buffer));
}

void wire_Observer::_send(idp_Ref<idp_Buffer> buffer) {
    if (!buffer) return;
    size_t length = static_cast<size_t>(buffer->getLength());
    if (wire_msg::itemSize(static_cast<uint32_t>(buffer->getType()), length) > wire_packet::MAX_ITEM) {
        slog("*** wire_Observer::send: Error - message of %zu bytes does not fit into a packet.", length);
        buffer->setStatus(wire_packet::FAILED);
        return;
    }
    layer_.queueMessage(std::move(buffer));
}

idp_Ref<idp_Buffer> wire_Observer::receive() {
    if (dummy_ || (status_ & ANY_CONNECTING) || incoming_.empty()) return nullptr;
    idp_Ref<idp_Buffer> b = std::move(incoming_.front());
    incoming_.pop_front();
    incomingBytes_ -= static_cast<size_t>(b->getLength());
    return b;
}

// ---- frame --------------------------------------------------------------

void wire_Observer::beginFrame(double dt) {
    frameStart_ = appNow();
    bw_.beginFrame(dt, transport_ != nullptr);
}

void wire_Observer::endFrame(double elapsed) {
    if (bw_.packetsSentThisFrame() == 0 && bw_.budgetsLeft() &&
        (timerNow() - lastSend_ >= 0.25 || layer_.resendWaiting()))
        _sendPacket(wire_packet::FORCE_ONE);
    if (bw_.monitorIncoming(elapsed)) _abortConnection("Incoming BW exceeded.");
    doneSending();
    if (logging_) printSummary();
    bw_.endFrameBudgets();
}

void wire_Observer::keepAlive() {
    if (timerNow() - lastSend_ >= 0.25) _sendPacket(wire_packet::IGNORE_BUDGETS | wire_packet::FORCE_ONE);
}

void wire_Observer::_sendPacket(int flags) {
    if (!transport_ || !(transport_->getStatus() & CONNECTED)) return;
    Sink sink(*transport_);
    if (layer_.sendPackets(flags, appNow(), sink)) lastSend_ = timerNow();
    if (layer_.inFlightExceeded() && !(status_ & ERROR_BIT)) _abortConnection("Unacknowledged packets exceeded.");
}

void wire_Observer::syncInbound() {
    if (!transport_) return;
    if ((status_ & READABLE) && !(status_ & ERROR_BIT) && (transport_->getStatus() & CONNECTED)) {
        const double start = timerNow();
        for (int n = 0; n < kMaxPacketsPerFrame; ++n) {
            if (!(transport_->getStatus() & CONNECTED)) break;
            idp_Ref<idp_Buffer> b = transport_->receive();
            if (!b) break;
            bw_.received(b->getLength());
            const char* reason = nullptr;
            if (!layer_.receivePacket(static_cast<const uint8_t*>(b->getData()), static_cast<size_t>(b->getLength()),
                                      b->getType(), appNow(), reason)) {
                _abortConnection(reason);
                break;
            }
            if (!(status_ & READABLE) || (status_ & ERROR_BIT) || timerNow() - start > 30.0) break;
        }
    }
    checkDeferrals();
    updateConnectionState();
}


void wire_Observer::setBandwidth(int outgoing, int incoming) {
    if (bw_.setBandwidth(outgoing, incoming) && (status_ & CONNECTED) && !(status_ & ERROR_BIT)) queueBandwidth();
}

void wire_Observer::printSummary() {
    std::printf("\n");
    if (logging_ & 1) std::printf("wire_Observer (%p): status summary.\n", static_cast<void*>(this));
    if (logging_ & 2) {
        std::printf("Status: %s", name(status_));
        if (transport_) std::printf(" sub: %s", name(transport_->getStatus()));
        std::printf("\n");
    }
    if (logging_ & 4) {
        const auto& f = layer_.inFlight();
        if (f.empty())
            std::printf("No unacked packets.\n");
        else
            std::printf("%zu unacked packets (%llu, %gs)\n", f.size(), (unsigned long long)f.begin()->first,
                        appNow() - f.begin()->second.sendTime);
    }
    if (logging_ & 8)
        std::printf("%llu packets in transit.\tPeer RX status: (%llu, %llu).\tSelf next seq #%llu\n",
                    (unsigned long long)(layer_.nextSequence() - layer_.peerStatus().first()),
                    (unsigned long long)layer_.peerStatus().first(), (unsigned long long)layer_.peerStatus().next(),
                    (unsigned long long)layer_.nextSequence());
    if (logging_ & 16)
        std::printf("Self RX status: (%llu, %llu).\n", (unsigned long long)layer_.received().first(),
                    (unsigned long long)layer_.received().next());
    if (logging_ & 32) {
        size_t n = deferrals_.creationWaits();
        if (n)
            std::printf("%zu creation deferrals.\n", n);
        else
            std::printf("No creation deferrals.\n");
    }
}
