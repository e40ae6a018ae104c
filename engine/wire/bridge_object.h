#pragma once
// Engine-side bridges of the game's replicated objects, their versions and
// its object factory: each derives from the engine class and routes every
// operation that the game may override through the game's callback table,
// handing back the game's handle first.
#include "engine/wire/bridge_handles.h"
#include "engine/wire/wire_object.h"
#include "engine/wire/wire_object_factory.h"
#include "engine/wire/wire_version.h"
#include "vorn2/wire_callbacks.h"

class wire_ObjectSubclass : public wire_Object, public wire_Bridged {
public:
    wire_ObjectSubclass(void* handle, const wire_ObjectAPI* api) : wire_Bridged(handle), api_(api) {}
    wire_Bridged* bridged() override { return this; }
    // The game releases its own object first.
    ~wire_ObjectSubclass() override;

    void finalize() override;
    void ageTo(const u_Time& time) override;
    float diffNew() override;
    float diffDelete() override;
    int getType() override;
    const char* getTypeName() override;
    const char* getObjectDescription() override;
    const char* getName() override;
    wire_Version* cloneMainVersion() override;
    void constructObject() override;
    void postSave(wire_SaveWriter& writer) override;
    bool postLoad(wire_SaveReader& reader, int phase) override;
    void relinkFromSave(const uint8_t** cursor, const uint8_t* end) override;
    void destroy() override;
    void createdFrom(wire_WorldObserver* observer) override;
    void deletedFrom(wire_WorldObserver* observer) override;
    void createdIn(wire_WorldObserver* observer) override;
    void deletedIn(wire_WorldObserver* observer) override;
    float getRelevance(wire_WorldObserver* observer, int mode) override;
    bool hasGroups() override;
    bool isNetStatic() override;
    void setWorld(wire_World* world) override;
    void onVersionAck(wire_Version* version, wire_WorldObserver* observer) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(uint8_t** cursor, wire_FixupCursor* fixups) override;

private:
    const wire_ObjectAPI* api_;
};

class wire_VersionSubclass : public wire_Version, public wire_Bridged {
public:
    // A version for the object, which becomes its main version.
    wire_VersionSubclass(wire_Object* object, void* handle, const wire_VersionAPI* api)
        : wire_Version(object), wire_Bridged(handle), api_(api) {}
    // The same for received state: every group changed.
    wire_VersionSubclass(wire_Object* object, const u_Time& time, void* handle,
                         const wire_VersionAPI* api)
        : wire_Version(object, time), wire_Bridged(handle), api_(api) {}
    // Another version of `other`'s object; the main version stays.
    wire_VersionSubclass(const wire_Version& other, void* handle, const wire_VersionAPI* api)
        : wire_Version(other), wire_Bridged(handle), api_(api) {}
    wire_Bridged* bridged() override { return this; }
    ~wire_VersionSubclass() override;

    void finalize() override;
    wire_Version* clone() override;
    float diff(wire_Version* other) override;
    bool _serializeVersion(wire_Version* reference, uint8_t** cursor, wire_FixupCursor* fixups,
                           wire_Version* main, uint32_t groups) override;
    int fixupCount(wire_Version* reference, uint32_t groups) override;
    int serializeLength(wire_Version* reference, uint32_t groups) override;
    bool _serializeObject(wire_Version* reference, uint8_t** cursor, wire_FixupCursor* fixups,
                          wire_Version* main) override;
    void cleanup() override;
    void ageTo(const u_Time& time) override;
    bool unserialize(int first, const uint8_t** cursor, const uint8_t* end,
                     uint32_t applyGroups) override;
    uint32_t getGroups() override;
    void lock() override;
    void unlock() override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(uint8_t** cursor, wire_FixupCursor* fixups) override;

private:
    const wire_VersionAPI* api_;
};

// Not reference-counted and without a destruction callback: the world and
// the game free it with plain deletion.
class wire_ObjectFactorySubclass : public wire_ObjectFactory {
public:
    wire_ObjectFactorySubclass(void* handle, const wire_ObjectFactoryAPI* api)
        : handle_(handle), api_(api) {}

    void setTypeFilter(const int* typeIds, bool flag) override;
    void clearTypeFilter() override;
    wire_Object* createObject(int typeId, const uint8_t** cursor, const uint8_t* end,
                              int value) override;
    void* gameHandle() const { return handle_; }

private:
    void* handle_;
    const wire_ObjectFactoryAPI* api_;
};
