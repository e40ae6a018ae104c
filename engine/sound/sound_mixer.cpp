/*
 * Mixes the instances sitting in channel slots into blocks of 16-bit stereo and keeps the sum in
 * range with a slowly moving gain. setFormat has to come first, since it allocates the slots and
 * accumulators that start and render depend on. start puts an instance into a slot together with a
 * weak reference; render then lets each occupied slot add its frames to the shared accumulators,
 * and an instance whose voices have ended leaves its slot there. The mixer's lock is taken before
 * an instance's lock, and an instance is unlocked before its slot's reference is dropped.
 */
#include "engine/sound/sound_mixer.h"

#include <cmath>
#include <cstring>

#include "engine/sound/sound.h"
#include "engine/sound/sound_instance.h"

namespace {

// Clears the instance's channel marks, whose lock the caller holds. A dead
// instance already gave its sound's count back when it died.
void detach(qx_SoundInstance* inst) {
    // Reads the old mark before it is cleared below, so that detaching twice lowers the sound's
    // count once.
    if (inst->onChannel && inst->sound()) --inst->sound()->onChannel;
    inst->channel = -1;
    inst->onChannel = false;
}

// Saturates instead of wrapping: negating INT32_MIN in 64 bits gives 2147483648, which becomes
// INT32_MAX.
int32_t clamp32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

}  // namespace

// The two factors set how much of the old gain survives one limiter update: about 0.933 when
// rising and 0.917 when falling. The distance to the target thus shrinks to 0.7071 of itself in
// five updates upwards, but in four downwards.
SoundMixer::SoundMixer(int32_t channels)
    : channels_(channels < 0 ? 0 : channels),
      rise_(float(std::pow(0.7071, 0.2))),
      fall_(float(std::pow(0.7071, 0.25))) {}

SoundMixer::~SoundMixer() { clearChannels(); }

bool SoundMixer::setFormat(uint32_t rate, uint32_t bits) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    // The old slots must give up their weak references before the array holding them is replaced.
    clearChannels();
    holdLength_ = int32_t(float(rate) * 0.005f);
    rate_ = rate;
    bits_ = bits;
    bytesPerFrame_ = (bits / 8) * 2;
    // Five milliseconds of frames, rounded up to a multiple of 16: at 22050 Hz, 110 + 15 = 125 is
    // cut to 112. The hold length above stays at 110.
    blockLength_ = int32_t(((uint64_t(rate) * 5) / 1000 + 15) & ~uint64_t(15));
    slots_.reset(new qx_SoundInstance*[size_t(channels_)]());
    left_.reset(new int32_t[size_t(blockLength_)]());
    right_.reset(new int32_t[size_t(blockLength_)]());
    return true;
}

void SoundMixer::render(void* out, uint32_t bytes) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (!slots_ || bytesPerFrame_ == 0 || blockLength_ == 0) return;
    auto* cursor = static_cast<uint8_t*>(out);
    // Bytes beyond the last whole frame are left untouched.
    uint32_t frames = bytes / bytesPerFrame_;
    while (frames > 0) {
        // With blocks of 112, a request for 300 frames is rendered as 112, 112 and 76.
        int32_t n = frames < uint32_t(blockLength_) ? int32_t(frames) : blockLength_;
        renderBlock(cursor, n);
        cursor += size_t(n) * bytesPerFrame_;
        frames -= uint32_t(n);
    }
}

void SoundMixer::renderBlock(uint8_t* out, int32_t n) {
    // The instances add to what is there, so each block has to start from silence.
    std::memset(left_.get(), 0, size_t(n) * 4);
    std::memset(right_.get(), 0, size_t(n) * 4);
    for (int32_t c = 0; c < channels_; ++c) mixChannel(c, n);
    if (bits_ != 16) return;
    int32_t done = 0;
    while (done < n) {
        if (countdown_ == 0) {
            // Takes the larger overshoot of the two signs. The peaks hold only samples that had to
            // be clipped, so both are 0 when nothing was.
            int32_t peak = peakAbove_ > -int64_t(peakBelow_) ? peakAbove_ : clamp32(-int64_t(peakBelow_));
            double target = 1.0;
            // A peak of 65536 is 32768 too high, which gives 1 / (100 + 1), or about 0.0099. The
            // smoothing below moves a gain of 1 only to about 0.918 in this update.
            if (peak > 32768) target = 1.0 / (float(peak - 32768) * 100.0f * (1.0 / 32768) + 1.0);
            float coefficient = target < gain_ ? fall_ : rise_;
            float complement = target < gain_ ? 1.0f - fall_ : 1.0f - rise_;
            gain_ = float(coefficient * gain_ + complement * target);
            peakAbove_ = peakBelow_ = 0;
            // At least 1, or the segment below would have no frames and the loop would never
            // advance.
            countdown_ = holdLength_ > 0 ? holdLength_ : 1;
        }
        // A segment ends at the block's end or at the next gain update, so one factor serves all
        // of it. The countdown carries over into the next block.
        int32_t s = countdown_ < n - done ? countdown_ : n - done;
        countdown_ -= s;
        // The factor is fixed point with 256 as unity: a master volume of 192 at full gain turns a
        // sample of 10000 into 7500.
        int64_t factor = int64_t(float(masterVolume_.load(std::memory_order_relaxed)) * gain_);
        peakAbove_ = peakBelow_ = 0;
        for (int32_t j = done; j < done + s; ++j) {
            int32_t v[2] = {clamp32((int64_t(left_[j]) * factor) >> 8),
                            clamp32((int64_t(right_[j]) * factor) >> 8)};
            for (int32_t& x : v) {
                if (x < -32768) {
                    // Records the value before it is clipped, because the limiter needs to know
                    // the size of the overshoot.
                    if (x < peakBelow_) peakBelow_ = x;
                    x = -32768;
                } else if (x > 32767) {
                    if (x > peakAbove_) peakAbove_ = x;
                    x = 32767;
                }
            }
            uint8_t* frame = out + size_t(j) * 4;
            // Low byte first, left before right, whatever the host's byte order.
            frame[0] = uint8_t(uint32_t(v[0]));
            frame[1] = uint8_t(uint32_t(v[0]) >> 8);
            frame[2] = uint8_t(uint32_t(v[1]));
            frame[3] = uint8_t(uint32_t(v[1]) >> 8);
        }
        done += s;
    }
}

void SoundMixer::takeOff(int32_t c, qx_SoundInstance* inst) {
    detach(inst);
    // Unlocks first, because dropping the slot's reference may free the instance and its mutex
    // with it.
    inst->unlock();
    slots_[c] = nullptr;
    inst->dropWeak();
}

void SoundMixer::mixChannel(int32_t c, int32_t n) {
    int32_t* left = left_.get();
    int32_t* right = right_.get();
    // mix may produce fewer than n frames, so the loop asks again for the rest, with the pointers
    // moved past what has been added.
    while (qx_SoundInstance* inst = slots_[c]) {
        inst->lock();
        if (inst->isDead() || !inst->onChannel) {
            takeOff(c, inst);
            return;
        }
        int k = inst->mix(left, right, n);
        left += k;
        right += k;
        n -= k;
        if (inst->voicesEnded()) {
            takeOff(c, inst);
            return;
        }
        inst->unlock();
        // Stopping when nothing was produced keeps a voice that has not ended from looping here
        // forever.
        if (n <= 0 || k == 0) return;
    }
}

bool SoundMixer::start(qx_SoundInstance* instance, int32_t channel, bool reset) {
    if (!instance || channel < 0) return false;
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    // The mixer lock covers the whole change; the instances' own locks are
    // taken one at a time, never one inside another.
    instance->lock();
    if (reset) instance->prepare();
    if (!instance->hasData() || !slots_ || channel >= channels_) {
        instance->unlock();
        return false;
    }
    // An instance is on one channel at most.
    int32_t was = instance->channel;
    // The stored channel counts only if that slot really holds this instance.
    bool moving = was >= 0 && was < channels_ && slots_[was] == instance && was != channel;
    if (moving) detach(instance);
    qx_SoundInstance* old = slots_[channel];
    // Restarting an instance on the channel it already has must neither raise the sound's count
    // nor take a second reference.
    bool arriving = old != instance;
    if (arriving)
        if (qx_Sound* s = instance->sound()) ++s->onChannel;
    instance->channel = channel;
    instance->onChannel = true;
    instance->unlock();
    if (moving) {
        slots_[was] = nullptr;
        instance->dropWeak();
    }
    if (arriving) {
        instance->takeWeak();
        slots_[channel] = instance;
        if (old) {
            old->lock();
            detach(old);
            old->unlock();
            old->dropWeak();
        }
    }
    return true;
}

bool SoundMixer::remove(qx_SoundInstance* instance) {
    if (!instance) return false;
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    instance->lock();
    int32_t c = instance->channel;
    // Checks the slot itself, so that another instance's slot is never emptied.
    bool held = slots_ && c >= 0 && c < channels_ && slots_[c] == instance;
    if (held) {
        detach(instance);
        slots_[c] = nullptr;
    }
    // True also for an instance that was on no channel to begin with.
    bool off = !instance->onChannel;
    instance->unlock();
    if (held) instance->dropWeak();
    return off;
}

void SoundMixer::clearChannels() {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (!slots_) return;
    for (int32_t c = 0; c < channels_; ++c) {
        if (qx_SoundInstance* inst = slots_[c]) {
            inst->lock();
            takeOff(c, inst);
        }
    }
}

qx_SoundInstance* SoundMixer::getChannel(int32_t i) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (!slots_ || i < 0 || i >= channels_ || !slots_[i]) return nullptr;
    // Taken under the mixer's lock, so the slot cannot be emptied and its instance freed before
    // the caller has its own reference.
    slots_[i]->takeWeak();
    return slots_[i];
}

int32_t SoundMixer::getChannels(std::vector<qx_SoundInstance*>& list) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (!slots_) return 0;
    list.assign(slots_.get(), slots_.get() + channels_);
    for (qx_SoundInstance* inst : list)
        if (inst) inst->takeWeak();
    return channels_;
}
