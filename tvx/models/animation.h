#pragma once
// A set of joint tracks played together, read from and written to the
// game's ".dan" animation files.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/runtime/shared/ref_string.h"
#include "tvx/models/anim_track.h"
#include "vorn2/streams.h"

class Animation {
public:
    static constexpr uint32_t kVersionCurrent = 0x1000002;

    RefString name;  // the path it was read from
    double speed = 1.0;  // reference speed; 0 means rate 1
    std::vector<std::unique_ptr<AnimTrack>> tracks;
    double blendIn = 0.25;
    double blendOut = 0.25;
    uint32_t animClass = 0;
    uint32_t group = 0;  // non-zero: layered; meeting bits replace each other
    double length = 0;   // seconds, worked out after reading
    bool loops = false;  // some track loops

    // Reads "ANIM0000" (or the "GPOS" header). Bytes of another kind leave
    // the animation as it was and give true: such a file is an animation
    // without tracks. A damaged file (counts or skips beyond the bytes
    // present, a cut-off end marker, a negative duration) gives false with
    // a log line and no tracks.
    bool read(GenericIORef* stream, const char* path = "");
    // Writes the current version.
    void write(GenericIORef* stream) const;

    // Names compared without case; an empty name finds nothing.
    AnimTrack* findTrack(const char* trackName) const;
    // Adds a track of that name, deleting a present one of the same name.
    AnimTrack* addTrack(const char* trackName);
    void removeTrack(const char* trackName);
    void deleteTracks() { tracks.clear(); }

    // Drops tracks of zero duration and works out loops and length.
    void finishTracks();
};
