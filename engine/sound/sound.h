#pragma once
// One entry of the sound table: the description read from a "Sound" block
// of "sounds.god" and, while activated, its mono sample data (signed 8- or
// 16-bit samples and a guard sample for the resampler).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/runtime/shared/refcount.h"
#include "engine/sound/wave_file.h"
#include "vorn2/god.h"

// What the owner of the table decides for loading sample data.
struct SoundLoadSettings {
    bool server = false;  // lengths and rates only, never sample data
    int32_t quality = 2;  // below 2, 16-bit data is reduced to 8 bits
};

class qx_Sound : public u_MTRefcount, public v_GODFileObject {
public:
    // Without settings the sound loads as a client's at full quality.
    qx_Sound(const char* name, int32_t index, const SoundLoadSettings* settings = nullptr);
    ~qx_Sound() override;
    qx_Sound(const qx_Sound&) = delete;
    qx_Sound& operator=(const qx_Sound&) = delete;

    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    // Loads the sample data under the lock when there is none; true when
    // data is present afterwards.
    bool activate();
    void deactivate();
    bool isActivated() const { return data_ != nullptr; }
    // Instances share the data, so it outlives a deactivation while they play.
    std::shared_ptr<const uint8_t> sharedData() {
        std::lock_guard<std::recursive_mutex> hold(mutex_);
        return samples_;
    }
    bool isNamed(const char* name);
    // At most size - 1 characters, always terminated; size at least 1.
    char* copyName(char* buffer, int size);

    void* handle() { return &cell_; }
    static qx_Sound* fromHandle(void* handle) {
        return handle ? *static_cast<qx_Sound**>(handle) : nullptr;
    }

    const std::string& name() const { return name_; }
    const std::string& fileName() const { return fileName_; }
        uint32_t sampleCount() const { return count_; }
    uint32_t sampleRate() const { return rate_; }
    uint32_t bitsPerSample() const { return bits_; }

    int32_t liveInstances = 0;  // main thread only
    int32_t maxDistance = 1200;
    int32_t minDistance = 0;
    int32_t playOnceWithin = 0;  // the square of the described distance
    int32_t importance = 0;
    uint8_t maxChannels = 8;
    uint8_t maxVolume = 100;
    int32_t rateMin = 0;
    int32_t rateMax = 0;
    uint8_t playStyle = 2;
    bool ambient = false;
    bool looping = false;
    bool directional = true;
    const int32_t index;
    std::atomic<int32_t> onChannel{0};  // changed by both threads

private:
    void loadWave();

    qx_Sound* cell_ = this;
    const SoundLoadSettings* settings_;
    std::string name_;
    std::string fileName_;
    uint32_t count_ = 0;
    std::shared_ptr<const uint8_t> samples_;
    std::atomic<const uint8_t*> data_{nullptr};
    uint32_t rate_ = 0;
    uint32_t bits_ = 0;
    std::recursive_mutex mutex_;
};

// ASCII letters compared without regard to case.
bool soundNamesEqual(const char* a, const char* b);
