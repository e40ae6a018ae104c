#pragma once
// The software mixer: channel slots each holding at most one instance (a
// weak reference), 32-bit accumulators, and a peak limiter with a master
// volume that turns the sums into 16-bit interleaved stereo.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class qx_SoundInstance;

class SoundMixer {
public:
    explicit SoundMixer(int32_t channels);
    ~SoundMixer();
    SoundMixer(const SoundMixer&) = delete;
    SoundMixer& operator=(const SoundMixer&) = delete;

    // Allocates the slots and accumulators; a second call first takes every
    // instance off its channel and frees what the first allocated.
    bool setFormat(uint32_t rate, uint32_t bits);
    // Master volume for 0..100 (unsigned: v * 768 / 400).
    void setVolume(uint32_t v) { masterVolume_ = v * 768 / 400; }
    uint32_t masterVolume() const { return masterVolume_; }
    // Renders a whole number of frames of `bytes` into `out`.
    void render(void* out, uint32_t bytes);

    bool start(qx_SoundInstance* instance, int32_t channel, bool reset);
    bool remove(qx_SoundInstance* instance);
    void clearChannels();
    // A weak reference the caller releases (dropWeak), or null.
    qx_SoundInstance* getChannel(int32_t i);
    // One weak reference per channel (null for free ones), which the caller
    // releases; the channel count, 0 before setFormat.
    int32_t getChannels(std::vector<qx_SoundInstance*>& list);

    int32_t channelCount() const { return channels_; }
    int32_t blockLength() const { return blockLength_; }
    int32_t holdLength() const { return holdLength_; }
    float limiterGain() const { return gain_; }
    uint32_t bytesPerFrame() const { return bytesPerFrame_; }

private:
    void renderBlock(uint8_t* out, int32_t n);
    void mixChannel(int32_t c, int32_t n);
    // Empties slot c holding `inst`, whose lock the caller holds; unlocks it.
    void takeOff(int32_t c, qx_SoundInstance* inst);

    const int32_t channels_;
    std::unique_ptr<qx_SoundInstance*[]> slots_;
    std::unique_ptr<int32_t[]> left_;
    std::unique_ptr<int32_t[]> right_;
    int32_t blockLength_ = 0;
    uint32_t rate_ = 0;
    uint32_t bits_ = 0;
    uint32_t bytesPerFrame_ = 0;
    std::atomic<uint32_t> masterVolume_{96};
    const float rise_;
    const float fall_;
    float gain_ = 1.0f;
    int32_t holdLength_ = 0;
    int32_t countdown_ = 0;
    int32_t peakAbove_ = 0;
    int32_t peakBelow_ = 0;
    std::recursive_mutex mutex_;
};
