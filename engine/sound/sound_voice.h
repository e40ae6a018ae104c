#pragma once
// The resampling voice of one output channel, the interaural delay and the
// volume targets derived from gain and pan.
#include <cstdint>

// 32.32 fixed point: the high word is the sample index.
constexpr int64_t kSampleOne = int64_t(1) << 32;
constexpr uint32_t kLoopForever = 0xFFFFFFFFu;
// The longest interaural delay, in output samples.
constexpr int32_t kMaxDelay = 15;
// Steps are kept in a range whose products with frame counts and delays
// cannot overflow: at most 2^15 source samples per output sample.
constexpr int64_t kMaxStep = int64_t(1) << 47;
// Volume scales beyond this come only from damaged saved games.
constexpr uint32_t kMaxVolumeScale = 4096;

// 32 bytes in saved games: volume scale, 0, position, step, passes left, 0.
struct SoundVoice {
    uint32_t volume = 0;
    int64_t position = 0;
    int64_t step = 0;
    uint32_t passes = 0;  // 0 ended, 1 last pass, kLoopForever looping
};
constexpr int kVoiceRecordSize = 32;
void encodeVoice(const SoundVoice& voice, uint8_t* out);
SoundVoice decodeVoice(const uint8_t* in);

// Output samples by which the far ear lags for a pan of -1..1 (0..15).
int32_t interauralDelay(float pan);
// Source samples per output sample as 32.32; 0 for a rate or base rate of
// 0 or below.
int64_t voiceStep(int32_t playbackRate, int32_t baseRate);
// The volume scales of both voices (256 at full volume), the far ear up to
// 35 % quieter.
void volumeTargets(float gain, float volume, float soundVolume, float pan, uint32_t& left,
                   uint32_t& right);

// Adds up to n frames of the voice into `out`; the frames consumed, lead-in
// of a delayed voice included. Samples are signed 8- or 16-bit with a guard
// sample at index count.
int renderVoice(SoundVoice& voice, const uint8_t* data, uint32_t bits, uint32_t count, int32_t* out,
                int n);
