#pragma once
// Output devices that drain the mixer: the interface, and the two devices of
// the same shape over the platform's audio output, each with an optional
// pump thread. The ring device keeps about its buffer length queued ahead,
// rendered into a ring of twice that length; the block device keeps a ring of
// 15 ms blocks queued.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio_output.h"

class SoundMixer;

class qx_SoundDevice {
public:
    virtual bool open(uint32_t rate, uint32_t bits, SoundMixer* mixer, void* window, bool threaded) = 0;
    virtual void close() = 0;
    // The emergency stop of the crash path: the pump thread ends, nothing is
    // released.
    virtual void stop() = 0;
    virtual void pump() = 0;

protected:
    ~qx_SoundDevice() = default;
};

// What both devices share: the lock, the output, the pump thread and its
// stop signal.
class PumpedSoundDevice : public qx_SoundDevice {
public:
    ~PumpedSoundDevice();
    PumpedSoundDevice(const PumpedSoundDevice&) = delete;
    PumpedSoundDevice& operator=(const PumpedSoundDevice&) = delete;

    void stop() override;
    // Values below 10 become 10, above 300 become 300; ignored while open.
    void configure(uint32_t milliseconds);
    uint32_t bufferLength() const { return bufferLength_; }
    bool isOpen() const { return open_; }
    bool hasPumpThread() const { return pumping_; }
    // The output in use, for tests; null while closed.
    plat::AudioOutput* output() const { return output_.get(); }

    // How the platform output is made (tests choose SDL's drivers here).
    plat::AudioOutputSpec outputSpec;

protected:
    explicit PumpedSoundDevice(uint32_t bufferLength) : bufferLength_(bufferLength) {}
    // Under the lock: opens the output; false when it cannot be made.
    bool openOutput(uint32_t rate, uint32_t bits);
    // Under the lock: starts the pump thread, which pumps every `sleepMs`.
    void startPumpThread(uint32_t sleepMs);
    // Under the lock: the signal that ends the pump loop.
    void signalPumpThread() { pumping_ = false; }
    // Without the lock: waits until the pump thread has ended.
    void joinPumpThread();

    std::recursive_mutex lock_;
    std::unique_ptr<plat::AudioOutput> output_;
    SoundMixer* mixer_ = nullptr;
    std::atomic<bool> open_{false};
    uint32_t bufferLength_;

private:
    std::thread thread_;
    std::atomic<bool> pumping_{false};
};

// The ring device in the place of the DirectSound device.
class win_DirectSound final : public PumpedSoundDevice {
public:
    win_DirectSound() : PumpedSoundDevice(50) {}
    ~win_DirectSound() { close(); }
    // False for a null window or when already open.
    bool open(uint32_t rate, uint32_t bits, SoundMixer* mixer, void* window, bool threaded) override;
    void close() override;
    void pump() override;

    uint32_t target() const { return target_; }
    uint32_t ringLength() const { return uint32_t(ring_.size()); }
    uint32_t writePosition() const { return writePosition_; }

private:
    uint32_t bytesToWrite();

    void* window_ = nullptr;
    uint32_t bytesPerFrame_ = 0;
    uint32_t target_ = 0;
    uint32_t writePosition_ = 0;
    std::vector<uint8_t> ring_;
};

// The block device in the place of the wave-out device.
class win_Wave final : public PumpedSoundDevice {
public:
    win_Wave() : PumpedSoundDevice(200) {}
    ~win_Wave() { close(); }
    bool open(uint32_t rate, uint32_t bits, SoundMixer* mixer, void* window, bool threaded) override;
    void close() override;
    void pump() override;

    uint32_t blockCount() const { return blockCount_; }
    uint32_t blockBytes() const { return blockBytes_; }

private:
    uint32_t rate_ = 0;
    uint32_t bits_ = 0;
    uint32_t bytesPerFrame_ = 0;
    uint32_t blockCount_ = 0;
    uint32_t blockBytes_ = 0;
    std::vector<uint8_t> blocks_;
    uint32_t current_ = 0;
};
