// The null audio output: what is queued drains at the playing rate.
#include <chrono>

#include "platform/audio_output.h"
#include "platform/audio_output_forms.h"
#include "platform/device_forms.h"

namespace plat {
namespace {

// Runs no thread or timer: the queue shrinks only when queue or queuedBytes calls drain, which
// works out what has played since the last call.
class NullAudioOutput final : public AudioOutput {
public:
    explicit NullAudioOutput(uint64_t bytesPerSecond) : bytesPerSecond_(bytesPerSecond) {}
    DeviceForm form() const override { return DeviceForm::null; }
    bool queue(const void*, uint32_t size) override {
        // Drains first, so that time already gone by is not charged to the new bytes.
        drain();
        queued_ += size;
        return true;
    }
    uint32_t queuedBytes() override {
        drain();
        return uint32_t(queued_);
    }

private:
    void drain() {
        auto now = std::chrono::steady_clock::now();
        // An empty queue restarts the clock; otherwise idle time would eat the next bytes at once.
        if (queued_ == 0) {
            since_ = now;
            return;
        }
        auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - since_).count();
        // At 22050 Hz, 2 channels and 16 bits the rate is 88200 bytes a second, so 10000
        // microseconds play 882 bytes.
        uint64_t played = uint64_t(elapsed) * bytesPerSecond_ / 1000000;
        // Less than one byte's time leaves since_ alone, so that frequent calls still add up.
        if (played == 0) return;
        queued_ = played >= queued_ ? 0 : queued_ - played;
        // Keep the remainder of the microseconds for the next call.
        since_ += std::chrono::microseconds(played * 1000000 / bytesPerSecond_);
    }

    const uint64_t bytesPerSecond_;
    uint64_t queued_ = 0;
    std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

}  // namespace

std::unique_ptr<AudioOutput> openNullAudioOutput(const AudioOutputSpec& spec) {
    uint64_t bytesPerSecond = uint64_t(spec.rate) * spec.channels * (spec.bits / 8);
    // A zero rate would make drain divide by zero.
    if (bytesPerSecond == 0) return nullptr;
    return std::make_unique<NullAudioOutput>(bytesPerSecond);
}

}  // namespace plat
