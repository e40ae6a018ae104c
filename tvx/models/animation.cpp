#include "tvx/models/animation.h"

#include <cmath>
#include <cstring>

#include "tvx/models/anim_file_reader.h"
#include "tvx/models/text_case.h"
#include "vorn2/runtime.h"

namespace {

constexpr char kMagic[] = "ANIM0000";
constexpr char kEnd[] = "ANIMANIM";
constexpr uint32_t kAlternativeWord = 0xFFFFFFFFu;
// The smallest track: version, duration, loop, key count and an empty name.
constexpr int64_t kMinTrackBytes = 20;
// Past this many milliseconds (about 24 days) a common loop length means
// nothing to a player; the longest track's length is used instead.
constexpr uint64_t kLongestLoopMs = 0x7FFFFFFF;

void putU32(GenericIORef* stream, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    GenericOI_write(stream, b, 4);
}

uint64_t gcd(uint64_t a, uint64_t b) {
    while (b) {
        const uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// The alternative header after its first eight bytes: six words (the last a
// length of bytes to skip), the skipped bytes.
bool skipAlternativeHeader(AnimFileReader& in) {
    uint32_t words[6];
    for (uint32_t& w : words)
        if (!in.u32(w)) return false;
    return in.skip(words[5]);
}

bool skipAlternativeTrackHeader(AnimFileReader& in, bool first) {
    uint32_t word;
    for (int i = 0; i < 4; ++i)
        if (!in.u32(word)) return false;
    if (!first) return true;
    uint32_t length;
    return in.u32(length) && in.skip(length);
}

}  // namespace

bool Animation::read(GenericIORef* stream, const char* path) {
    AnimFileReader in(stream);
    in.setPath(path);
    uint8_t head[8];
    if (!in.bytes(head, 8)) return true;
    bool alternative = false;
    const uint32_t firstWord = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
    if (firstWord == kAlternativeWord && std::memcmp(head + 4, "GPOS", 4) == 0) {
        alternative = true;
        if (!skipAlternativeHeader(in)) {
            slog("^1%s: animation header is cut short", path);
            return false;
        }
    } else if (std::memcmp(head, kMagic, 8) != 0) {
        return true;
    }
    deleteTracks();
    uint32_t version, count;
    if (!in.u32(version) || !in.u32(count)) {
        slog("^1%s: animation header is cut short", path);
        return false;
    }
    if (int64_t(count) > in.left() / kMinTrackBytes) {
        slog("^1%s: %u tracks do not fit in the file", path, count);
        return false;
    }
    tracks.reserve(count);
    blendIn = blendOut = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (alternative && !skipAlternativeTrackHeader(in, i == 0)) {
            slog("^1%s: track %u of %u is cut short", path, i, count);
            deleteTracks();
            return false;
        }
        auto track = std::make_unique<AnimTrack>();
        if (!track->read(in, this)) {
            slog("^1%s: track %u of %u is damaged", path, i, count);
            deleteTracks();
            return false;
        }
        tracks.push_back(std::move(track));
    }
    bool complete = true;
    if (version < AnimTrack::kVersionNoWeight) {
        if (blendIn == 0) blendIn = blendOut = 0.25;
        animClass = group = 0;
        speed = 0;
    } else {
        int32_t inMs = 0, outMs = 0;
        uint8_t cls = 0, grp = 0, reserved[2];
        complete = in.i32(inMs);
        blendIn = blendOut = inMs * 0.001;
        if (complete && version >= AnimTrack::kVersionCurrent) {
            complete = in.i32(outMs);
            blendOut = outMs * 0.001;
        }
        complete = complete && in.u8(cls) && in.u8(grp) && in.bytes(reserved, 2) && in.f64(speed);
        animClass = cls;
        group = grp;
    }
    uint8_t end[8];
    if (!complete || !in.bytes(end, 8)) {
        slog("^1%s: animation trailer is cut short", path);
        deleteTracks();
        return false;
    }
    finishTracks();
    return true;
}

void Animation::finishTracks() {
    std::erase_if(tracks, [](const std::unique_ptr<AnimTrack>& t) { return t->duration == 0; });
    loops = false;
    length = 0;
    for (const auto& t : tracks) loops = loops || t->loop != 0;
    if (tracks.empty()) return;
    double longest = 0;
    for (const auto& t : tracks)
        if (t->duration > longest) longest = t->duration;
    if (!loops) {
        length = longest;
        return;
    }
    // The common multiple of the tracks' durations to the millisecond (a
    // whole number of milliseconds read comes back whole, not one short); a
    // track shorter than half a millisecond repeats within any of them and
    // is left out.
    uint64_t common = 0;
    for (const auto& t : tracks) {
        const double msDouble = std::round(t->duration * 1000);
        if (!(msDouble >= 1)) continue;
        const uint64_t ms = msDouble >= double(kLongestLoopMs) ? kLongestLoopMs + 1 : uint64_t(msDouble);
        if (common == 0) {
            common = ms;
            continue;
        }
        common = common / gcd(common, ms) * ms;  // both at most 2^31: no overflow
        if (common > kLongestLoopMs) break;
    }
    if (common == 0 || common > kLongestLoopMs) {
        if (common > kLongestLoopMs) slog("^3%s: tracks share no loop within 24 days; looping the longest", name.c_str());
        length = longest;
        return;
    }
    length = double(common) * 0.001;
}

void Animation::write(GenericIORef* stream) const {
    if (!stream) return;
    GenericOI_write(stream, kMagic, 8);
    putU32(stream, kVersionCurrent);
    putU32(stream, uint32_t(tracks.size()));
    for (const auto& t : tracks) t->write(stream);
    putU32(stream, uint32_t(toThousandths(blendIn)));
    putU32(stream, uint32_t(toThousandths(blendOut)));
    const uint8_t bytes[4] = {uint8_t(animClass), uint8_t(group), 0, 0};
    GenericOI_write(stream, bytes, 4);
    uint64_t bits;
    std::memcpy(&bits, &speed, 8);
    putU32(stream, uint32_t(bits));
    putU32(stream, uint32_t(bits >> 32));
    GenericOI_write(stream, kEnd, 8);
}

AnimTrack* Animation::findTrack(const char* trackName) const {
    if (!trackName || !*trackName) return nullptr;
    for (const auto& t : tracks)
        if (textcase::compare(t->name.c_str(), trackName) == 0) return t.get();
    return nullptr;
}

AnimTrack* Animation::addTrack(const char* trackName) {
    removeTrack(trackName);
    auto track = std::make_unique<AnimTrack>();
    track->name = RefString(trackName ? trackName : "");
    tracks.push_back(std::move(track));
    return tracks.back().get();
}

void Animation::removeTrack(const char* trackName) {
    if (!trackName || !*trackName) return;
    std::erase_if(tracks, [&](const std::unique_ptr<AnimTrack>& t) {
        return textcase::compare(t->name.c_str(), trackName) == 0;
    });
}
