#pragma once
// Game-side replicated objects and their versions. Every replicated game
// class X derives from wire_Object and keeps its replicated fields in an
// XVersion derived from wire_Version; each override first calls its base's
// operation and adds its own fields after the base's.
//
// The version contract, per class: diff sets group bits and returns a
// weight; serializeLength and fixupCount count exactly what
// _serializeVersion (and, for the main version, _serializeObject) write;
// unserialize reads the fields of the groups set; the _save operations write
// every field.
#include <cstdint>

#include "tvx/framework/refcount_api.h"
#include "vorn2/clock.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_refs.h"

class wire_World;
class wire_Observer;
class wire_SavedGame;
class wire_Version;

class wire_Object : public u_RefcountAPI {
public:
    // A new local object under its creation lock.
    wire_Object();
    // An object announced by a peer (fromSave false) or read from a save;
    // the data is read by the classes' stream constructors.
    wire_Object(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    wire_Object(const wire_Object&) = delete;
    wire_Object& operator=(const wire_Object&) = delete;

    bool isBound() const { return engine != nullptr; }
    wire_ObjectRef* object() const { return static_cast<wire_ObjectRef*>(engine); }

    virtual ~wire_Object();
    virtual void destroy();
    virtual void ageTo(const u_Time& time);
    virtual double diffNew();
    virtual double diffDelete();
    virtual int getTypeId() = 0;
    virtual const char* getTypeName();
    virtual const char* getObjectDescription();
    virtual const char* getName();
    virtual wire_Version* cloneMainVersion();
    virtual void constructObject();
    virtual void postSave(wire_SavedGame* saver);
    virtual bool postLoad(wire_SavedGame* loader, int phase);
    virtual void createdFrom(wire_Observer* observer);
    virtual void deletedFrom(wire_Observer* observer);
    virtual void createdIn(wire_Observer* observer);
    virtual void deletedIn(wire_Observer* observer);
    virtual float getRelevance(wire_Observer* observer, int mode);
    virtual bool hasGroups();
    virtual bool isNetStatic();
    virtual void setWorld(wire_World* world);
    virtual void onVersionAck(wire_Version* version, wire_Observer* observer);
    virtual void finalize();
    virtual int _saveFixupCount();
    virtual int _saveSerializeLength();
    virtual bool _saveSerialize(char** cursor, char*** fixups);
    // The saved record the object was made from, read again once every
    // object it names is made: members of a cycle of records that name each
    // other (or a record naming its own object) take here the references
    // they could not take when they were made. Nothing by default.
    virtual void relinkFromSave(const char** cursor, const char* end);

    wire_World* getWorld() const;
    // The observer that created a remote object; null for a local one.
    wire_Observer* getOwner() const;
    wire_Observer* getValidObserver() const;
    void setValidObserver(wire_Observer* observer);
    void setInvalidObserver(wire_Observer* observer);
    bool isValid(wire_Observer* observer) const;
    wire_Version* getMainVersion() const;
    bool isDead() const { return !engine || u_Refcount_isDead(engine); }

    static const wire_ObjectAPI kTable;
};

class wire_Version : public u_RefcountAPI {
public:
    // A new version that becomes the object's main version.
    explicit wire_Version(wire_Object* object);
    // The version of a received object; the class reads the data.
    wire_Version(wire_Object* object, float time, const char** cursor, const char* end);
    // The version of an object read from a save; the class reads the data.
    wire_Version(wire_Object* object, const char** cursor, const char* end);
    // A copy for the engine's snapshots; not made the main version.
    wire_Version(const wire_Version& source);
    wire_Version& operator=(const wire_Version&) = delete;

    bool isBound() const { return engine != nullptr; }
    wire_VersionRef* version() const { return static_cast<wire_VersionRef*>(engine); }

    virtual ~wire_Version();
    virtual wire_Version* clone() = 0;
    virtual double diff(wire_Version* other);
    virtual bool _serializeVersion(wire_Version* source, char** cursor, char*** fixups, wire_Version* second,
                                   unsigned forcedGroups);
    virtual int fixupCount(wire_Version* source, unsigned forcedGroups);
    virtual int serializeLength(wire_Version* source, unsigned forcedGroups);
    virtual bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second);
    virtual void cleanup();
    virtual void ageTo(const u_Time& time);
    virtual bool unserialize(int first, const char** cursor, const char* end, unsigned groups);
    virtual unsigned getGroups();
    virtual void lock();
    virtual void unlock();
    virtual void finalize();
    virtual int _saveFixupCount();
    virtual int _saveSerializeLength();
    virtual bool _saveSerialize(char** cursor, char*** fixups);

    // The changed-group mask the engine keeps for this version.
    unsigned groupMask() const { return wire_Version__groups_const(version()); }
    void setGroupMask(unsigned groups) { wire_Version__groups_uint(version(), groups); }
    bool isMain() const { return wire_Version_isMain(version()); }
    void setObject(wire_Object* object);
    wire_Object* getObject() const;
    wire_World* getWorld() const;

    static const wire_VersionAPI kTable;
};

// The ends of an object made from a stream: a stream constructor that read
// its data hands its new version to the engine, which makes it the main
// version and ends the creation lock; a null version (its data did not read,
// or it could not be made) leaves the object without one, and the factory
// drops it.
void constructReceivedVersion(wire_Object* object, wire_Version* version);
void constructSavedVersion(wire_Object* object, wire_Version* version);

// The one reference a just-made object owes its maker. An object that took
// references to itself while it was made (a type registering with its scene,
// joint controls holding their controller) gave its construction count to
// the first of them and is live already: it takes one more for the maker. A
// born object's construction count is the maker's as it is.
void takeMakerReference(wire_Object* object);
