// An instance's state in saved games: a chunk of its fields, then the two
// voice records outside the chunk.
#include <cstring>

#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_state.h"
#include "engine/wire/shared/varint.h"
#include "engine/wire/wire_game_loader.h"
#include "engine/wire/wire_game_saver.h"

namespace {

// Stores the float's bit pattern low byte first whatever the host's byte order, which is the order
// ChunkCursor::real puts back together: 1.0f has the bits 0x3F800000 and goes out as 00 00 80 3F.
void writeFloat(wire_GameSaver& saver, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    uint8_t b[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    saver.write(b, 4);
}

// A reader of one chunk's bytes that confirms the room for every field.
struct ChunkCursor {
    const uint8_t* at;
    const uint8_t* end;
    bool byte(bool& v) {
        // A failed check leaves `at` where it was, so no field is ever half consumed.
        if (end - at < 1) return false;
        v = *at++ != 0;
        return true;
    }
    bool real(float& v) {
        if (end - at < 4) return false;
        uint32_t bits = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 |
                        uint32_t(at[3]) << 24;
        std::memcpy(&v, &bits, 4);
        at += 4;
        return true;
    }
    bool varint(uint32_t& v) { return readVarint32(&at, end, v); }
};

bool readVoices(wire_GameLoader& loader, SoundVoice& left, SoundVoice& right) {
    uint8_t records[2 * kVoiceRecordSize];
    int32_t got = 0;
    loader.read(records, int32_t(sizeof records), &got);
    // A short read fails before either record is decoded, so no voice is built from unfilled
    // bytes.
    if (got != int32_t(sizeof records)) return false;
    left = decodeVoice(records);
    right = decodeVoice(records + kVoiceRecordSize);
    return true;
}

}  // namespace

// The fields carry no tags, so their order and width must match readState. The int32 values pass
// through uint32_t and readState casts them back, so a negative one survives the trip.
void qx_SoundInstance::writeState(wire_GameSaver& saver) {
    saver.beginChunk(0);
    uint8_t flags[2] = {uint8_t(playing ? 1 : 0), uint8_t(givenAway ? 1 : 0)};
    saver.write(flags, 2);
    saver.writeVarint(priority);
    writeFloat(saver, soundVolume);
    writeFloat(saver, volume);
    writeFloat(saver, gain);
    writeFloat(saver, pan);
    float p[3];
    getPosition(p);
    for (float v : p) writeFloat(saver, v);
    saver.writeVarint(uint32_t(playbackRate_.load()));
    saver.writeVarint(uint32_t(maxDistance.load()));
    saver.writeVarint(uint32_t(minDistance.load()));
    saver.endChunk(0);
    uint8_t records[2 * kVoiceRecordSize];
    {
        // One hold covers both voices, so that the mixer cannot advance them between the two
        // records.
        std::lock_guard<std::recursive_mutex> hold(mutex_);
        encodeVoice(left_, records);
        encodeVoice(right_, records + kVoiceRecordSize);
    }
    saver.write(records, int32_t(sizeof records));
}

bool qx_SoundInstance::voiceFits(const SoundVoice& v) const {
    // These limits bind an ended voice too; only its position goes unchecked.
    if (v.volume > kMaxVolumeScale || v.step < 0 || v.step > kMaxStep) return false;
    if (v.passes == 0) return true;
    // A playing voice lies inside the samples, or at most the longest delay
    // before them.
    return count_ > 0 && v.position < (int64_t(count_) << 32) &&
           v.position >= -(int64_t(kMaxDelay) * kMaxStep);
}

bool qx_SoundInstance::voicesAgree(const SoundVoice& l, const SoundVoice& r) const {
    if (!voiceFits(l) || !voiceFits(r)) return false;
    if (l.passes == 0 || r.passes == 0) return true;
    // The voices of one instance are at most one pass apart, and their
    // offset, as the mixer works it out, within twice the longest delay:
    // anything else is damage, and its offset error would not fit the
    // mixer's arithmetic.
    const uint32_t ahead = l.passes - r.passes;
    // The unsigned subtraction wraps, so 0xFFFFFFFF means that the left voice has one pass fewer
    // than the right.
    if (ahead != 0 && ahead != 1 && ahead != 0xFFFFFFFFu) return false;
    int64_t offset = r.position - l.position;
    // Adds the pass that lies between them: with 1000 samples, left at 990 with 3 passes and right
    // at 5 with 2, the offset is 5 - 990 + 1000 = 15 samples.
    if (ahead == 1) offset += int64_t(count_) << 32;
    if (ahead == 0xFFFFFFFFu) offset -= int64_t(count_) << 32;
    const int64_t limit = 2 * int64_t(kMaxDelay) * kMaxStep;
    return offset <= limit && offset >= -limit;
}

bool qx_SoundInstance::readState(wire_GameLoader& loader) {
    char* begin = nullptr;
    const char* end = nullptr;
    if (!loader.readChunk(begin, end)) return false;
    ChunkCursor c{reinterpret_cast<const uint8_t*>(begin), reinterpret_cast<const uint8_t*>(end)};
    bool isPlaying, isGiven;
    uint32_t prio, rate, maxD, minD;
    float sv, vol, g, pn, p[3];
    // The chain stops at the first field that fails and leaves the later locals unset, so they may
    // be used only once `ok` has been tested.
    bool ok = c.byte(isPlaying) && c.byte(isGiven) && c.varint(prio) && c.real(sv) && c.real(vol) &&
              c.real(g) && c.real(pn) && c.real(p[0]) && c.real(p[1]) && c.real(p[2]) &&
              c.varint(rate) && c.varint(maxD) && c.varint(minD);
    // The cursor points into the chunk, so the chunk is released only after the last field is
    // copied out, whether or not the parse succeeded.
    loader.freeChunk();
    SoundVoice l, r;
    if (!ok || !readVoices(loader, l, r) || !voicesAgree(l, r)) return false;
    playing = isPlaying;
    givenAway = isGiven;
    priority = prio;
    soundVolume = sv;
    // The setters clamp what was read: a stored volume of 1.5 becomes 1, and NaN becomes 0.
    setVolume(vol);
    setGainPan(g, pn);
    setPosition(p);
    setPlaybackRate(int32_t(rate));
    maxDistance = int32_t(maxD);
    minDistance = int32_t(minD);
    // Both voices change under one hold, so the mixer meets either the old pair or the new one.
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    left_ = l;
    right_ = r;
    return true;
}

// The voices are decoded and thrown away. With no sound there is no sample count to check them
// against, so only the length of the data decides the result.
bool skipInstanceState(wire_GameLoader& loader) {
    char* begin = nullptr;
    const char* end = nullptr;
    if (!loader.readChunk(begin, end)) return false;
    loader.freeChunk();
    SoundVoice l, r;
    return readVoices(loader, l, r);
}
