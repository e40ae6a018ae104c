#pragma once
// One snapshot of a replicated object's state. The game derives one version
// class per object class, which holds the fields and writes, reads,
// compares and saves them in groups (a bit per group of fields).
//
// Images: a version's serialized form for peers (or for a saved game) is
// cached with its fixups, the offsets of the 4-byte object references
// written into it. A reference slot holds the object's 32-bit handle;
// observers and saved games translate it for their peer or file.
#include <cstdint>

#include "engine/runtime/shared/refcount.h"
#include "engine/wire/handle_table.h"
#include "vorn2/clock.h"

class wire_Object;
class wire_World;

// While an image is written, the fixup cursor walks a table of positions
// inside the image; the version turns them into offsets when done.
using wire_FixupCursor = uint8_t**;

// Writes a 4-byte object reference (the handle, null as 0) and notes its
// position as a fixup.
void wire_writeObjectRef(uint8_t** cursor, wire_FixupCursor* fixups, const wire_Object* object);
// Reads one back; a handle of an object that is gone gives null. False
// when fewer than 4 bytes remain.
bool wire_readObjectRef(const uint8_t** cursor, const uint8_t* end, wire_Object*& object);

class wire_Bridged;
class wire_Version : public u_Refcount {
public:
    // Its bridge to the game's object (bridge_handles.h); null for an
    // object the game did not make.
    virtual wire_Bridged* bridged() { return nullptr; }
    static constexpr uint32_t kAllGroups = 0xFFFFFFFFu;
    static constexpr int kMaxImageLength = 0xFFFF;
    // Cached differences are at most this much, below the score of a new
    // object.
    static constexpr float kMaxDifference = 99.9f;

    // Becomes the object's main version (the object keeps the construction
    // count as its reference).
    explicit wire_Version(wire_Object* object);
    // Received state: the same, with all groups; the game's class reads the
    // fields.
    wire_Version(wire_Object* object, const u_Time& time);
    // A copy of `other`'s object link only; the main version is unchanged.
    wire_Version(const wire_Version& other);
    wire_Version& operator=(const wire_Version&) = delete;
    ~wire_Version() override;

    // ---- overridable operations, base behaviour
    void finalize() override;
    // A new version of the same object with the same state, born (the
    // caller's first ref takes it over).
    virtual wire_Version* clone() = 0;
    virtual float diff(wire_Version* other);
    virtual bool _serializeVersion(wire_Version* reference, uint8_t** cursor,
                                   wire_FixupCursor* fixups, wire_Version* main, uint32_t groups);
    virtual int fixupCount(wire_Version* reference, uint32_t groups);
    virtual int serializeLength(wire_Version* reference, uint32_t groups);
    virtual bool _serializeObject(wire_Version* reference, uint8_t** cursor,
                                  wire_FixupCursor* fixups, wire_Version* main);
    virtual void cleanup();
    virtual void ageTo(const u_Time& time);
    virtual bool unserialize(int first, const uint8_t** cursor, const uint8_t* end,
                             uint32_t applyGroups);
    virtual uint32_t getGroups() { return groups; }
    virtual void lock() {}
    virtual void unlock() {}
    virtual int _saveFixupCount() { return 0; }
    virtual int _saveSerializeLength() { return 0; }
    virtual bool _saveSerialize(uint8_t** cursor, wire_FixupCursor* fixups);

    // ---- engine operations
    void setObject(wire_Object* o) { object = o; }
    wire_Object* getObject() const { return object; }
    wire_World* getWorld() const;
    void setGroups(uint32_t mask) { groups = mask; }
    bool isLocal() const;
    bool isRemote() const;
    bool isMain() const;

    // Caches `diff` against the main version (at most kMaxDifference); the
    // main version itself gets 0 and all groups.
    void computeDifference();
    // Builds (or reuses) the image for a peer, with the requested groups
    // beyond the version's own. False when a step fails or the image would
    // not fit its 16-bit length; no image is kept then.
    bool serialize(wire_Version* reference, uint32_t requestedGroups);
    // Builds the image for a saved game; the next image for a peer is built
    // afresh.
    bool buildSaveImage();

    const uint8_t* getImage() const { return image; }
    uint16_t getImageLength() const { return imageLength; }
    // Element 0 the count, then the offset of each object reference; null
    // when the image has none.
    const int* getFixups() const { return fixups; }
    float getDifference() const { return difference; }
    bool isExtendedImage() const { return extendedImage; }
    wire_Version* getBase() const { return base; }

    wire_Object* object = nullptr;
    uint32_t groups = 0;
    float difference = -1.0f;
    uint8_t* image = nullptr;
    uint16_t imageLength = 0;
    bool extendedImage = false;
    int* fixups = nullptr;
    wire_Version* base = nullptr;

private:
    // Most images and their reference tables are a few bytes: those stay in
    // the version instead of on the heap.
    static constexpr int kSmallImage = 24, kSmallFixups = 4;
    uint8_t smallImage_[kSmallImage];
    int smallFixups_[kSmallFixups];
    void freeImage();
    void setBase(wire_Version* v);
    // Allocates the image and runs `write`; converts fixups to offsets.
    template <class Write>
    bool buildImage(int length, int fixupCount, const char* what, Write write);
};
