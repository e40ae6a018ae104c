#pragma once
// One end of a connection between two replicated worlds: the connection's
// states and handshake, the control messages, the packets with their
// acknowledgement and pacing, on top of a transport connection.
// The connection state machine is in wire_observer.cpp; the outgoing half
// (ranked by wire_SendPlanner) in wire_observer_send.cpp, the incoming half
// (early items kept in wire_DeferralQueue) in wire_observer_receive.cpp and
// the per-object records with the saved-game section in
// wire_observer_records.cpp.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <map>
#include <set>

#include "engine/runtime/shared/refcount.h"
#include "engine/wire/wire_bandwidth.h"
#include "engine/wire/wire_deferral_queue.h"
#include "engine/wire/wire_send_planner.h"
#include "engine/wire/object_keys.h"
#include "engine/wire/wire_object.h"
#include "engine/wire/wire_observer_object.h"
#include "engine/wire/wire_world_observer.h"
#include "engine/wire/wire_observer_status.h"
#include "engine/wire/idp_connection.h"
#include "engine/wire/wire_packet_layer.h"
#include "vorn2/clock.h"

class wire_World;
class wire_GameSaver;
class wire_GameLoader;
class wire_ObjectFactory;

class wire_Observer : public wire_WorldObserver, public idp_Connection, public wire_PacketItems {
public:
    // What a peer can make this side keep of its application messages.
    static constexpr size_t kMaxIncomingMessages = 8192;
    static constexpr size_t kMaxIncomingBytes = 4 << 20;
    // Packets read in one frame at most.
    static constexpr int kMaxPacketsPerFrame = 256;
    // Seconds a server waits for the peer's hello after sending its own:
    // a handshake that stops there must not hold a slot for long.
    static constexpr double kHelloSeconds = 10.0;
    // Seconds the connection sequence (connecting, validating, a challenge)
    // may take in all.
    static constexpr double kSequenceSeconds = 60.0;
    // Seconds without a processed packet after which a connection counts as
    // failing, and after which a failing one is given up.
    static constexpr double kFailingSeconds = 2.0;
    static constexpr double kFailedSeconds = 60.0;

    wire_Observer();
    ~wire_Observer() override;

    // ---- connection (idp_Connection)
    void connect() override;
    void disconnect() override;
    wire_ObserverStatus getStatus() override { return status_; }
    wire_ObserverStatus getStatus() const override { return status_; }
    wire_ObserverStatus status() const { return status_; }
    int getError() const { return wire_status::errorCode(status_); }
    void setError(uint32_t state, int code) { status_ = wire_status::withError(state, code); }
    void getName(char* out, int size) override;
    uint32_t peerProcess() const { return transport_ ? transport_->peerProcess() : 0; }
    // Takes the transport connection over, destroying the previous one.
    bool attach(idp_Connection* transport) override;
    idp_Connection* transport() const { return transport_.get(); }
    bool isLocal() override { return isLocal_; }
    bool isLocal() const override { return isLocal_; }
    void doneSending() override;
    void* extra() override { return transport_ ? transport_->extra() : nullptr; }
    void useClientConnectionSequence() { clientSequence_ = true; }
    bool makeDummyConnection();
    bool isDummy() const override { return dummy_; }
    void _validate();
    virtual bool _challenge() { return false; }
    virtual void _disconnect();
    void _abortConnection(const char* reason);
    void printStatus(wire_ObserverStatus s);
    void finalize() override;

    void setId(int id) override { id_ = id; }
    int getId() const override { return id_; }
    // The world whose objects this observer replicates (not counted).
    void setWorld(wire_World* world) { world_ = world; }
    wire_World* getWorld() const { return world_; }
    // The factory that makes the peer's objects on this side; a plain
    // observer uses its world's.
    virtual wire_ObjectFactory* objectFactory() const;
    void setSyncLists(wire_SyncLists* lists) override { syncLists_ = lists; }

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
    void requestRemotePauseGame() override;
    void requestRemoteResumeGame() override;
    void requestRemoteResetGame() override;
    void onGamePaused() override;
    void onGameResumed() override;
    void onGameReset() override;
    bool isRemoteGamePaused() const override { return remotePaused_; }
    bool isPeerFullySynced() const override { return peerSynced_; }
    bool isGamePaused() const override { return paused_; }
    bool fullySyncedAnnounced() const override { return syncedAnnounced_; }
    virtual bool _processBuffer(uint32_t type, size_t length, const uint8_t* data);

    // Application buffers: the buffer's type is the message type (1 for the
    // game's data). `send` ignores it unless connected; a buffer that could
    // never fit into one packet is refused with a log line.
    void send(idp_Ref<idp_Buffer> buffer) override;
    void _send(idp_Ref<idp_Buffer> buffer);
    idp_Ref<idp_Buffer> receive() override;
    idp_Ref<idp_Buffer> newBuffer(int length) override { return idp_newBuffer(length); }

    // ---- frame
    void beginFrame(double dt) override;
    void endFrame(double elapsed) override;
    void keepAlive() override;
    void syncInbound() override;
    void doUpdate() override {}
    void syncOutbound() override;
    void _sendPacket(int flags);
    void updateConnectionState();

    // ---- objects
    // The most objects a peer may create here, and the most deferred
    // items (and their bytes) it may make this side keep.
    static constexpr size_t kMaxRemoteObjects = 16384;
    static constexpr size_t kMaxDeferrals = wire_DeferralQueue::kMaxItems;
    static constexpr size_t kMaxDeferredBytes = wire_DeferralQueue::kMaxBytes;

    bool objectAdded(wire_Object* object) override;
    void objectDeleted(wire_Object* object) override;
    void forceGroups(wire_Object* object, uint32_t groups) override;
    virtual idp_Ref<wire_ObserverObject> newObserverObject(wire_Object* object, int32_t id);
    wire_ObserverObject* getObserverObject(wire_Object* object) const;
    bool createdRemotely(wire_Object* object) const;
    void setAckNotify(wire_Object* object, bool on);
    bool areCreationsPending() const;
    bool isFullySynced();
    wire_ObserverObject* recordById(int32_t id) const;
    // The observer's section of a saved game; only a fully synchronised
    // observer saves, and only one without records loads.
    bool save(wire_GameSaver& out) override;
    bool load(wire_GameLoader& in) override;
    size_t numRecords() const { return byId_.size(); }
    size_t numDeferrals() const;

    // ---- bandwidth and ping
    void setBandwidth(int outgoing, int incoming) override;
    int getPeerIncomingBandwidth() const override { return bw_.peerIncoming(); }
    int getPeerOutgoingBandwidth() const override { return bw_.peerOutgoing(); }
    void enableIncomingBandwidthMonitor(bool on) { bw_.enableIncomingMonitor(on); }
    void enablePingMonitor(bool on) { bw_.enablePingMonitor(on); }
    void resetPingMeasurement() { bw_.resetPing(); }
    int getPingMeasurement() const { return bw_.ping(); }
    void setLogging(int level) { logging_ = level; }
    void printSummary();
    wire_Bandwidth& bandwidth() { return bw_; }
    const wire_PacketLayer& packets() const { return layer_; }

    // wire_PacketItems
    bool processMessage(uint32_t type, const uint8_t* data, size_t length) override;
    bool head(int kind, uint64_t S, Head& out) override;
    void take(int kind) override;
    void writeTaken(int kind, wire::PacketWriter& out, uint64_t S, uint64_t firstNumber,
                    const wire_SentStatuses& statuses) override;
    void endPacket() override;
    bool holdsDeferrals() const override;
    bool processObjectItem(wire::PacketReader& in, const uint8_t* itemStart, uint32_t k, uint64_t S,
                           uint64_t number, bool creation) override;
    bool processDeletion(wire::PacketReader& in, uint64_t S, uint64_t number) override;
    bool numbersWithoutData(uint64_t from, uint64_t to) override;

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
    // Tells apart, in the log, observers that have no id yet.
    int serial_;
    wire_World* world_ = nullptr;
    wire_SyncLists* syncLists_ = nullptr;

    std::string greeting_, goodbye_, appCode_, peerGreeting_, peerGoodbye_, peerAppCode_;
    std::deque<idp_Ref<idp_Buffer>> incoming_;
    size_t incomingBytes_ = 0;

    wire_Bandwidth bw_;
    wire_PacketLayer layer_{*this, bw_};
    double lastSend_ = 0;
    double frameStart_ = 0;
    int logging_ = 0;

    // ---- replication state
    void buildCandidates();
    void retire(wire_ObserverObject* record);
    void setSlot(wire_Object* object, wire_ObserverObject* record);
    wire_ObserverObject* slotRecord(wire_Object* object) const;
    void removeRecord(wire_ObserverObject* record);
    // Wire form of a version's image: references replaced by this peer's
    // ids; the size counts ids not drawn yet at their largest.
    void wireData(wire_Version* version, std::vector<uint8_t>& out) const;
    size_t wireDataSize(wire_Version* version) const;
    size_t deletionItemSize(wire_ObserverObject* record, uint64_t S);
    std::vector<wire_Object*> references(wire_Version* version) const;
    void writeObjectItem(wire::PacketWriter& out, wire_SendCandidate& c, bool creation, uint64_t number,
                         idp_BufStatus* status, idp_BufStatus* content);
    // Processes the deferred items whose dependencies have arrived.
    bool drainDeferrals();
    bool reprocess(const wire_Deferral& d, std::vector<uint8_t>& bytes);
    // Gives the connection up when deferred items waited too long.
    void checkDeferrals();
    wire_IdAllocator ids_{60}; // never given back: ids count up from 1

    std::map<uint16_t, idp_Ref<wire_Object>> pendingCreations_;
    // Pending creations already logged as too large for a packet.
    std::set<uint16_t> oversizeLogged_;
    std::map<int32_t, idp_Ref<wire_ObserverObject>> pendingDeletions_; // by id
    std::vector<wire_ObserverObject*> live_, netStatic_;
    // Scratch of the outgoing half, kept from frame to frame: the next
    // live list, and an item's wire data.
    std::vector<wire_ObserverObject*> liveScratch_;
    std::vector<uint8_t> itemData_;
    // In id order, which saved games keep; beside it an index for lookups
    // by id in every received item. Both change only through putRecord and
    // removeRecord.
    std::map<int32_t, idp_Ref<wire_ObserverObject>> byId_;
    std::unordered_map<int32_t, wire_ObserverObject*> recordIndex_;
    void putRecord(int32_t id, idp_Ref<wire_ObserverObject> record);
    std::vector<wire_ObserverObject*> bySlot_;
    std::set<int32_t> pendingIds_;
    size_t remoteObjects_ = 0;
    wire_SendPlanner plan_;

    wire_DeferralQueue deferrals_;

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
