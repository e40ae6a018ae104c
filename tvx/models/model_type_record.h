#pragma once
// The part of a model type's description that replicates: flags, the
// integer box, the six event sounds, the name, the model folder's file name,
// the default material map and the random bounce. It travels as a mask of
// the fields that differ from the parent type's (or from the defaults, for
// a type without a parent), then those fields; the receiver takes the
// others from the parent.
#include <cstdint>
#include <string>

#include "tvx/framework/refcount_api.h"
#include "tvx/framework/sound_services.h"

class qx_ModelType;

struct ModelTypeRecord {
    // Mask bits.
    enum : uint32_t {
        kHasParent = 0x1,
        kFlags = 0x4,
        kBox = 0x8,
        kFirstSound = 0x20,  // the six sounds: 0x20 to 0x400
        kFilename = 0x800,
        kMatMap = 0x1000,
        kRandomBounceSpin = 0x2000,
        kRandomBounce = 0x4000,
    };
    // Flag bits.
    enum : uint32_t {
        kPhysics = 0x1,
        kAutoface = 0x2,
        kPickupSpin = 0x4,
        kPickupBob = 0x8,
        kLightingShift = 4,
        kLightingMask = 0x70,
        kMovementShift = 7,
        kMovementMask = 0x380,
        kTrackShift = 10,
        kTrackMask = 0xFC00,
        kCastShadows = 0x10000,
        kDefaultFlags = 0x11800,
    };
    enum Sound { kSoundDestroy, kSoundCreate, kSoundHide, kSoundUnhide, kSoundPickup, kCollideSound, kSoundCount };
    static constexpr int32_t kDefaultBox[6] = {16, -16, 16, -16, 16, -16};

    uint32_t mask = 0;
    u_WeakPtr<qx_ModelType> parent;
    uint32_t flags = kDefaultFlags;
    // max x, min x, max y, min y, max z, min z
    int32_t box[6] = {16, -16, 16, -16, 16, -16};
    SoundRef sounds[kSoundCount];
    std::string name;
    std::string filename;
    std::string matMap;
    float randomBounce = 0;
    float randomBounceSpin = 0;

    // The live parent; a dead one is dropped.
    qx_ModelType* liveParent();
    // True when the type or one up its parent chain holds this record: as
    // the parent it would close a loop.
    bool isOnChainOf(qx_ModelType* type);
    // Adds the bits of the fields that differ from the parent's, or from
    // the defaults without one. Bits are never cleared.
    void updateMask();
    // The encoding; updateMask runs first.
    int fixupCount();
    int serializeLength();
    void serialize(char** cursor, char*** fixups);
    // Reads an encoding: the fields whose bits are set, the rest from the
    // parent named (or kept, the file name becoming the name, without one).
    // False when a field would pass the end, or when the parent named is the
    // type holding the record or descends from it.
    bool unserialize(const char** cursor, const char* end);
};
