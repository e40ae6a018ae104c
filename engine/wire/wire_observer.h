#pragma once
// One end of a connection between two replicated worlds: the connection's
// states and handshake, the control messages, the packets with their
// acknowledgement and pacing, on top of a transport connection.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/shared/refcount.h"
#include "engine/wire/wire_bandwidth.h"
#include "engine/wire/wire_observer_status.h"
#include "engine/wire/idp_connection.h"
#include "engine/wire/wire_packet_layer.h"
#include "vorn2/clock.h"

// What the observer tells the world it belongs to.
class wire_ObserverEvents {
public:
    virtual ~wire_ObserverEvents() = default;
    virtual void onPauseGameRequest(class wire_Observer*) {}
    virtual void onResumeGameRequest(class wire_Observer*) {}
    virtual void onResetGameRequest(class wire_Observer*) {}
};

class wire_Observer : public u_Refcount, public idp_Connection, public wire_PacketItems {
public:
    // What a peer can make this side keep of its application messages.
    static constexpr size_t kMaxIncomingMessages = 8192;
    static constexpr size_t kMaxIncomingBytes = 4 << 20;
    // Packets read in one frame at most.
    static constexpr int kMaxPacketsPerFrame = 256;

    wire_Observer();
    ~wire_Observer() override;

    // ---- connection (idp_Connection)
    void connect() override;
    void disconnect() override;
    wire_ObserverStatus getStatus() override { return status_; }
    wire_ObserverStatus status() const { return status_; }
    int getError() const { return wire_status::errorCode(status_); }
    void setError(uint32_t state, int code) { status_ = wire_status::withError(state, code); }
    void getName(char* out, int size) override;
    // Takes the transport connection over, destroying the previous one.
    bool attach(idp_Connection* transport) override;
    idp_Connection* transport() const { return transport_.get(); }
    bool isLocal() override { return isLocal_; }
    void doneSending() override;
    void* extra() override { return transport_ ? transport_->extra() : nullptr; }
    void useClientConnectionSequence() { clientSequence_ = true; }
    bool makeDummyConnection();
    bool isDummy() const { return dummy_; }
    void _validate();
    virtual bool _challenge() { return false; }
    virtual void _disconnect();
    void _abortConnection(const char* reason);
    void printStatus(wire_ObserverStatus s);
    void finalize() override;

    void setId(int id) { id_ = id; }
    int getId() const { return id_; }
    void setEvents(wire_ObserverEvents* events) { events_ = events; }

    // ---- control messages
    void setGreeting(const char* s) { greeting_ = s ? s : ""; }
    void setGoodbye(const char* s) { goodbye_ = s ? s : ""; }
    void setAppCode(const char* s) { appCode_ = s ? s : ""; }
    const char* getGreeting() const { return greeting_.c_str(); }
    const char* getGoodbye() const { return goodbye_.c_str(); }
    const char* getAppCode() const { return appCode_.c_str(); }
    const char* getPeerGreeting() const { return peerGreeting_.c_str(); }
    const char* getPeerGoodbye() const { return peerGoodbye_.c_str(); }
    const char* getPeerAppCode() const { return peerAppCode_.c_str(); }
    void setPeerGreeting(const char* s) { peerGreeting_ = s ? s : ""; }
    void setPeerGoodbye(const char* s) { peerGoodbye_ = s ? s : ""; }
    void setPeerAppCode(const char* s) { peerAppCode_ = s ? s : ""; }

    idp_Ref<idp_Buffer> queueSystemMessage(uint32_t type);
    void queueHello();
    void queueGoodbye();
    void queueBandwidth();
    void requestRemotePauseGame();
    void requestRemoteResumeGame();
    void requestRemoteResetGame();
    virtual void onGamePaused();
    virtual void onGameResumed();
    virtual void onGameReset();
    bool isRemoteGamePaused() const { return remotePaused_; }
    bool isPeerFullySynced() const { return peerSynced_; }
    bool isGamePaused() const { return paused_; }
    bool fullySyncedAnnounced() const { return syncedAnnounced_; }
    virtual bool _processBuffer(uint32_t type, size_t length, const uint8_t* data);

    // Application buffers: the buffer's type is the message type (1 for the
    // game's data). `send` ignores it unless connected; a buffer that could
    // never fit into one packet is refused with a log line.
    void send(idp_Ref<idp_Buffer> buffer) override;
    void _send(idp_Ref<idp_Buffer> buffer);
    idp_Ref<idp_Buffer> receive() override;
    idp_Ref<idp_Buffer> newBuffer(int length) override { return idp_newBuffer(length); }

    // ---- frame
    virtual void beginFrame(double dt);
    virtual void endFrame(double elapsed);
    void keepAlive();
    virtual void syncInbound();
    virtual void syncOutbound();
    void _sendPacket(int flags);
    void updateConnectionState();
    virtual bool isFullySynced() const;

    // ---- bandwidth and ping
    void setBandwidth(int outgoing, int incoming);
    int getPeerIncomingBandwidth() const { return bw_.peerIncoming(); }
    int getPeerOutgoingBandwidth() const { return bw_.peerOutgoing(); }
    void enableIncomingBandwidthMonitor(bool on) { bw_.enableIncomingMonitor(on); }
    void enablePingMonitor(bool on) { bw_.enablePingMonitor(on); }
    void resetPingMeasurement() { bw_.resetPing(); }
    int getPingMeasurement() const { return bw_.ping(); }
    void setLogging(int level) { logging_ = level; }
    void printSummary();
    wire_Bandwidth& bandwidth() { return bw_; }
    const wire_PacketLayer& packets() const { return layer_; }

    // wire_PacketItems: messages. Object items come with replication.
    bool processMessage(uint32_t type, const uint8_t* data, size_t length) override;

protected:
    // Seconds on the application clock (slot 1) and the timer clock
    // (slot 0), counted on from the samples so that ticks may wrap.
    double appNow();
    double timerNow();
    wire_ObserverStatus statusFromTransport(uint32_t base) const;

    wire_ObserverStatus status_ = wire_status::UNCONNECTED;
    std::unique_ptr<idp_Connection> transport_;
    bool isLocal_ = false;
    double connectStart_ = 0, disconnectStart_ = 0;
    idp_Ref<idp_Buffer> hello_, peerHello_, goodbyeBuffer_;
    bool peerGoodbyeReceived_ = false, clientSequence_ = false, dummy_ = false;
    bool paused_ = false, syncedAnnounced_ = false, remotePaused_ = false, peerSynced_ = false;
    int id_ = 0;
    wire_ObserverEvents* events_ = nullptr;

    std::string greeting_, goodbye_, appCode_, peerGreeting_, peerGoodbye_, peerAppCode_;
    std::deque<idp_Ref<idp_Buffer>> incoming_;
    size_t incomingBytes_ = 0;

    wire_Bandwidth bw_;
    wire_PacketLayer layer_{*this, bw_};
    double lastSend_ = 0;
    double frameStart_ = 0;
    int logging_ = 0;

private:
    struct Clock {
        bool started = false;
        u_Time last = 0;
        double seconds = 0;
    };
    double clockNow(int slot, Clock& c);
    Clock app_, timer_;
    class Sink;
};
