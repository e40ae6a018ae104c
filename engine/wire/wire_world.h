#pragma once
// The replicated world: the table of every replicated object of this
// process indexed by object key, the queues of objects waiting to enter and
// leave it, the observers (one per connection to a peer), the world's
// application and game clocks, and the frame in which observers receive,
// objects age and die, and observers send.
//
// Objects and observers are passed in borrowed: the world takes the
// references it keeps. One world exists at a time (it owns the clock slots).
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "engine/runtime/shared/refcount.h"
#include "engine/wire/object_keys.h"
#include "engine/wire/wire_clock.h"
#include "engine/wire/wire_world_observer.h"
#include "engine/wire/wire_world_timing.h"
#include "vorn2/clock.h"

class wire_Object;
class wire_ObjectFactory;
class wire_SaveReader;
class wire_SaveWriter;
class wire_Version;
class idp_TransportMgr;
class URL;

class wire_Bridged;
class wire_World : public u_Refcount, private wire_SyncLists {
public:
    // Its bridge to the game's object (bridge_handles.h); null for an
    // object the game did not make.
    virtual wire_Bridged* bridged() { return nullptr; }
    using ObserverList = std::list<wire_WorldObserver*>;
    static constexpr int kObserverIdDelay = 240;
    static constexpr int kDefaultBandwidth = 2500;

    // Installs the world's clocks in the application and game slots.
    wire_World();
    wire_World(const wire_World&) = delete;
    wire_World& operator=(const wire_World&) = delete;
    // Puts the engine's clocks back.
    ~wire_World() override;

    // preConstruct then postConstruct; on success the clocks advance and
    // the elapsed times start at 0. False with "Unable to attach clocks."
    // when the clocks are not in their slots.
    bool construct();
    // preDestroy, postDestroy, dumpObjects.
    void destroy();

    // ---- overridable operations, base behaviour
    virtual bool preConstruct();
    virtual bool postConstruct() { return true; }
    virtual void preDestroy();
    virtual void postDestroy();
    // One frame of the object and observer phases; the caller advances the
    // world's time first.
    virtual bool update();
    virtual void delObject(wire_Object* object);
    virtual void giveObject(wire_Object* object);
    // A new observer for a connection, one strong reference to the caller.
    // The game's world makes its own kind of observer.
    virtual wire_WorldObserver* createObserver() = 0;
    virtual void resetGame();
    virtual void onPauseGameRequest(wire_WorldObserver*) {}
    virtual void onResumeGameRequest(wire_WorldObserver*) {}
    virtual void onResetGameRequest(wire_WorldObserver*) {}
    virtual void requestRemoteResetGame();
    virtual void requestRemotePauseGame();
    virtual void requestRemoteResumeGame();
    virtual bool isFullyPaused();
    virtual void keepAlive();
    // Owned by the world from preConstruct on.
    virtual wire_ObjectFactory* createObjectFactory();
    virtual void _pauseGame();
    virtual void _resumeGame();
    virtual void _postSave(wire_SaveWriter&) {}
    virtual bool _postLoad(wire_SaveReader&, int) { return true; }
    virtual void updateAddedRemovedObservers();
    virtual void syncInbound();
    virtual void ageObjects();
    virtual void delDeadObjects();
    virtual void updateObservers();
    virtual void syncOutbound();
    virtual void observerConnecting(wire_WorldObserver*) { bandwidthDirty = true; }
    virtual void observerAdded(wire_WorldObserver* observer);
    virtual void observerDisconnecting(wire_WorldObserver*) {}
    virtual void observerDeleted(wire_WorldObserver* observer);
    virtual void objectAdded(wire_Object* object);
    virtual void objectDeleted(wire_Object* object);
    virtual void dumpObjects();

    // ---- objects
    // Applies both queues; what the calls add or delete is handled in the
    // same commit.
    void commitAddDel();
    bool empty() const;
    // Occupied slots by index; the table size when there are none.
    uint32_t objectsBegin() const;
    uint32_t objectsNext(uint32_t index) const;
    uint32_t objectsEnd() const { return uint32_t(table_.size()); }
    wire_Object* getObject(uint32_t index) const;
    // At one observer, or at every one for null.
    void forceGroups(wire_Object* object, uint32_t groups, wire_WorldObserver* observer);
    void _beginUpdate() { inUpdate = true; }
    void _endUpdate() { inUpdate = false; }
    bool isInUpdate() const { return inUpdate; }

    // ---- observers
    void addObserver(wire_WorldObserver* observer);
    // Starts the observer's disconnect; it leaves the list once closed.
    void delObserver(wire_WorldObserver* observer);
    void delAllObservers();
    bool hasObservers() const { return !observers_.empty(); }
    int numObservers() const { return int(observers_.size()); }
    const ObserverList& observers() const { return observers_; }
    wire_WorldObserver* getObserver(int id) const;

    // ---- pause
    void pauseGame() { ++pendingPause; }
    void resumeGame(bool all) { all ? pendingPause = -pauseCount : --pendingPause; }
    bool isGamePaused() const { return pauseCount > 0; }

    // ---- time
    // The application clock takes the timer clock's sample; unless paused,
    // the game clock follows it.
    void _tick();
    // _tick, then the elapsed seconds of both clocks since the last sample.
    void _updateElapsed();
    void _sampleTime();
    void _resetElapsed() { elapsedApp = elapsedGame = 0.0f; }
    const u_Time* gameCurrent() const { return &gameTime; }
    const u_Time* appCurrent() const { return &appTime; }
    float getElapsedApp() const { return elapsedApp; }
    float getElapsedGame() const { return elapsedGame; }
    uint32_t getFrameCount() const { return frameCount; }
    wire_Clock* appClock() const { return appClock_; }
    wire_Clock* gameClock() const { return gameClock_; }
    wire_ObjectFactory* getObjectFactory() const { return factory; }
    // The sync flag lives in the pacer.
    wire_TickPacer& pacer() { return pacer_; }

    // ---- bandwidth
    void setBandwidth(int incoming, int outgoing);
    void onBandwidthChanged() { bandwidthDirty = true; }
    int getIncomingBandwidth() const { return incomingBandwidth; }
    int getOutgoingBandwidth() const { return outgoingBandwidth; }

    // ---- transports (wire_world_timing_transports.cpp); without a manager
    // every one does nothing and listen gives false.
    void initNetworkTransports(const char* applicationName, const char* transports);
    void setMaxConnections(int count);
    void setPassword(const char* text);
    bool listen(const URL& address);
    void deafen(const URL& address);
    void poll();
    // A pending incoming connection, or a new outgoing one, attached to an
    // observer from createObserver whose connection sequence has started;
    // null without one. The caller adds it to the world.
    wire_WorldObserver* accept(const URL& address);
    wire_WorldObserver* connect(const URL& address);
    idp_TransportMgr* transportManager() const { return transports_; }
    void deleteTransports();
    // Observers own connections into the transports: they go first when the
    // world is deleted.
    void releaseObservers();

    // The frame count after `n`: 0xFFFFFFFF is skipped.
    static uint32_t nextFrameCount(uint32_t n) { return n == 0xFFFFFFFEu ? 0 : n + 1; }

    float elapsedApp = 0.0f;
    float elapsedGame = 0.0f;
    u_Time gameTime = 0;
    u_Time appTime = 0;
    wire_ObjectFactory* factory = nullptr;
    wire_IdAllocator observerIds{kObserverIdDelay};
    uint32_t frameCount = 0;
    bool inUpdate = false;
    bool bandwidthDirty = false;
    int pendingPause = 0;
    int pauseCount = 0;
    int incomingBandwidth = kDefaultBandwidth;
    int outgoingBandwidth = kDefaultBandwidth;

protected:
    // Gives every observer its share of the world's totals.
    void shareBandwidth();

private:
    // wire_SyncLists
    void touchVersion(wire_Version* version) override;
    void objectSent(wire_Object* object) override;

    void growTable();
    void queueDelete(wire_Object* object);
    void applyPendingPause();

    std::multimap<float, wire_Object*> addQueue_;
    std::multimap<float, wire_Object*> deleteQueue_;
    // Indexed by key, as long as the process's key range; slots from used_
    // on were never filled, so the walks over the table stop there.
    std::vector<wire_Object*> table_;
    size_t capacity_ = 0;
    uint32_t used_ = 0;
    void fill(uint16_t key, wire_Object* object);
    ObserverList observers_;
    std::vector<wire_Version*> touched_;
    std::vector<wire_Object*> sent_;
    std::vector<wire_Version*> touchedWork_;
    std::vector<wire_Object*> sentWork_;
    wire_TickPacer pacer_;
    wire_Clock* appClock_ = nullptr;
    wire_Clock* gameClock_ = nullptr;
    idp_TransportMgr* transports_ = nullptr;
};
