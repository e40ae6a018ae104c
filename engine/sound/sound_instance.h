#pragma once
// One playable use of a sound: its position, volume, rate and distance
// limits, and two voices (left and right) that the mixer renders. The
// values only the main thread writes are atomics that the pump thread reads
// once per pass; the voices are guarded by the instance's lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/runtime/shared/refcount.h"
#include "engine/sound/sound_voice.h"

class qx_Sound;
class wire_GameSaver;
class wire_GameLoader;

class qx_SoundInstance : public u_MTRefcount {
public:
    // Activates the sound when it has no data; takes a weak reference to it.
    explicit qx_SoundInstance(qx_Sound* sound);
    ~qx_SoundInstance() override;
    qx_SoundInstance(const qx_SoundInstance&) = delete;
    qx_SoundInstance& operator=(const qx_SoundInstance&) = delete;

    // A weak handle taken through the virtual interface keeps the instance
    // alive; the lists and the mixer take real weak references through the
    // state table (takeWeak, dropWeak).
    void weakRef() override { state->ref(this); }
    void weakDeref() override { state->deref(this); }
    void takeWeak() { state->weakRef(this); }
    void dropWeak() { state->weakDeref(this); }
    void finalize() override;
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

    void* handle() { return &cell_; }
    static qx_SoundInstance* fromHandle(void* handle) {
        return handle ? *static_cast<qx_SoundInstance**>(handle) : nullptr;
    }

    qx_Sound* sound() const { return sound_; }
    bool hasData() const { return data_ != nullptr; }

    void setVolume(float v) { volume = !(v > 0) ? 0.0f : v > 1 ? 1.0f : v; }
    void getPosition(float out[3]);
    void setPosition(const float in[3]);
    void setPlaybackRate(int32_t rate);
    int32_t getPlaybackRate() const { return playbackRate_; }
    bool isLooping();
    void stopLooping();
    bool isFinished(float fraction);

    // The gain as given; the pan clamped to -1..1 (NaN counts as 0).
    void setGainPan(float gain, float pan);
    // Voice reset: passes, positions, steps, delays and volume scales.
    void prepare();
    void updateVoices(int n);
    // Adds n frames into the accumulators; the frames produced (0 when both
    // voices have ended). Called under the instance's lock.
    int mix(int32_t* left, int32_t* right, int n);
    bool voicesEnded() const { return left_.passes == 0 && right_.passes == 0; }

    // Saved games: a chunk of the fields and the two voice records.
    void writeState(wire_GameSaver& saver);
    // False, leaving the instance as it was, for state that ends early or
    // voices that do not fit the sound's samples.
    bool readState(wire_GameLoader& loader);

    const SoundVoice& leftVoice() const { return left_; }
    const SoundVoice& rightVoice() const { return right_; }

    std::atomic<bool> onChannel{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> givenAway{false};
    std::atomic<int32_t> channel{-1};
    std::atomic<uint32_t> priority{500};
    std::atomic<float> soundVolume{1.0f};
    std::atomic<float> volume{1.0f};
    std::atomic<float> gain{1.0f};
    std::atomic<float> pan{0.0f};
    std::atomic<int32_t> maxDistance{1200};
    std::atomic<int32_t> minDistance{0};

private:
    bool voiceFits(const SoundVoice& voice) const;
    bool voicesAgree(const SoundVoice& left, const SoundVoice& right) const;

    qx_SoundInstance* cell_ = this;
    qx_Sound* sound_;  // weak
    float position_[3] = {0, 0, 0};
    std::atomic<int32_t> playbackRate_;
    const int32_t baseRate_;
    const uint32_t bits_;
    const uint32_t count_;
    std::shared_ptr<const uint8_t> samples_;
    const uint8_t* data_;
    SoundVoice left_;
    SoundVoice right_;
    std::recursive_mutex mutex_;
};
