#pragma once
// The game-side connection to one peer: it stands in for an engine observer,
// forwards every base behaviour to the engine's exports and receives the
// engine's calls through one constant callback table. The framework's and
// the game's connection classes derive from it.
#include "tvx/framework/refcount_api.h"
#include "vorn2/wire_observer.h"
#include "vorn2/wire_refs.h"

class wire_Object;
class wire_ObjectFactory;
class wire_ObserverObject;
class wire_World;

class wire_Observer : public u_RefcountAPI {
public:
    // A new observer of the world (null for none) whose peer's objects the
    // factory makes; unbound (logged) when the engine cannot make it.
    wire_Observer(wire_ObjectFactory* factory, wire_World* world);
    wire_Observer(const wire_Observer&) = delete;
    wire_Observer& operator=(const wire_Observer&) = delete;

    bool isBound() const { return engine != nullptr; }
    wire_ObserverRef* observer() const { return static_cast<wire_ObserverRef*>(engine); }

    virtual void beginFrame(double seconds);
    virtual void syncInbound();
    virtual void doUpdate();
    virtual void syncOutbound();
    virtual void endFrame();
    virtual void onGamePaused();
    virtual void onGameResumed();
    virtual void onGameReset();
    virtual ~wire_Observer();
    virtual void finalize();
    virtual bool _processBuffer(unsigned type, unsigned length, const char* data);
    virtual void _disconnect();
    virtual bool _challenge();

    void setObjectFactory(wire_ObjectFactory* factory);
    wire_ObjectFactory* getObjectFactory() const;
    wire_World* getWorld() const;
    bool createdRemotely(u_RefPtr<wire_Object> object);
    void setAckNotify(u_RefPtr<wire_Object> object, bool on);
    // The observer's record of the object; empty when it has none.
    wire_ObserverObject getObserverObject(u_RefPtr<wire_Object> object);
    unsigned getStatus() const { return wire_Observer_getStatus_const(observer()); }

    static const wire_ObserverAPI kTable;
};
