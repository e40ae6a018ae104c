/*
 * Turns a line-based text description of an animation into the bytes of a binary animation file.
 * parse() fills an AnimationDesc, with each key going to the track named last, and
 * buildAnimation() then writes a leading mark, the tracks with their keys, a trailer for the newer
 * versions and an end mark. The version in the description decides which fields are written, and
 * gpos adds extra words at the front and before the tracks.
 */
#include "tools/levelkit/animation_file.h"

#include <sstream>

#include "tools/levelkit/byte_writer.h"
#include "tools/levelkit/description_line.h"
#include "tools/levelkit/file_output.h"

namespace levelkit {

namespace {

// The order of the values matters: the writers compare with >=, so a later version keeps the
// trailer of the one before and adds to it.
constexpr uint32_t kOld = 0x1000000, kNoWeight = 0x1000001, kCurrent = 0x1000002;

struct KeyDesc {
    int32_t ms = 0;
    float position[3] = {0, 0, 0}, angles[3] = {0, 0, 0}, scale[3] = {1, 1, 1};
    uint32_t tag = 1;
    int32_t event = 0;
};

struct TrackDesc {
    std::string name;
    int32_t duration = 0, startTrim = 0, endTrim = 0;
    uint32_t loop = 1;
    double weight = 1.0;
    std::vector<KeyDesc> keys;
};

struct AnimationDesc {
    uint32_t version = kCurrent;
    bool gpos = false;
    int32_t blendIn = 250, blendOut = 250;
    uint8_t cls = 0, group = 0;
    double speed = 1.0;
    std::vector<TrackDesc> tracks;
};

// The options may come in any order, but an unknown word or a version other than the three above
// fails the whole line.
bool parseHeader(Line& line, AnimationDesc& desc) {
    if (!line.take("animation")) return false;
    while (!line.done()) {
        if (line.take("version")) {
            int64_t v;
            if (!line.integer(v) || (v != kOld && v != kNoWeight && v != kCurrent)) return false;
            desc.version = uint32_t(v);
        } else if (line.take("gpos")) {
            desc.gpos = true;
        } else {
            return false;
        }
    }
    return true;
}

// Name and duration must come first, in that order; the options after them are free in order, and
// a repeated one overwrites the earlier value.
bool parseTrack(Line& line, TrackDesc& track) {
    if (!line.name(track.name) || !line.take("duration") || !line.intIn(track.duration, INT32_MIN, INT32_MAX))
        return false;
    while (!line.done()) {
        if (line.take("loop")) {
            if (!line.intIn(track.loop, 0, UINT32_MAX)) return false;
        } else if (line.take("weight")) {
            if (!line.number(track.weight)) return false;
        } else if (line.take("trim")) {
            if (!line.intIn(track.startTrim, INT32_MIN, INT32_MAX) || !line.intIn(track.endTrim, INT32_MIN, INT32_MAX))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Seven numbers are required: the time, three for position and three for angles. What is not given
// after them keeps the defaults of KeyDesc.
bool parseKey(Line& line, KeyDesc& key) {
    if (!line.intIn(key.ms, INT32_MIN, INT32_MAX) || !line.floats(key.position, 3) || !line.floats(key.angles, 3))
        return false;
    while (!line.done()) {
        if (line.take("scale")) {
            if (!line.floats(key.scale, 3)) return false;
        } else if (line.take("tag")) {
            if (!line.intIn(key.tag, 0, UINT32_MAX)) return false;
        } else if (line.take("event")) {
            if (!line.intIn(key.event, INT32_MIN, INT32_MAX)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// The first line that is not empty must be the animation line. Empty lines are skipped but still
// counted, so the number in an error matches the text. On failure desc may be partly filled.
bool parse(const std::string& text, AnimationDesc& desc, std::string& error) {
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    bool header = false;
    while (std::getline(in, raw)) {
        ++number;
        Line line(raw);
        if (line.empty()) continue;
        bool ok = false;
        if (!header) {
            // A header that fails leaves ok false and returns below, so later lines are reached
            // only with header true.
            ok = header = parseHeader(line, desc);
        } else if (line.take("blend")) {
            // The second number is optional: "blend 100" sets blendIn to 100 and leaves blendOut
            // at 250.
            ok = line.intIn(desc.blendIn, INT32_MIN, INT32_MAX) &&
                 (line.done() || line.intIn(desc.blendOut, INT32_MIN, INT32_MAX)) && line.done();
        } else if (line.take("class")) {
            ok = line.intIn(desc.cls, 0, 255) && line.done();
        } else if (line.take("group")) {
            ok = line.intIn(desc.group, 0, 255) && line.done();
        } else if (line.take("speed")) {
            ok = line.number(desc.speed) && line.done();
        } else if (line.take("track")) {
            desc.tracks.emplace_back();
            ok = parseTrack(line, desc.tracks.back());
        } else if (line.take("key")) {
            // Checked before back(), which must not be called on an empty vector.
            if (desc.tracks.empty()) {
                error = "line " + std::to_string(number) + ": a key before any track";
                return false;
            }
            desc.tracks.back().keys.emplace_back();
            ok = parseKey(line, desc.tracks.back().keys.back());
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": cannot read \"" + raw + "\"";
            return false;
        }
    }
    if (!header) {
        error = "no animation line";
        return false;
    }
    return true;
}

// Keys know only two layouts, so tracks of kCurrent also write kNoWeight here. The old one takes
// 12 words (version, time, nine floats, tag); the newer one adds the event as a 13th.
void putKey(std::vector<uint8_t>& out, const KeyDesc& key, bool old) {
    putU32(out, old ? kOld : kNoWeight);
    putU32(out, uint32_t(key.ms));
    for (float f : key.position) putF32(out, f);
    for (float f : key.angles) putF32(out, f);
    for (float f : key.scale) putF32(out, f);
    putU32(out, key.tag);
    if (!old) putU32(out, uint32_t(key.event));
}

// Trims go out only in the old layout and the weight only from kCurrent on; a description may give
// them for other versions, but they are then not written.
void putTrack(std::vector<uint8_t>& out, const TrackDesc& track, uint32_t version) {
    const bool old = version == kOld;
    putU32(out, version);
    putU32(out, uint32_t(track.duration));
    if (old) {
        putU32(out, uint32_t(track.startTrim));
        putU32(out, uint32_t(track.endTrim));
        putU32(out, track.loop);
        putU32(out, 0);
    } else {
        putU32(out, track.loop);
        // Stored in thousandths, cut towards zero: 0.5 becomes 500 and 0.0015 becomes 1. The step
        // through int32_t keeps negative weights as two's complement.
        if (version >= kCurrent) putU32(out, uint32_t(int32_t(track.weight * 1000)));
    }
    putU32(out, uint32_t(track.keys.size()));
    for (const KeyDesc& key : track.keys) putKey(out, key, old);
    // The length counts the closing zero byte, so "walk" is written as 5 and then five bytes.
    putU32(out, uint32_t(track.name.size() + 1));
    out.insert(out.end(), track.name.begin(), track.name.end());
    out.push_back(0);
}

}  // namespace

// Looks no further than the first line that is not empty, so true does not mean that the rest
// parses.
bool isAnimationDescription(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        Line line(raw);
        if (!line.empty()) return line.take("animation");
    }
    return false;
}

bool buildAnimation(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    AnimationDesc desc;
    if (!parse(text, desc, error)) return false;
    // Cleared only after parsing succeeded; a bad description leaves the caller's bytes as they
    // were.
    out.clear();
    if (desc.gpos) {
        // The header's six words end with the length of bytes that follow.
        putU32(out, 0xFFFFFFFFu);
        for (char c : std::string("GPOS")) out.push_back(uint8_t(c));
        for (int i = 0; i < 5; ++i) putU32(out, 0);
        // The sixth word: the 4 is the size of the single zero word after it.
        putU32(out, 4);
        putU32(out, 0);
    } else {
        for (char c : std::string("ANIM0000")) out.push_back(uint8_t(c));
    }
    putU32(out, desc.version);
    putU32(out, uint32_t(desc.tracks.size()));
    for (size_t i = 0; i < desc.tracks.size(); ++i) {
        // Four zero words precede every track of this form; the first track has two more, a 4 and
        // the zero word it counts.
        if (desc.gpos) {
            for (int w = 0; w < 4; ++w) putU32(out, 0);
            if (i == 0) {
                putU32(out, 4);
                putU32(out, 0);
            }
        }
        putTrack(out, desc.tracks[i], desc.version);
    }
    if (desc.version >= kNoWeight) {
        putU32(out, uint32_t(desc.blendIn));
        if (desc.version >= kCurrent) putU32(out, uint32_t(desc.blendOut));
        out.push_back(desc.cls);
        out.push_back(desc.group);
        // Two zero bytes fill class and group up to a full word before the speed.
        out.push_back(0);
        out.push_back(0);
        putF64(out, desc.speed);
    }
    for (char c : std::string("ANIMANIM")) out.push_back(uint8_t(c));
    return true;
}

bool buildAnimationFile(const std::string& text, const char* path, std::string& error) {
    std::vector<uint8_t> bytes;
    // Nothing is written when the description fails, so a file already at the path stays
    // untouched.
    if (!buildAnimation(text, bytes, error)) return false;
    return writeFile(path, bytes, error);
}

}  // namespace levelkit
