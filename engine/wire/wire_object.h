#pragma once
// A replicated object: a reference-counted thing with a small numeric key,
// an owner (the observer whose peer created it; none for a local object),
// an optional restriction to or away from one observer, and a main version
// holding its current state.
#include <cstdint>

#include "engine/runtime/shared/refcount.h"
#include "engine/wire/handle_table.h"
#include "engine/wire/wire_version.h"
#include "vorn2/clock.h"

class wire_World;
class wire_WorldObserver;

// What the objects' and the world's own saved records need of the
// saved-game writer and reader.
class wire_SaveWriter {
public:
    virtual ~wire_SaveWriter() = default;
    virtual void writeObserverPointer(wire_WorldObserver* observer) = 0;
    virtual void writeByte(uint8_t value) = 0;
};

class wire_SaveReader {
public:
    virtual ~wire_SaveReader() = default;
    // False when the record is cut short or names no saved observer.
    virtual bool readObserverPointer(wire_WorldObserver*& observer) = 0;
    virtual bool readByte(uint8_t& value) = 0;
};

class wire_Bridged;
class wire_Object : public u_Refcount {
public:
    // Its bridge to the game's object (bridge_handles.h); null for an
    // object the game did not make.
    virtual wire_Bridged* bridged() { return nullptr; }
    enum : uint32_t {
        kKeyMask = 0xFFFF,
        kAging = 0x10000,
        kAutoIsolate = 0x20000,
        kChanged = 0x40000,
        kInvalidObserverMode = 0x80000,
        kDestroyed = 0x100000,
        // Kept for the observers' outbound synchronisation.
        kSyncMarkA = 0x400000,
        kSyncMarkB = 0x800000,
    };
    // The bits of postSave's flag byte.
    enum : uint8_t { kSavedAging = 1, kSavedAutoIsolate = 2, kSavedInvalidMode = 4, kSavedDestroyed = 8 };

    // Live from the start (its construction reference counts normally);
    // `constructVersion` ends construction. When no key is free the object
    // is born destroyed and without a key, and no world takes it.
    wire_Object();
    wire_Object(const wire_Object&) = delete;
    wire_Object& operator=(const wire_Object&) = delete;
    ~wire_Object() override;

    // ---- overridable operations, base behaviour
    bool isDead() override;
    void finalize() override;
    virtual void ageTo(const u_Time& time);
    virtual float diffNew() { return 100.0f; }
    virtual float diffDelete() { return 1000.0f - diffNew(); }
    virtual int getType() = 0;
    virtual const char* getTypeName() { return "wire_Object"; }
    virtual const char* getObjectDescription() { return ""; }
    virtual const char* getName() { return getTypeName(); }
    // A clone of the main version, born; null without a main version.
    virtual wire_Version* cloneMainVersion();
    virtual void constructObject() {}
    virtual void postSave(wire_SaveWriter& writer);
    // Phase 1 reads back what postSave wrote; false when that fails.
    virtual bool postLoad(wire_SaveReader& reader, int phase);
    // The saved record this object was made from, read again once every
    // object it names is made (a cycle's members cannot all be made after
    // one another): an object that could not take a reference when it was
    // made takes it here.
    virtual void relinkFromSave(const uint8_t**, const uint8_t*) {}
    virtual void destroy() { flags |= kDestroyed; }
    virtual void createdFrom(wire_WorldObserver*) {}
    virtual void deletedFrom(wire_WorldObserver*) {}
    virtual void createdIn(wire_WorldObserver*) {}
    virtual void deletedIn(wire_WorldObserver*) {}
    virtual float getRelevance(wire_WorldObserver*, int) { return 1.0f; }
    virtual void lock();
    virtual void unlock();
    virtual bool hasGroups() { return false; }
    virtual bool isNetStatic() { return true; }
    virtual void setWorld(wire_World* w) { world = w; }
    virtual void onVersionAck(wire_Version*, wire_WorldObserver*) {}
    virtual int _saveFixupCount() { return 0; }
    virtual int _saveSerializeLength() { return 0; }
    virtual bool _saveSerialize(uint8_t** cursor, wire_FixupCursor* fixups);
    virtual bool isValidFor(wire_WorldObserver* observer);

    // ---- engine operations
    // Makes the version the main version and ends construction.
    void constructVersion(wire_Version* version);
    // Takes a reference to the version (null allowed); its object link is
    // left alone.
    void _setMainVersion(wire_Version* version);
    wire_Version* getMainVersion() const { return mainVersion; }

    bool isLocal() const { return owner == nullptr; }
    bool isRemote() const { return owner != nullptr; }
    wire_WorldObserver* getOwner() const { return owner; }
    void setOwner(wire_WorldObserver* o) { owner = o; }
    wire_World* getWorld() const { return world; }

    void setValidObserver(wire_WorldObserver* o);
    void setInvalidObserver(wire_WorldObserver* o);
    void setNonSynchronized();
    bool isNonSynchronized() const;
    wire_WorldObserver* getValidObserver() const;
    wire_WorldObserver* getRestrictionObserver() const { return restriction; }
    bool isInvalidObserverMode() const { return flags & kInvalidObserverMode; }
    void copyValidObserver(const wire_Object& other);
    // Local, alive and valid for the observer.
    bool isValid(wire_WorldObserver* observer);

    bool isDestroyed() const { return flags & kDestroyed; }
    bool shouldAge() const { return flags & kAging; }
    void shouldAge(bool on) { on ? flags |= kAging : flags &= ~uint32_t(kAging); }
    bool isAutoIsolate() const { return flags & kAutoIsolate; }
    void clearAutoIsolate() { flags &= ~uint32_t(kAutoIsolate); }
    bool isChanged() const { return flags & kChanged; }
    void clearChanged() { flags &= ~uint32_t(kChanged); }
    uint16_t getKey() const { return uint16_t(flags & kKeyMask); }
    // False for an object made when no key was free.
    bool hasKey() const { return hasKey_; }
    static uint32_t numKeys();

    // The handle that object references in images carry.
    vorn_Handle handle() const { return handle_; }
    static wire_Object* fromHandle(vorn_Handle h);

    // Replaces a main version that somebody else still holds by a clone, so
    // that held versions are never changed in place; then marks the object
    // changed. Local objects only.
    void isolate();
    // The group mask at the start of received update data, without
    // consuming it: 0 when it runs beyond the end; all groups for an object
    // without groups.
    uint32_t peekUpdateGroups(const uint8_t* data, const uint8_t* end);

    wire_Version* mainVersion = nullptr;
    wire_WorldObserver* owner = nullptr;
    wire_WorldObserver* restriction = nullptr;
    wire_World* world = nullptr;
    uint32_t flags = 0;

private:
    vorn_Handle handle_ = 0;
    bool hasKey_ = false;
};
