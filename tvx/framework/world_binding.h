#pragma once
// The game-side replicated world: it stands in for the engine's world, sends
// every base behaviour to the engine's exports and receives the engine's
// calls of its overridable operations through one constant callback table.
// The game object derives from it.
#include "tvx/framework/refcount_api.h"
#include "vorn2/wire_refs.h"
#include "vorn2/wire_world.h"

class wire_Object;
class wire_Observer;
class wire_ObjectFactory;
class wire_SavedGame;

class wire_World : public u_RefcountAPI {
public:
    // Makes the engine world; when the engine cannot, `engine` stays null
    // (logged) and isBound() is false.
    wire_World();
    wire_World(const wire_World&) = delete;
    wire_World& operator=(const wire_World&) = delete;

    bool isBound() const { return engine != nullptr; }
    wire_WorldRef* world() const { return static_cast<wire_WorldRef*>(engine); }

    // Overridable operations, in the order of the engine's table.
    virtual bool preConstruct();
    virtual bool postConstruct();
    virtual void preDestroy();
    virtual void postDestroy();
    virtual bool update();
    virtual void delObject(u_RefPtr<wire_Object> object);
    virtual void giveObject(u_RefPtr<wire_Object> object);
    // The base makes none.
    virtual wire_Observer* createObserver();
    virtual void resetGame();
    virtual void onPauseGameRequest(wire_Observer* observer);
    virtual void onResumeGameRequest(wire_Observer* observer);
    virtual void onResetGameRequest(wire_Observer* observer);
    virtual void requestRemoteResetGame();
    virtual void requestRemotePauseGame();
    virtual void requestRemoteResumeGame();
    virtual bool isFullyPaused();
    virtual void keepAlive();
    // The base makes none.
    virtual wire_ObjectFactory* createObjectFactory();
    virtual ~wire_World();
    virtual void _pauseGame();
    virtual void _resumeGame();
    virtual void _postSave(wire_SavedGame* saver);
    virtual bool _postLoad(wire_SavedGame* loader, int phase);
    virtual void updateAddedRemovedObservers();
    virtual void syncInbound();
    virtual void ageObjects();
    virtual void delDeadObjects();
    virtual void updateObservers();
    virtual void syncOutbound();
    virtual void observerConnecting(wire_Observer* observer);
    virtual void observerAdded(wire_Observer* observer);
    virtual void observerDisconnecting(wire_Observer* observer);
    virtual void observerDeleted(wire_Observer* observer);
    virtual void objectAdded(u_RefPtr<wire_Object> object);
    virtual void objectDeleted(u_RefPtr<wire_Object> object);
    virtual void dumpObjects();

    // The object at an object-table position (wire_World_objectsBegin /
    // wire_World_objectsNext on world()), or null.
    wire_Object* getObject(unsigned position) const;
    void addObserver(wire_Observer* observer);
    void delObserver(wire_Observer* observer);
    wire_Observer* getObserver(int id) const;
    // At an observer-list position (wire_World_observersBegin / Next).
    wire_Observer* getObserverAt(void* position) const;
    // The groups go out again to one observer, or to every one for null.
    void forceGroups(wire_Object* object, unsigned groups, wire_Observer* observer);
    // The new observer with the one reference the engine hands out; empty
    // when nothing was pending (accept) or the connection failed (connect).
    u_RefPtr<wire_Observer> accept(const wire_AddressRecord& address);
    u_RefPtr<wire_Observer> connect(const wire_AddressRecord& address);

    // The one table shared by every game world.
    static const wire_WorldAPI kTable;

private:
    friend struct WorldEntries;
    // The factory the engine asked for, whose engine part the engine frees:
    // its game part goes when the engine lets go of it.
    void dropWorldFactory();
    wire_ObjectFactory* worldFactory_ = nullptr;
};
